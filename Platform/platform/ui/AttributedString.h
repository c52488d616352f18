#pragma once

#include <platform/PlatformExport.h>

#include "../KeyedArchiver.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QTextCharFormat;
class QTextCursor;

namespace platform PLATFORM_EXPORT {

// Font and colour of a run of text; unset values come from the view that draws it. A run with
// a link is a tappable link where the view supports it.
struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QUrl> link = {};

    bool operator==(const TextAttributes &) const = default;
};

enum class TextAlignment { Left, Center, Right, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct ParagraphStyle {
    double lineSpacing = 0;
    std::optional<TextAlignment> alignment;
    std::optional<LineBreakMode> lineBreakMode;

    bool operator==(const ParagraphStyle &) const = default;
};

// An inline object of an attributed string: a picture drawn in the line, one character long.
// Subclasses choose their bounds per line and archive fields of their own.
class TextAttachment : public Coding {
public:
    TextAttachment() = default;
    explicit TextAttachment(const QImage &image, const QRectF &bounds = {});
    ~TextAttachment() override;

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    // x, y from the baseline (negative is below), size; empty means the picture's own size.
    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF &bounds) { m_bounds = bounds; }

    // Where the attachment lies in the line being laid out: the proposed line fragment, the
    // glyph's position in the text container and its character index. The default answers
    // bounds(), or the picture's size on the baseline.
    virtual QRectF attachmentBoundsForTextContainer(const QRectF &proposedLineFragment, const QPointF &glyphPosition,
                                                    qsizetype characterIndex);

    QString archiveClassName() const override { return QStringLiteral("TextAttachment"); }
    // The picture under "image" and the bounds under "bounds".
    void encodeWithCoder(KeyedArchiver &coder) const override;
    void initWithCoder(const KeyedUnarchiver &coder) override;

private:
    QImage m_image;
    QRectF m_bounds;
};
using TextAttachmentPtr = std::shared_ptr<TextAttachment>;

// Styled text: runs of text with their attributes and inline attachments, under one
// paragraph style. Positions count characters as the phone does: an attachment is one
// character (U+FFFC).
class AttributedString {
public:
    struct Run {
        QString text;                    // empty for an attachment
        TextAttributes attributes;
        TextAttachmentPtr attachment;    // the inline object, shared with copies

        bool isAttachment() const { return attachment != nullptr; }
        qsizetype length() const { return attachment ? 1 : text.size(); }
        bool operator==(const Run &) const = default;
    };

    static constexpr QChar kAttachmentCharacter{0xFFFC};

    AttributedString() = default;
    explicit AttributedString(const QString &text, const TextAttributes &attributes = {},
                              const ParagraphStyle &paragraph = {});
    // A string holding only the attachment.
    static AttributedString attributedStringWithAttachment(TextAttachmentPtr attachment);

    AttributedString &append(const QString &text, const TextAttributes &attributes = {});
    AttributedString &append(const AttributedString &other);
    AttributedString &appendAttachment(const QImage &image, const QRectF &bounds);
    AttributedString &appendAttachment(TextAttachmentPtr attachment);

    // Inserts at a character position (clamped to the string).
    void insert(const AttributedString &other, qsizetype location);
    // Replaces the characters of a range (clamped to the string) with the other string.
    void replaceCharactersInRange(qsizetype location, qsizetype length, const AttributedString &other);
    void deleteCharactersInRange(qsizetype location, qsizetype length);
    // The part of a range (clamped to the string), attachments shared.
    AttributedString attributedSubstringFromRange(qsizetype location, qsizetype length) const;

    const QList<Run> &runs() const { return m_runs; }
    ParagraphStyle paragraphStyle() const { return m_paragraph; }
    void setParagraphStyle(const ParagraphStyle &style) { m_paragraph = style; }

    // The text, with U+FFFC for each attachment.
    QString string() const;
    qsizetype length() const;
    bool isEmpty() const { return m_runs.isEmpty(); }

    bool operator==(const AttributedString &) const = default;

private:
    void appendRun(const Run &run);

    QList<Run> m_runs;
    ParagraphStyle m_paragraph;
};

namespace detail {
// How a text alignment lays out in Qt's terms (natural is left).
Qt::Alignment qtAlignment(TextAlignment alignment);
// Puts an attachment run into a text document at the cursor as an inline picture at the bounds
// the attachment asks for in a line of the font's height and the container's width; the
// attachment object travels with it.
void insertAttachment(QTextCursor &cursor, const AttributedString::Run &run, const QFont &font, double containerWidth,
                      qsizetype characterIndex);
// The attachment an inserted picture stands for; none for other characters.
TextAttachmentPtr attachmentOf(const QTextCharFormat &format);
} // namespace detail

} // namespace platform

Q_DECLARE_METATYPE(platform::TextAttachmentPtr)
