/*
 * Keeps styled text as an ordered list of runs, each either text with attributes or an attachment,
 * and converts attachments to and from QTextDocument pictures. Text enters through appendRun,
 * which keeps the list compact. Edits are made by slicing: a replacement joins the part before,
 * the new content and the part after, and insertion and deletion are replacements with an empty
 * range or empty content. The detail functions store the attachment pointer in the character
 * format, so it can be read back from the document.
 */
#include "AttributedString.h"

#include "InlinePictures.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextFormat>

namespace platform {

namespace {
// Initialised when the library is loaded, so the factory is registered before ordinary code
// decodes an attachment. The variable exists only for that side effect.
[[maybe_unused]] const bool kRegistered = [] {
    KeyedUnarchiver::registerClass(QStringLiteral("TextAttachment"), [] { return std::make_shared<TextAttachment>(); });
    return true;
}();
} // namespace

TextAttachment::TextAttachment(const QImage &image, const QRectF &bounds) : m_image(image), m_bounds(bounds) {}

TextAttachment::~TextAttachment() = default;

QRectF TextAttachment::attachmentBoundsForTextContainer(const QRectF &, const QPointF &, qsizetype)
{
    // A rectangle is null when both width and height are 0, so bounds holding just an offset count
    // as unset. The size then comes from the image divided by its pixel ratio: 60 by 60 pixels at
    // ratio 3 gives 20 by 20.
    if (!m_bounds.isNull() || m_image.isNull())
        return m_bounds;
    return QRectF(QPointF(0, 0), m_image.deviceIndependentSize());
}

void TextAttachment::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeImage(m_image, QStringLiteral("image"));
    coder.encodeRect(m_bounds, QStringLiteral("bounds"));
}

// The keys must match those written by encodeWithCoder.
void TextAttachment::initWithCoder(const KeyedUnarchiver &coder)
{
    m_image = coder.decodeImageForKey(QStringLiteral("image"));
    m_bounds = coder.decodeRectForKey(QStringLiteral("bounds"));
}

AttributedString::AttributedString(const QString &text, const TextAttributes &attributes,
                                   const ParagraphStyle &paragraph)
    : m_paragraph(paragraph)
{
    // Goes through append, so an empty text leaves no run but the paragraph style is still kept.
    append(text, attributes);
}

AttributedString AttributedString::attributedStringWithAttachment(TextAttachmentPtr attachment)
{
    AttributedString s;
    s.appendAttachment(std::move(attachment));
    return s;
}

// Keeps two rules for the list: no empty text runs, and no two neighbouring text runs with equal
// attributes. Appending "ab" and then "cd" in the same style leaves one run "abcd". Attachments
// are never merged.
void AttributedString::appendRun(const Run &run)
{
    if (!run.isAttachment() && run.text.isEmpty())
        return;
    // Neighbouring texts with the same attributes stay one run.
    if (!run.isAttachment() && !m_runs.isEmpty() && !m_runs.last().isAttachment() &&
        m_runs.last().attributes == run.attributes) {
        m_runs.last().text += run.text;
        return;
    }
    m_runs.append(run);
}

AttributedString &AttributedString::append(const QString &text, const TextAttributes &attributes)
{
    appendRun(Run{text, attributes, nullptr});
    return *this;
}

AttributedString &AttributedString::append(const AttributedString &other)
{
    // Only the runs are taken over; this string keeps its own paragraph style.
    for (const Run &r : other.m_runs)
        appendRun(r);
    return *this;
}

AttributedString &AttributedString::appendAttachment(const QImage &image, const QRectF &bounds)
{
    return appendAttachment(std::make_shared<TextAttachment>(image, bounds));
}

AttributedString &AttributedString::appendAttachment(TextAttachmentPtr attachment)
{
    // A null attachment is ignored, so it never becomes an empty run.
    if (attachment)
        m_runs.append(Run{{}, {}, std::move(attachment)});
    return *this;
}

// Out-of-range values are clamped rather than refused. In a string of 10, location 8 with length 5
// gives 8 to 10, and a negative length gives an empty result that still carries the paragraph
// style.
AttributedString AttributedString::attributedSubstringFromRange(qsizetype location, qsizetype length) const
{
    AttributedString out;
    out.m_paragraph = m_paragraph;
    const qsizetype total = this->length();
    const qsizetype start = qBound<qsizetype>(0, location, total);
    const qsizetype end = qBound<qsizetype>(start, length < 0 ? start : start + length, total);
    qsizetype pos = 0;
    for (const Run &r : m_runs) {
        const qsizetype runStart = pos, runEnd = pos + r.length();
        pos = runEnd;
        // The overlap of the run with the wanted range. For runs "Hello" (0 to 5) and " you" (5 to
        // 9), the range 3 to 7 yields "lo" and " y".
        const qsizetype from = qMax(start, runStart), to = qMin(end, runEnd);
        if (from >= to)
            continue;
        if (r.isAttachment())
            out.appendRun(r);
        else
            out.appendRun(Run{r.text.mid(from - runStart, to - from), r.attributes, nullptr});
    }
    return out;
}

// The result is complete before m_runs is replaced, so other may be this very string. Joining
// through append also merges equal styles at both seams, and the paragraph style stays as it was.
void AttributedString::replaceCharactersInRange(qsizetype location, qsizetype length, const AttributedString &other)
{
    const qsizetype total = this->length();
    const qsizetype start = qBound<qsizetype>(0, location, total);
    const qsizetype end = qBound<qsizetype>(start, length < 0 ? start : start + length, total);
    AttributedString result = attributedSubstringFromRange(0, start);
    result.append(other);
    result.append(attributedSubstringFromRange(end, total - end));
    m_runs = result.m_runs;
}

void AttributedString::insert(const AttributedString &other, qsizetype location)
{
    replaceCharactersInRange(location, 0, other);
}

void AttributedString::deleteCharactersInRange(qsizetype location, qsizetype length)
{
    replaceCharactersInRange(location, length, AttributedString());
}

QString AttributedString::string() const
{
    QString out;
    for (const Run &r : m_runs)
        out += r.isAttachment() ? QString(kAttachmentCharacter) : r.text;
    return out;
}

qsizetype AttributedString::length() const
{
    qsizetype n = 0;
    for (const Run &r : m_runs)
        n += r.length();
    return n;
}

namespace detail {

Qt::Alignment qtAlignment(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::Center: return Qt::AlignHCenter;
    case TextAlignment::Right: return Qt::AlignRight;
    case TextAlignment::Left:
    case TextAlignment::Natural: break;
    }
    return Qt::AlignLeft;
}

void insertAttachment(QTextCursor &cursor, const AttributedString::Run &run, const QFont &font, double containerWidth,
                      qsizetype characterIndex)
{
    if (!run.attachment)
        return;
    // The attachment is offered a line as wide as the container and as high as the font, and may
    // size itself by it. Negative widths become 0.
    const QRectF line(0, 0, qMax(0.0, containerWidth), QFontMetricsF(font).height());
    const QRectF bounds = run.attachment->attachmentBoundsForTextContainer(line, QPointF(0, 0), characterIndex);
    QTextCharFormat format;
    format.setFont(font);
    // The shared pointer travels as the picture's tag, which keeps the attachment alive with the
    // format and lets attachmentOf find it.
    inlinepictures::insert(cursor, run.attachment->image(), bounds, format, QVariant::fromValue(run.attachment));
}

TextAttachmentPtr attachmentOf(const QTextCharFormat &format)
{
    if (!inlinepictures::isInlinePicture(format))
        return nullptr;
    // A tag of another type, such as the token string AttributedLabel uses for its faces, gives a
    // null pointer.
    return inlinepictures::tagOf(format).value<TextAttachmentPtr>();
}

} // namespace detail

} // namespace platform
