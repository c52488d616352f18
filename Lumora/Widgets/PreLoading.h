#pragma once

#include <QObject>

class QWidget;

// Preloading for list screens (UIViewController(PreLoading)): while the user scrolls, the
// screen hears when the end of a long list is near and fetches the next page before the user
// gets there. Main thread.
//
// A screen that preloads derives from KVPreLoading as well and overrides
// didMatchPreLoadingState; the usual body: if isScrollPreloading(this) return; else set it
// and start the load-more action, clearing it again when the reply has come.
class KVPreLoading {
public:
    virtual ~KVPreLoading() = default;
    // Called on every scroll event inside the preloading zone; does nothing by default.
    virtual void didMatchPreLoadingState() {}
};

// The property name under which the flag is kept on the controller; a change of it reaches
// the controller as a dynamic-property change event of that name.
inline constexpr char UIViewControllerIsScrollPreloading[] = "UIViewControllerIsScrollPreloading";

// The controller's flag that a next page is being fetched; false until set.
bool isScrollPreloading(const QObject *controller);
void setIsScrollPreloading(QObject *controller, bool preloading);

// From the screen's scroll callback: calls the controller's didMatchPreLoadingState when the
// content is more than 1.5 times the scroll view's height and what is left below the visible
// part is under three quarters of that height (content insets play no part). Nothing happens
// when the view is not a scroll view or the controller does not preload.
void preloadingScrollViewDidScroll(QObject *controller, QWidget *scrollView);
