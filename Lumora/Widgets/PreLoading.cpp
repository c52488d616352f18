#include "PreLoading.h"

#include <platform/ui/ScrollView.h>

#include <QVariant>

bool isScrollPreloading(const QObject *controller)
{
    return controller && controller->property(UIViewControllerIsScrollPreloading).toBool();
}

void setIsScrollPreloading(QObject *controller, bool preloading)
{
    if (controller)
        controller->setProperty(UIViewControllerIsScrollPreloading, preloading);
}

void preloadingScrollViewDidScroll(QObject *controller, QWidget *scrollView)
{
    auto *scroll = qobject_cast<platform::ScrollView *>(scrollView);
    auto *target = dynamic_cast<KVPreLoading *>(controller);
    if (!scroll || !target)
        return;
    const double h = scroll->height();
    const double contentHeight = scroll->contentSize().height();
    const double y = scroll->contentOffset().y();
    if (!(contentHeight > 1.5 * h))
        return;
    if (!(contentHeight - h - y < 0.75 * h))
        return;
    target->didMatchPreLoadingState();
}
