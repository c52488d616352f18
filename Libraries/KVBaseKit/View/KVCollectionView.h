#pragma once

#include <platform/ui/CollectionView.h>

// A collection view that lets the back swipe of its navigation controller work while its
// content is at its left edge.
class KVCollectionView : public platform::CollectionView {
    Q_OBJECT
public:
    explicit KVCollectionView(QWidget *parent = nullptr) : platform::CollectionView(parent) {}

    // YES when the horizontal offset is 0 or less and the other gesture is a navigation
    // controller's back swipe (its delegate is the back swipe's own).
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer *gestureRecognizer,
                                                            platform::GestureRecognizer *other) override;
};
