#include "QNEmojiMenuView.h"

#include "KVColorImage.h"
#include "KVLocalizedHelper.h"
#include "QNFaceList.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {

constexpr double kEmojiMenuInset = 9;
constexpr double kFaceSize = 36;

double columnStep(double width)
{
    const double inset = width > 320 ? kEmojiMenuInset : 0;
    return QNEmojiMenuView::kItemSize + qMax(0.0, (width - 2 * inset - QNEmojiMenuView::kColumns * QNEmojiMenuView::kItemSize) / (QNEmojiMenuView::kColumns - 1));
}

QImage emojiPicture(const QNEmojiPtr &emoji)
{
    // A face's name comes without its brackets; the list knows it in them.
    if (emoji->type == QNEmojiTypeFace)
        return QNFaceList::shared().imageForFace(QStringLiteral("[%1]").arg(emoji->emojiName));
    return QImage(emoji->emojiPath());
}

// A key with a picture centred in it at the given size.
Button *pictureKey(QWidget *parent, const QImage &picture, double size)
{
    auto *key = new Button(Button::Type::Custom, parent);
    auto *image = new ImageView(picture, key);
    image->setContentMode(ContentMode::AspectFit);
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setObjectName(QStringLiteral("picture"));
    image->setFrame(QRectF((QNEmojiMenuView::kItemSize - size) / 2, (QNEmojiMenuView::kItemSize - size) / 2, size, size));
    return key;
}

} // namespace

QNEmojiMenuView::QNEmojiMenuView(QWidget *parent)
    : View(parent), m_pageStrip(new ScrollView(this)), m_bottomBar(new View(this)), m_sendButton(new Button(Button::Type::Custom, m_bottomBar))
{
    setBackgroundColor(chatBackgroundColor());
    m_pageStrip->setPagingEnabled(true);
    m_pageStrip->setScrollsToTop(false);
    m_pageStrip->setScrollDelegate(this);
    m_bottomBar->setBackgroundColor(chatBackgroundColor());
    m_sendButton->setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("发送")));
    m_sendButton->titleLabel()->setFont(systemFont(15));
    m_sendButton->setTitleColor(Qt::white);
    m_sendButton->setTitleColor(Qt::white, ControlState::Highlighted);
    m_sendButton->setBackgroundImage(kv_imageWithColor(buttonNormalBackgroundColor()));
    m_sendButton->setBackgroundImage(kv_imageWithColor(buttonHighlightedBackgroundColor()), ControlState::Highlighted);
    m_sendButton->setCornerRadius(15);
    m_sendButton->addAction(ControlEvent::TouchUpInside, [this](Control *) {
        if (m_delegate)
            m_delegate->emojiKeyboardSendButtonDown();
    });
}

QNEmojiMenuView::~QNEmojiMenuView() { m_pageStrip->setScrollDelegate(nullptr); }

void QNEmojiMenuView::setEmojiGroupData(const QList<QNEmojiGroup> &groups)
{
    m_groups = groups;
    rebuildPages();
    rebuildTabs();
    if (m_groups.isEmpty())
        m_selectedTab = -1;
    else if (m_selectedTab < 0 || m_selectedTab >= m_groups.size())
        selectTab(0);
    else
        selectTab(m_selectedTab);
    setNeedsLayout();
}

void QNEmojiMenuView::rebuildPages()
{
    for (Page &page : m_pages)
        delete page.view.data();
    m_pages.clear();
    m_deleteButton = nullptr;
    for (const QNEmojiGroup &group : std::as_const(m_groups)) {
        Page page;
        page.view = new View(m_pageStrip->contentView());
        page.grid = new ScrollView(page.view);
        page.grid->setScrollsToTop(false);
        page.grid->setAlwaysBounceVertical(true);
        if (group.type == 0)
            buildFacePage(page, group);
        else
            buildStickerPage(page, group);
        page.view->show();
        m_pages.append(page);
    }
}

void QNEmojiMenuView::addSection(Page &page, const QString &title, const QList<QNEmojiPtr> &emojis, double &y, bool last)
{
    const double w = m_pageStrip->width() > 0 ? m_pageStrip->width() : width();
    if (!title.isEmpty()) {
        auto *header = new View(page.grid->contentView());
        header->setBackgroundColor(chatBackgroundColor());
        auto *label = new Label(KVLocalizedHelper::shared().localizedStringForKey(title), header);
        label->setFont(systemFont(11));
        label->setTextColor(Qt::black);
        label->setFrame(QRectF(16, 0, 200, kHeaderHeight));
        page.headers.append({header, QRectF(0, y, w, kHeaderHeight)});
        y += kHeaderHeight;
    }
    const double inset = w > 320 ? kEmojiMenuInset : 0;
    const double step = columnStep(w);
    for (qsizetype i = 0; i < emojis.size(); ++i) {
        const QNEmojiPtr &emoji = emojis.at(i);
        auto *key = pictureKey(page.grid->contentView(), emojiPicture(emoji), kFaceSize);
        key->setAccessibleName(emoji->emojiName);
        key->addAction(ControlEvent::TouchUpInside, [this, emoji](Control *) {
            if (m_delegate)
                m_delegate->didSelectedEmojiItem(this, emoji);
        });
        page.items.append(key);
        page.emojis.append(emoji);
        page.itemFrames.append(QRectF(inset + double(i % kColumns) * step, y + double(i / kColumns) * kItemSize, kItemSize, kItemSize));
    }
    y += double((emojis.size() + kColumns - 1) / kColumns) * kItemSize;
    if (last)
        y += kFooterHeight; // room above the delete key
}

void QNEmojiMenuView::buildFacePage(Page &page, const QNEmojiGroup &group)
{
    double y = 0;
    if (!group.recentData.isEmpty())
        addSection(page, QStringLiteral("常用表情"), group.recentData, y, false);
    addSection(page, QStringLiteral("全部表情"), group.emojis, y, true);
    page.contentHeight = y;

    auto *deleteKey = new Button(Button::Type::Custom, page.view);
    deleteKey->setImage(Bundle::main().imageNamed(QStringLiteral("icon_chatting_input_delete_normal")));
    deleteKey->setBackgroundImage(kv_imageWithColor(Qt::white));
    deleteKey->setBackgroundImage(kv_imageWithColor(QColor(0xF6, 0xF6, 0xF6)), ControlState::Highlighted);
    deleteKey->setCornerRadius(15);
    deleteKey->addAction(ControlEvent::TouchUpInside, [this](Control *) {
        if (m_delegate)
            m_delegate->emojiKeyboardDidClickDeleteBtn();
    });
    deleteKey->raise();
    m_deleteButton = deleteKey;
}

void QNEmojiMenuView::buildStickerPage(Page &page, const QNEmojiGroup &group)
{
    double y = 0;
    addSection(page, {}, group.emojis, y, false);
    page.contentHeight = y;
}

void QNEmojiMenuView::rebuildTabs()
{
    qDeleteAll(m_tabs);
    m_tabs.clear();
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        auto *tab = new Button(Button::Type::Custom, m_bottomBar);
        tab->setImage(Bundle::main().imageNamed(m_groups.at(i).groupIcon));
        tab->setBackgroundImage(kv_imageWithColor(Qt::white), ControlState::Selected);
        tab->setCornerRadius(4);
        tab->addAction(ControlEvent::TouchUpInside, [this, i](Control *) {
            if (i == m_selectedTab)
                return;
            selectTab(i);
            m_pageStrip->setContentOffset(QPointF(double(i) * m_pageStrip->width(), 0), false);
        });
        tab->show();
        m_tabs.append(tab);
    }
}

void QNEmojiMenuView::selectTab(qint64 index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    m_selectedTab = index;
    for (qsizetype i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setSelected(i == index);
}

void QNEmojiMenuView::configEmojiDeleteBtnShow(bool show)
{
    if (m_deleteButton)
        m_deleteButton->setHidden(!show);
}

void QNEmojiMenuView::reset() { m_pageStrip->setContentOffset(QPointF(0, 0), false); }

QList<Button *> QNEmojiMenuView::itemButtons(qsizetype page) const
{
    QList<Button *> out;
    if (page >= 0 && page < m_pages.size())
        for (const auto &item : m_pages.at(page).items)
            out << item.data();
    return out;
}

QNEmojiPtr QNEmojiMenuView::emojiOfButton(const Button *button) const
{
    for (const Page &page : m_pages)
        for (qsizetype i = 0; i < page.items.size(); ++i)
            if (page.items.at(i) == button)
                return page.emojis.at(i);
    return {};
}

void QNEmojiMenuView::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    const double w = scrollView->width();
    if (w > 0)
        selectTab(qint64(scrollView->contentOffset().x() / w + 0.5));
}

void QNEmojiMenuView::layoutSubviews()
{
    const double w = width();
    m_pageStrip->setFrame(QRectF(0, 0, w, kPageHeight));
    for (qsizetype p = 0; p < m_pages.size(); ++p) {
        Page &page = m_pages[p];
        m_pageStrip->setContentGeometry(page.view, QRectF(double(p) * w, 0, w, kPageHeight));
        page.grid->setFrame(QRectF(0, 0, w, kPageHeight));
        for (qsizetype i = 0; i < page.items.size(); ++i)
            page.grid->setContentGeometry(page.items[i], page.itemFrames.at(i));
        for (auto &[header, frame] : page.headers)
            page.grid->setContentGeometry(header, QRectF(0, frame.top(), w, kHeaderHeight));
        page.grid->setContentSize(QSizeF(w, page.contentHeight));
    }
    if (m_deleteButton)
        setFrameOf(m_deleteButton, QRectF(w - 10 - 58, kPageHeight - 10 - 30, 58, 30));
    m_pageStrip->setContentSize(QSizeF(w * double(m_pages.size()), kPageHeight));
    m_bottomBar->setFrame(QRectF(0, kPageHeight, w, kBarHeight));
    m_sendButton->setFrame(QRectF(w - 10 - 58, 4, 58, 30));
    for (qsizetype i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setFrame(QRectF(10 + double(i) * (kItemSize + 5), 4, kItemSize, 30));
}
