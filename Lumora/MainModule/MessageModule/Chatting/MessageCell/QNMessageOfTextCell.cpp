/*
 * Shows a message's text, with a reply's quote above it, in one bubble. Binding measures both,
 * picks the alignment from the sizes, and configApplyMessageContraint turns the sizes into a
 * bubble width and asks for layout, where the stored quote height places the text. The sizes
 * therefore have to be set before that call. Taps leave by two routes: links through handlers
 * shared by all cells, the quote through the gesture delegate.
 */
#include "QNMessageOfTextCell.h"

#include "KVChatCache.h"
#include "KVHexString.h"
#include "QNMessageCellSupport.h"
#include "QNTableViewCellUtility.h"
#include "Theme.h"

#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>

#include <cmath>
#include <mutex>

namespace {
constexpr double kTextTop = 6;     // quote (or text) below the bubble's top, text above its bottom
constexpr double kQuoteGap = 2;    // between quote and text
constexpr double kAvatarSide = 15; // text inset on the avatar's side
constexpr double kFarSide = 12;    // text inset on the other side
constexpr double kMinLabelWidth = 22;

// One opener serves all cells; the mutex guards both setting it and copying it out.
std::mutex g_openerMutex;
QNMessageOfTextCell::WebLinkOpener g_opener;
} // namespace

void QNMessageOfTextCell::setWebLinkOpener(WebLinkOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    g_opener = std::move(opener);
}

QNMessageOfTextCell::QNMessageOfTextCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNBaseMessageCell(style, reuseIdentifier, parent)
{
    m_labelMessageContent = makeLabel();
}

platform::AttributedLabel *QNMessageOfTextCell::labelApplyMessageContent()
{
    if (!m_labelApplyMessageContent) {
        m_labelApplyMessageContent = makeLabel();
        m_labelApplyMessageContent->setAlpha(0.5);
        // The colour comes from the last binding, so configChateMessageCell sets m_quoteColor
        // before it asks for this label.
        m_labelApplyMessageContent->setTextColor(m_quoteColor);
        // The quote shows no links at all.
        for (const auto type : {platform::LinkType::URL, platform::LinkType::Email, platform::LinkType::PhoneNumber})
            m_labelApplyMessageContent->setLinkDetectionEnabled(type, false);
        platform::addGestureRecognizer(m_labelApplyMessageContent, new platform::TapGestureRecognizer(
                                                                       [this](platform::GestureRecognizer *) { didRecgnizedApplyTap(); }));
        // The label can be asked for while no quote is bound, so it starts out visible only if the
        // row has one. On a first reply, configApplyMessageContraint shows it later in the same
        // binding.
        m_labelApplyMessageContent->setVisible(m_hasQuote);
        setNeedsLayout();
    }
    return m_labelApplyMessageContent;
}

platform::ImageView *QNMessageOfTextCell::screenShowView()
{
    if (!m_screenShowView) {
        m_screenShowView = new platform::ImageView(messageBackgroudView());
        m_screenShowView->hide();
    }
    return m_screenShowView;
}

platform::AttributedLabel *QNMessageOfTextCell::makeLabel()
{
    auto *label = new platform::AttributedLabel(messageBackgroudView());
    label->setDelegate(this);
    // Binding measures with font size 16 too; changing one without the other would make the bubble
    // miss the drawn text.
    platform::AttributedLabelStyle style = KVChatCache::labelStyleWithFont(16);
    style.emojiTopOffset = 4;
    style.linkHighlightInsets = platform::EdgeInsets{-3, -1, -3, -1};
    label->setStyle(style);
    return label;
}

void QNMessageOfTextCell::prepareForReuse()
{
    QNBaseMessageCell::prepareForReuse();
    if (m_screenShowView)
        m_screenShowView->hide();
    if (m_labelApplyMessageContent)
        m_labelApplyMessageContent->setText(QString());
    m_labelMessageContent->setText(QString());
}

void QNMessageOfTextCell::configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                                 qint64 chatType, bool isEditing)
{
    QNBaseMessageCell::configChateMessageCell(message, msgIndexPath, chatType, isEditing);
    if (!message)
        return;
    // Links by side; a touched link shows the blue behind it.
    m_labelMessageContent->setActiveLinkBackgroundColor(colorWithHexString(QStringLiteral("3478F6"), 0.2));
    m_quoteColor = isMyMessage() ? textBlackColor() : QColor(Qt::black);
    m_labelMessageContent->setTextColor(m_quoteColor);
    if (m_labelApplyMessageContent)
        m_labelApplyMessageContent->setTextColor(m_quoteColor);
    if (isMyMessage())
        m_labelMessageContent->setLinkColor(QColor::fromRgbF(128 / 255.0, 233 / 255.0, 1.0));
    else
        m_labelMessageContent->setLinkColor(QColor::fromRgbF(0, 121 / 255.0, 254 / 255.0));

    KVChatCache &cache = KVChatCache::shared();
    const qint32 m = QNTableViewCellUtility::textMaxWidth();
    m_textSize = cache.sizeCacheWithFont(16, message->content, m);
    // A height under 25 counts as one line and is centred; from 25 up the text is set left. A
    // reply overrides this choice below.
    const bool oneLine = m_textSize.height() < 25;
    m_labelMessageContent->setEmojiTopOffset(oneLine ? 3 : 0);
    m_labelMessageContent->setTextAlignment(oneLine ? platform::TextAlignment::Center : platform::TextAlignment::Left);
    m_labelMessageContent->setText(message->content);

    const QString quote = cache.applyContentStringWithContent(message->content, chatType == 2 ? message->chatId : 0);
    // Cleared first, so a plain message in a reused cell does not keep the quote size of the row
    // before.
    m_quoteSize = QSizeF();
    if (!quote.isEmpty()) {
        m_quoteSize = cache.sizeCacheWithFont(16, quote, m);
        const double widest = qMax(m_quoteSize.width(), m_textSize.width());
        platform::AttributedLabel *quoteLabel = labelApplyMessageContent();
        // Two short pieces are centred together, such as a quote 30 wide over a text 42 wide. With
        // a quote 180 wide both go left, even when the text was centred above as a single line, so
        // that they share an edge.
        if (widest < 50) {
            quoteLabel->setEmojiTopOffset(4);
            quoteLabel->setTextAlignment(platform::TextAlignment::Center);
            m_labelMessageContent->setEmojiTopOffset(4);
            m_labelMessageContent->setTextAlignment(platform::TextAlignment::Center);
        } else {
            quoteLabel->setEmojiTopOffset(m_quoteSize.height() < 25 ? 4 : 0);
            quoteLabel->setTextAlignment(platform::TextAlignment::Left);
            m_labelMessageContent->setEmojiTopOffset(0);
            m_labelMessageContent->setTextAlignment(platform::TextAlignment::Left);
        }
        quoteLabel->setText(quote);
    }
    configApplyMessageContraint(!quote.isEmpty());
}

void QNMessageOfTextCell::configApplyMessageContraint(bool hasQuote)
{
    m_hasQuote = hasQuote;
    if (hasQuote)
        labelApplyMessageContent()->show();
    else if (m_labelApplyMessageContent)
        m_labelApplyMessageContent->hide();
    if (!hasQuote && m_screenShowView)
        m_screenShowView->hide();
    // Rounding up keeps a lost fraction from wrapping the last word. A widest line of 101.2 gives
    // 102, and 129 with the insets; a text 8 wide counts as 22 and gives 49. On a screen 390 wide
    // the cap is 264.
    const double text = qMax(kMinLabelWidth, std::ceil(qMax(m_textSize.width(), hasQuote ? m_quoteSize.width() : 0.0)));
    m_bubbleWidth = qMin(text + kAvatarSide + kFarSide, qnmessagecell::screenWidth() - 126);
    setNeedsLayout();
}

void QNMessageOfTextCell::layoutBubbleContents(const QRectF &bubble)
{
    // The wider inset is on the right for the user's own messages. With a quote 20 high in a
    // bubble 70 high, the quote takes 6 to 26, and the text starts at 28 and gets 70 - 6 - 28 =
    // 36.
    const double left = isMyMessage() ? kFarSide : kAvatarSide;
    const double right = isMyMessage() ? kAvatarSide : kFarSide;
    const double width = qMax(0.0, bubble.width() - left - right);
    double top = kTextTop;
    if (m_hasQuote && m_labelApplyMessageContent) {
        m_labelApplyMessageContent->setFrame(QRectF(left, kTextTop, width, m_quoteSize.height()));
        top = kTextTop + m_quoteSize.height() + kQuoteGap;
    }
    m_labelMessageContent->setFrame(QRectF(left, top, width, qMax(0.0, bubble.height() - kTextTop - top)));
}

void QNMessageOfTextCell::didRecgnizedApplyTap()
{
    if (gestureDelegate())
        gestureDelegate()->messageCellDidSingleTapApplyMessage(message());
}

QUrl QNMessageOfTextCell::webLinkURL(const QString &link)
{
    const QString text = link.trimmed();
    if (text.isEmpty())
        return {};
    // A link written without a scheme ("www.example.com") is a web address.
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // A host is required as well, so a bare scheme gives an empty URL, as an ftp link does.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

void QNMessageOfTextCell::attributedLabelDidSelectLink(platform::AttributedLabel *, const QString &link,
                                                       platform::LinkType type)
{
    if (type == platform::LinkType::PhoneNumber) {
        qnmessagecell::openPhoneLink(link);
        return;
    }
    // Other link types, such as email, end here without any action.
    if (type != platform::LinkType::URL)
        return;
    const QUrl url = webLinkURL(link);
    if (url.isEmpty())
        return;
    WebLinkOpener opener;
    {
        // Copied under the lock and called after its release: an opener that sets a new opener
        // would otherwise block on this non-recursive mutex. With none set, the tap does nothing.
        std::lock_guard lock(g_openerMutex);
        opener = g_opener;
    }
    if (opener)
        opener(url);
}
