/*
 * Shows who recalled a message, as text in a pill in the middle of the row. Binding chooses the
 * wording and the colours and asks for layout; layout then measures the text and sizes the pill
 * around it. The pill's background and text colour depend on whether the chat has a background
 * picture.
 */
#include "QNOtherMessageOfRedPacketCell.h"

#include "KVAccountManager.h"
#include "KVColorImage.h"
#include "KVLocalizedHelper.h"
#include "QNMessageCellSupport.h"
#include "Theme.h"

#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <cmath>

QNOtherMessageOfRedPacketCell::QNOtherMessageOfRedPacketCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNOtherBaseMessageCell(style, reuseIdentifier, parent)
{
    m_messageContentView = new platform::ImageView(contentView());
    m_messageContentView->setImage(kv_imageWithColor(QColor(255, 255, 255, 128)));
    m_messageContentView->setUserInteractionEnabled(true);
    m_messageContentView->setCornerRadius(10);
    m_messageContentView->setClipsToBounds(true);
    m_titleLabel = new platform::Label(m_messageContentView);
    m_titleLabel->setTextAlignment(platform::TextAlignment::Center);
    m_titleLabel->setFont(platform::systemFont(14));
    m_titleLabel->setTextColor(Qt::black);
    // The notice may take several lines, which is why layout measures its height as well as its
    // width.
    m_titleLabel->setNumberOfLines(0);
    m_redPacketIconView = new platform::ImageView(qnmessagecell::imageNamed(QStringLiteral("icon_message_cell_redPacket_logo")),
                                                  m_messageContentView);
    auto *tap = new platform::TapGestureRecognizer([this](platform::GestureRecognizer *) { contentTapGes(); });
    tap->setCancelsTouchesInView(false);
    platform::addGestureRecognizer(m_messageContentView, tap);
}

void QNOtherMessageOfRedPacketCell::configOtherMessage(const KVMessageItemPtr &message, qint64 chatType, bool isEditing,
                                                       bool isChatSkinEnable)
{
    QNOtherBaseMessageCell::configOtherMessage(message, chatType, isEditing, isChatSkinEnable);
    // The pill is half-transparent white over a chat picture and invisible otherwise; the view
    // stays, since it holds the label.
    m_messageContentView->setImage(kv_imageWithColor(isChatSkinEnable ? QColor(255, 255, 255, 128) : QColor(Qt::transparent)));
    m_titleLabel->setTextColor(isChatSkinEnable ? QColor(Qt::black) : QColor(Qt::white));
    // Touches in the row are off while the chat is being edited.
    contentView()->setUserInteractionEnabled(!isEditing);
    if (message && message->msgType == KVMessageTypeSystemTip) {
        // The sender's id is compared with the current account, so the wording depends on who is
        // signed in.
        const bool mine = message->fromId == qint64(KVAccountManager::currentUid());
        const QString text = KVLocalizedHelper::shared().localizedStringForKey(
            mine ? QStringLiteral("你撤回了一条消息") : QStringLiteral("对方撤回了一条消息"));
        m_redPacketIconView->hide();
        platform::TextAttributes attributes;
        // The notice carries its own font of 12 in place of the label's 14 from the constructor.
        attributes.font = platform::systemFont(12);
        attributes.foregroundColor = textLightGrayColor();
        m_titleLabel->setAttributedText(platform::AttributedString(text, attributes));
    }
    setNeedsLayout();
}

void QNOtherMessageOfRedPacketCell::layoutSubviews()
{
    QNOtherBaseMessageCell::layoutSubviews();
    const QRectF content = contentView()->rect();
    // The icon keeps its place while hidden, so the text starts after it.
    const QSizeF icon = platform::imageSize(m_redPacketIconView->image());
    // With an icon 20 wide the text starts at 40. On a 375-point screen the pill may be 345 wide,
    // which leaves 297 for text; a text 90 wide gives a pill of 138.
    const double textLeft = 15 + icon.width() + 5;
    const double maxWidth = qnmessagecell::screenWidth() - 30;
    const double maxText = qMax(0.0, maxWidth - textLeft - 8);
    const QSizeF text = m_titleLabel->sizeThatFits(QSizeF(maxText, 10000));
    const double width = qMin(maxWidth, textLeft + std::ceil(text.width()) + 8);
    // Five points above and below the text, and at least 20 in all: a text 15 high gives 25. The
    // label's frame below takes the same 10 off again.
    const double height = qMax(20.0, std::ceil(text.height()) + 10);
    m_messageContentView->setFrame(QRectF(content.center().x() - width / 2, content.center().y() - height / 2, width, height));
    m_redPacketIconView->setFrame(QRectF(15, (height - icon.height()) / 2, icon.width(), icon.height()));
    m_titleLabel->setFrame(QRectF(textLeft, 5, qMax(0.0, width - textLeft - 8), height - 10));
}
