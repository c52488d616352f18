#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

class QTextCursor;
class QTextImageFormat;

namespace platform {

// Font and colour of a run of text; unset values come from the view that draws it. A run with
// a link is a tappable link where the view supports it.
struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QUrl> link;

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

// Styled text: runs of text with their attributes and inline pictures (attachments), under
// one paragraph style.
class AttributedString {
public:
    struct Run {
        QString text;                 // empty for an attachment
        TextAttributes attributes;
        QImage attachment;            // inline picture
        QRectF attachmentBounds;      // x, y (from the baseline, negative is below), size

        bool isAttachment() const { return !attachment.isNull() || !attachmentBounds.isNull(); }
        bool operator==(const Run &) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(const QString &text, const TextAttributes &attributes = {},
                              const ParagraphStyle &paragraph = {});

    AttributedString &append(const QString &text, const TextAttributes &attributes = {});
    AttributedString &appendAttachment(const QImage &image, const QRectF &bounds);

    const QList<Run> &runs() const { return m_runs; }
    ParagraphStyle paragraphStyle() const { return m_paragraph; }
    void setParagraphStyle(const ParagraphStyle &style) { m_paragraph = style; }

    // The text, with U+FFFC for each attachment, as the phone counts it.
    QString string() const;
    qsizetype length() const { return string().size(); }
    bool isEmpty() const { return m_runs.isEmpty(); }

    bool operator==(const AttributedString &) const = default;

private:
    QList<Run> m_runs;
    ParagraphStyle m_paragraph;
};

namespace detail {
// Puts an attachment run into a text document at the cursor as an inline picture, under a
// resource name unique in that document; its bounds travel with it. Pictures set below the
// baseline sit on the line's bottom, as on the phone.
void insertAttachment(QTextCursor &cursor, const AttributedString::Run &run, const QString &resourceName);
// The bounds an inserted attachment was given.
QRectF attachmentBounds(const QTextImageFormat &format);
} // namespace detail

} // namespace platform
