#pragma once

#include <platform/ui/AttributedString.h>

#include <QJsonObject>
#include <QRectF>
#include <QString>

// An inline picture of the chat input that carries what it stands for: an emoji (its picture
// file name) or a mention (the user's id and name, drawn as "@name "). Copy and the message
// encoder turn it back into text.
class QNTextAttachment : public platform::TextAttachment {
public:
    enum Type : qint64 {
        EmojiFixed = 0, // a 25 x 25 picture
        LineSquare = 1, // a square as high as the line
        Mention = 2,    // as wide as its text, as high as the line
    };

    explicit QNTextAttachment(qint64 type = EmojiFixed);

    QString emojiFileName() const { return m_emojiFileName; }
    void setEmojiFileName(const QString &name) { m_emojiFileName = name; }
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    // "UID" and "NAME" of a mention.
    QJsonObject atParamer() const { return m_atParamer; }
    void setAtParamer(const QJsonObject &paramer) { m_atParamer = paramer; }
    // Where it was last laid out: the glyph's position and the bounds' size.
    QRectF gifEmojiFrame() const { return m_gifEmojiFrame; }
    void setGifEmojiFrame(const QRectF &frame) { m_gifEmojiFrame = frame; }

    // With h the line fragment's height: type 0 (0, -h/2, 25, 25); 1 (0, -h/2 + 6, h, h);
    // 2 (0, -h/2 + 6, width, h); any other type an empty box. Records gifEmojiFrame.
    QRectF attachmentBoundsForTextContainer(const QRectF &proposedLineFragment, const QPointF &glyphPosition,
                                            qsizetype characterIndex) override;

    QString archiveClassName() const override { return QStringLiteral("QNTextAttachment"); }
    // The base's data, then "gifEmojiFrame" and "emojiFileName"; type, width and the mention
    // data are not archived.
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    void initWithCoder(const platform::KeyedUnarchiver &coder) override;

private:
    QString m_emojiFileName;
    qint64 m_type = EmojiFixed;
    double m_width = 0;
    QJsonObject m_atParamer;
    QRectF m_gifEmojiFrame;
};
using QNTextAttachmentPtr = std::shared_ptr<QNTextAttachment>;
