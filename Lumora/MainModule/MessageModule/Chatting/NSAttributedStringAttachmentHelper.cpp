/*
 * Turns emojis and mentions into picture attachments and puts them into the input's text. Each
 * attachment also carries its source, the file name or the mention's data, from which text can be
 * made again. A mention has no ready picture: its text is measured, drawn by a label off screen
 * and captured as an image.
 */
#include "NSAttributedStringAttachmentHelper.h"

#include "QNTextAttachment.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Snapshot.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>

#include <cmath>

void attachImageNamed(platform::AttributedString &string, const QString &name, qsizetype index, qint64 type)
{
    auto attachment = std::make_shared<QNTextAttachment>(type);
    attachment->setEmojiFileName(name);
    attachment->setImage(platform::Bundle::main().imageNamed(name));
    string.insert(platform::AttributedString::attributedStringWithAttachment(attachment), index);
}

void attachImageNamed(platform::AttributedString &string, const QString &name, qint64 type)
{
    attachImageNamed(string, name, string.length(), type);
}

void attachATContent(platform::AttributedString &string, const QJsonObject &mention, qsizetype index, qint64 type,
                     bool isNeedReplace)
{
    const QString name = mention.value(QStringLiteral("NAME")).toVariant().toString();
    const QString text = QStringLiteral("@%1 ").arg(name);
    const QFont font = platform::systemFont(15);
    const double maxWidth = platform::Device::current().screen().size.width() - 140;
    const QRectF measured = QFontMetricsF(font).boundingRect(QRectF(0, 0, maxWidth, 20),
                                                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    // Rounded up so that the frame is not narrower than the text. On a screen 375 wide the limit
    // is 235: a text of 60.3 gets 61, one beyond the limit gets 235.
    const double w = std::ceil(qMin(measured.width(), maxWidth));
    const double h = std::ceil(qMax(measured.height(), 1.0));

    auto attachment = std::make_shared<QNTextAttachment>(type);
    attachment->setWidth(w);
    attachment->setAtParamer(mention);
    platform::ImageView holder;
    holder.setFrame(QRectF(0, 0, w, h));
    auto *label = new platform::Label(text, &holder);
    label->setFont(font);
    label->setFrame(QRectF(0, 0, w, h));
    attachment->setImage(getImageFromView(&holder));
    // Deleting the child first takes it out of the holder, which then does not delete it again.
    delete label;

    const auto piece = platform::AttributedString::attributedStringWithAttachment(attachment);
    // With index 4 in "hi @" the character at 3 is replaced; at index 0 there is none before it,
    // so the mention is inserted.
    if (isNeedReplace && index >= 1)
        string.replaceCharactersInRange(index - 1, 1, piece);
    else
        string.insert(piece, index);
}

QImage getImageFromView(QWidget *view) { return platform::snapshotOfView(view); }
