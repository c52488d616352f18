#pragma once

#include <platform/PlatformExport.h>

#include "ScrollView.h"
#include "ViewController.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

class PageViewController;

// Gives the pages around a page; null where there is none. A page returned is owned by the
// pager from then on. Main thread.
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual ViewController *viewControllerBefore(PageViewController *pager, ViewController *page) = 0;
    virtual ViewController *viewControllerAfter(PageViewController *pager, ViewController *page) = 0;
};

// Told of a page turn by a drag: once a drag starts to show another page (pending), and when the
// drag has come to rest: finished, the page that was shown before, and whether the turn
// completed (false: the drag went back). Main thread.
class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void willTransitionToViewControllers(PageViewController *, const QList<ViewController *> & /*pending*/) {}
    virtual void didFinishAnimating(PageViewController *, bool /*finished*/,
                                    const QList<ViewController *> & /*previous*/, bool /*completed*/)
    {
    }
};

// Pages side by side, turned by a horizontal drag (as the phone's page view controller in its
// scroll style): one page shows; the data source's neighbours lie to its left and right, a gap of
// the inter-page spacing between them. A drag that ends past half a page or with a flick turns
// to the neighbour, else it goes back. Pages are child controllers and get their appearance
// calls as they come and go; a page the pager no longer needs (neither shown nor a neighbour) is
// deleted. The motion runs on the platform clock. Main thread.
class PageViewController : public ViewController, private ScrollViewDelegate {
    Q_OBJECT
public:
    enum class NavigationDirection { Forward, Reverse };

    explicit PageViewController(double interPageSpacing = 0);
    ~PageViewController() override;

    double interPageSpacing() const { return m_spacing; }

    PageViewControllerDataSource *dataSource() const { return m_dataSource; }
    // Not owned; setting it asks again for the neighbours of the page shown.
    void setDataSource(PageViewControllerDataSource *dataSource);
    PageViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(PageViewControllerDelegate *delegate) { m_delegate = delegate; }

    // The page shown (one), or none.
    QList<ViewController *> viewControllers() const;
    // Shows the first page (taking it over; the one shown before is deleted). Animated, it
    // slides in from the side the direction gives. The completion runs once it is in place
    // (finished true), or false when a drag or another call cut it short.
    void setViewControllers(const QList<ViewController *> &pages, NavigationDirection direction, bool animated,
                            std::function<void(bool finished)> completion = {});

    // The drag surface (tests drive it; the browser's zoom reads it).
    ScrollView *scrollView() const { return m_scroll; }
    // The neighbours now held, for tests and preloading checks.
    ViewController *pageBefore() const { return m_before; }
    ViewController *pageAfter() const { return m_after; }

protected:
    void loadView() override;
    void viewDidLayoutSubviews() override;
    QList<ViewController *> childrenForAppearance() const override;

private:
    void scrollViewDidScroll(ScrollView *) override;
    void scrollViewWillBeginDragging(ScrollView *) override;
    void scrollViewDidEndDragging(ScrollView *, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *) override;
    void scrollViewDidEndScrollingAnimation(ScrollView *) override;

    double stride() const;
    void adopt(ViewController *page);
    void discard(ViewController *page);
    void loadNeighbours();
    void layoutPages();
    double restOffsetOf(ViewController *page) const;
    void settle();
    void finishProgrammatic(bool finished);

    double m_spacing = 0;
    PageViewControllerDataSource *m_dataSource = nullptr;
    PageViewControllerDelegate *m_delegate = nullptr;
    ScrollView *m_scroll = nullptr;
    QPointer<ViewController> m_current;
    QPointer<ViewController> m_before;
    QPointer<ViewController> m_after;
    // The page a drag is turning to (announced to the delegate), none otherwise.
    QPointer<ViewController> m_pending;
    bool m_relayingOut = false;
    // A turn by setViewControllers in flight.
    std::function<void(bool)> m_programmaticCompletion;
    QPointer<ViewController> m_programmaticFrom;
};

} // namespace platform
