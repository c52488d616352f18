#pragma once

#include <platform/ui/ScrollView.h>
#include <platform/ui/View.h>

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace platform {
class Button;
class ImageView;
class PageControl;
}

// The launch guide: full-screen pages swiped sideways (each settles on a whole page), a page
// control that follows them, and an enter button that appears on the last page. Main thread.
class KVIntroductionView : public platform::View, public platform::ScrollViewDelegate {
    Q_OBJECT
public:
    // The pictures of the pages, by name, drawn to fill each page; background pictures (may be
    // none) lie under them, one per page.
    KVIntroductionView(const QRectF &frame, const QStringList &pageImageNames,
                       const QStringList &backgroundImageNames = {}, QWidget *parent = nullptr);

    platform::PageControl *pageControl() const { return m_pageControl; }
    platform::ScrollView *scrollView() const { return m_scroll; }
    qint64 numberOfPages() const { return m_pages.size(); }
    qint64 currentPage() const;
    void scrollToPage(qint64 page, bool animated);

    // The button that leaves the guide; the view keeps it (placed by the caller) and shows it on
    // the last page only.
    platform::Button *enterButton() const { return m_enterButton; }
    void setEnterButton(platform::Button *button);
    // Runs when the enter button is tapped.
    std::function<void()> didSelectedEnter;

    // ScrollViewDelegate
    void scrollViewDidScroll(platform::ScrollView *) override;
    void scrollViewWillEndDragging(platform::ScrollView *, QPointF velocity, QPointF *target) override;

protected:
    void layoutSubviews() override;

private:
    void pageDidChange();

    platform::ScrollView *m_scroll = nullptr;
    QList<platform::ImageView *> m_backgrounds;
    QList<platform::ImageView *> m_pages;
    platform::PageControl *m_pageControl = nullptr;
    QPointer<platform::Button> m_enterButton;
};
