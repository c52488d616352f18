/*
 * Lets the back swipe run alongside scrolling at the left edge: offsets 0 and -5 allow it, 1 does
 * not.
 */
#include "KVCollectionView.h"

#include <platform/ui/NavigationController.h>

bool KVCollectionView::shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer *,
                                                                          platform::GestureRecognizer *other)
{
    return contentOffset().x() <= 0 && other &&
           dynamic_cast<platform::NavigationPopGestureDelegate *>(other->delegate()) != nullptr;
}
