#pragma once

#include "QNEmojiDataManager.h"

#include <platform/ui/Button.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/View.h>

#include <QList>
#include <QPointer>

class QNEmojiMenuView;

// What the emoji panel reports; every method is optional. Main thread.
class QNEmojiMenuViewDelegate {
public:
    virtual ~QNEmojiMenuViewDelegate() = default;
    // An item of a page was tapped: the page's own emoji.
    virtual void didSelectedEmojiItem(QNEmojiMenuView * /*panel*/, const QNEmojiPtr & /*emoji*/) {}
    virtual void emojiKeyboardDidClickDeleteBtn() {}
    virtual void emojiKeyboardSendButtonDown() {}
};

// The panel under the chat input when its emoji button is on: one page per emoji group side
// by side, paged sideways (the face page is a grid of seven columns scrolling downwards: the
// recently used faces, then all faces, with a delete key over its lower right corner), and a
// bar under them with one tab per group and the send key. It holds no data of its own beyond
// the groups it is given. Main thread.
class QNEmojiMenuView : public platform::View, public platform::ScrollViewDelegate {
    Q_OBJECT
public:
    static constexpr double kPageHeight = 203;
    static constexpr double kBarHeight = 37;
    static constexpr double kItemSize = 45;
    static constexpr int kColumns = 7;
    static constexpr double kHeaderHeight = 26;
    static constexpr double kFooterHeight = 44;

    explicit QNEmojiMenuView(QWidget *parent = nullptr);
    ~QNEmojiMenuView() override;

    QNEmojiMenuViewDelegate *delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes away.
    void setDelegate(QNEmojiMenuViewDelegate *delegate) { m_delegate = delegate; }

    QList<QNEmojiGroup> emojiGroupData() const { return m_groups; }
    // Shows the groups; the first tab is selected when none was.
    void setEmojiGroupData(const QList<QNEmojiGroup> &groups);
    // Shows or hides the face page's delete key; nothing before a face page was shown.
    void configEmojiDeleteBtnShow(bool show);
    // Back to the first page.
    void reset();

    platform::ScrollView *collectionView() const { return m_pageStrip; }
    platform::Button *sendButton() const { return m_sendButton; }
    // The face page's delete key; null before a face page was shown.
    platform::Button *deleteButton() const { return m_deleteButton; }
    QList<platform::Button *> tabButtons() const { return m_tabs; }
    qint64 selectedTab() const { return m_selectedTab; }
    // The item keys of a page, in order (recent faces first), each holding its emoji.
    QList<platform::Button *> itemButtons(qsizetype page) const;
    QNEmojiPtr emojiOfButton(const platform::Button *button) const;

    void selectTab(qint64 index);
    void scrollViewDidEndDecelerating(platform::ScrollView *scrollView) override;

protected:
    void layoutSubviews() override;

private:
    struct Page {
        QPointer<platform::View> view;
        QPointer<platform::ScrollView> grid;
        QList<QPointer<platform::Button>> items;
        QList<QNEmojiPtr> emojis;
        QList<QRectF> itemFrames;
        QList<std::pair<QPointer<QWidget>, QRectF>> headers;
        double contentHeight = 0;
    };
    void rebuildPages();
    void buildFacePage(Page &page, const QNEmojiGroup &group);
    void buildStickerPage(Page &page, const QNEmojiGroup &group);
    void addSection(Page &page, const QString &title, const QList<QNEmojiPtr> &emojis, double &y, bool last);
    void rebuildTabs();

    QNEmojiMenuViewDelegate *m_delegate = nullptr;
    QList<QNEmojiGroup> m_groups;
    QList<Page> m_pages;
    platform::ScrollView *m_pageStrip;
    platform::View *m_bottomBar;
    platform::Button *m_sendButton;
    QPointer<platform::Button> m_deleteButton;
    QList<platform::Button *> m_tabs;
    qint64 m_selectedTab = -1;
};
