#pragma once

#include "QNBaseMessageCell.h"

#include <platform/ui/AttributedLabel.h>

#include <QUrl>

#include <functional>

// A text message: the text on the emoji-aware label (faces as pictures, web links and phone
// numbers tappable) and, for a reply, the rendered quote above it in the same bubble. Every
// measure goes through KVChatCache at the width QNTableViewCellUtility uses, so the bubble and
// the row agree. Main thread.
class QNMessageOfTextCell : public QNBaseMessageCell, public platform::AttributedLabelDelegate {
    Q_OBJECT
public:
    // Opens a web page for a tapped web link (the app pushes its web page screen).
    using WebLinkOpener = std::function<void(const QUrl &url)>;
    static void setWebLinkOpener(WebLinkOpener opener);

    explicit QNMessageOfTextCell(Style style = Style::Default,
                                 const QString &reuseIdentifier = QStringLiteral("QNMessageOfTextCell"),
                                 QWidget *parent = nullptr);

    platform::AttributedLabel *labelMessageContent() const { return m_labelMessageContent; }
    // The quote above a reply's text and the screenshot view: made when first shown or asked
    // for (most rows show neither).
    platform::AttributedLabel *labelApplyMessageContent();
    platform::ImageView *screenShowView();

    void prepareForReuse() override;
    void configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                qint64 chatType, bool isEditing) override;
    void configApplyMessageContraint(bool hasQuote);
    void didRecgnizedApplyTap();
    void attributedLabelDidSelectLink(platform::AttributedLabel *label, const QString &link,
                                      platform::LinkType type) override;

    // The web address a tapped link opens: http and https as written, a link without a scheme
    // as http; none for any other scheme.
    static QUrl webLinkURL(const QString &link);

protected:
    double bubbleWidth() const override { return m_bubbleWidth; }
    void layoutBubbleContents(const QRectF &bubble) override;

private:
    platform::AttributedLabel *makeLabel();

    platform::AttributedLabel *m_labelMessageContent = nullptr;
    platform::AttributedLabel *m_labelApplyMessageContent = nullptr;
    platform::ImageView *m_screenShowView = nullptr;
    QColor m_quoteColor = Qt::black;
    QSizeF m_textSize;
    QSizeF m_quoteSize;
    bool m_hasQuote = false;
    double m_bubbleWidth = 0;
};
