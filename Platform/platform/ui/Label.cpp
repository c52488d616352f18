/*
 * Measures and draws a label's text by one of three routes: font metrics for a plain single line,
 * a bare QTextLayout for text that laysOutRunsAlone() accepts, and a QTextDocument for the rest.
 * Measuring, cut detection and painting test the routes in that same order, so they have to be
 * changed together. Layouts are kept along with the width they were made for, and the setters
 * discard them through dropKeptLayout(). When the font may shrink, drawnFont() supplies the size
 * to draw at, while sizeThatFits() keeps to the label's own font.
 */
#include "Label.h"

#include "InlinePictures.h"
#include "Style.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <atomic>
#include <cmath>

namespace platform {

namespace {

// Texts with attachments are laid out each time, as their pictures may change under them.
bool keepsLayout(const std::optional<AttributedString> &attributed)
{
    if (!attributed)
        return true;
    for (const AttributedString::Run &run : attributed->runs()) {
        if (run.isAttachment())
            return false;
    }
    return true;
}

// The font and colour passed in only fill gaps: a run with a font of its own keeps that font and
// its size, even when the label's font is being shrunk.
QTextCharFormat runFormat(const TextAttributes &a, const QFont &font, const QColor &color)
{
    QTextCharFormat f;
    f.setFont(a.font.value_or(font));
    f.setForeground(a.foregroundColor.value_or(color));
    return f;
}

// Characters a text document would read as breaks or objects, or handle by rules of its own.
bool hasOnlyRunCharacters(const QString &text)
{
    for (const QChar c : text) {
        // Everything below the space is refused, tabs and newlines included, so a text with line
        // breaks takes the document route.
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c == QChar::ObjectReplacementCharacter)
            return false;
    }
    return true;
}

// A width as the text layout holds it (64ths of a point), for the same comparisons.
double layoutWidth(double width) { return qRound(width * 64) / 64.0; }

// Looks at every line laid out, also those past the label's line limit. Without lines the result
// is 0.
double widestLine(const QTextLayout *lines)
{
    double widest = 0;
    for (int i = 0; i < lines->lineCount(); ++i)
        widest = qMax(widest, lines->lineAt(i).naturalTextWidth());
    return widest;
}

// Used for the plain single line. A mode that does not truncate leaves the text whole, and
// paintEvent() then skips the eliding.
Qt::TextElideMode elideMode(LineBreakMode m)
{
    switch (m) {
    case LineBreakMode::TruncateHead: return Qt::ElideLeft;
    case LineBreakMode::TruncateMiddle: return Qt::ElideMiddle;
    case LineBreakMode::TruncateTail: return Qt::ElideRight;
    default: return Qt::ElideNone;
    }
}
} // namespace

Label::Label(QWidget *parent) : View(parent), m_font(systemFont(17)), m_textColor(SystemColor::label())
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

// Sets the field directly, as a label under construction has no kept layout to drop and nobody
// connected to contentChanged().
Label::Label(const QString &text, QWidget *parent) : Label(parent) { m_text = text; }

Label::~Label() = default;

QString Label::text() const { return m_attributed ? m_attributed->string() : m_text; }

void Label::setText(const QString &text)
{
    // Only plain text can be skipped as unchanged. Over an attributed text even the same string is
    // a change, because the runs' fonts and colours go.
    if (!m_attributed && text == m_text)
        return;
    m_text = text;
    m_attributed.reset();
    changed();
}

void Label::setAttributedText(const std::optional<AttributedString> &text)
{
    m_attributed = text;
    // Clearing the attributed text empties the label; without this, a plain text set earlier would
    // come back, since text() falls back to m_text.
    if (!text)
        m_text.clear();
    changed();
}

void Label::setFont(const QFont &font)
{
    m_font = font;
    changed();
}

void Label::setTextColor(const QColor &color)
{
    m_textColor = color;
    // The colour is written into the formats of the kept layouts, so they have to go. The size
    // stays the same, which is why changed() with its geometry request is not needed.
    dropKeptLayout();
    update();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    // The alignment is part of the text option that the layouts were made with.
    dropKeptLayout();
    update();
}

void Label::setNumberOfLines(int lines)
{
    // 0 means no limit, and negative numbers are taken as 0.
    m_numberOfLines = qMax(0, lines);
    changed();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    m_lineBreakMode = mode;
    changed();
}

void Label::changed()
{
    // Has to come before the signal and the geometry request, as whoever reacts to them may
    // measure the label at once and must not get the old layout.
    dropKeptLayout();
    // Only a layout reads the size a label asks for; without one, the request would only post
    // an event to the parent that nothing handles (a table reloading posts one per row).
    if (parentWidget() && parentWidget()->layout())
        updateGeometry();
    update();
    emit contentChanged();
}

// A newline rules this route out even with a limit of one line. hasOnlyRunCharacters() refuses it
// too, so such a text goes to a document, where the newline starts a second paragraph and the
// limit picks out the first line.
bool Label::isPlainSingleLine() const { return !m_attributed && m_numberOfLines == 1 && !m_text.contains(QLatin1Char('\n')); }

// Keeps one document at a time. The label owns it, and the pointer is good only until the next
// call that lays out again (another width, or a text with attachments) or until dropKeptLayout().
QTextDocument *Label::layoutForWidth(double width) const
{
    if (m_keptLayout && m_keptLayoutWidth == width && keepsLayout(m_attributed))
        return m_keptLayout.get();
    m_keptLayout = makeDocument(width);
    m_keptLayoutWidth = width;
    return m_keptLayout.get();
}

void Label::dropKeptLayout()
{
    m_keptLayout.reset();
    m_keptLines.reset();
    // The fitted size depends on the text, font and line limit, and the shrunk lines are laid out
    // in that fitted font, so both go together with the layouts.
    m_fittedFont.reset();
    m_shrunkLines.reset();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    if (m_adjustsFontSize == adjusts)
        return;
    m_adjustsFontSize = adjusts;
    dropKeptLayout();
    update();
}

namespace {
// One count for the fittings of all labels together.
std::atomic<quint64> g_fontFittings{0};
} // namespace

quint64 Label::fontFittings() { return g_fontFittings.load(); }

// Decides whether makeLines() can stand in for a document: it can for one paragraph read left to
// right, without attachments or extra line spacing.
bool Label::laysOutRunsAlone() const
{
    if (!m_attributed)
        return hasOnlyRunCharacters(m_text) && !m_text.isRightToLeft();
    // makeLines() stacks lines by their height alone and has no place for added spacing.
    if (m_attributed->paragraphStyle().lineSpacing > 0)
        return false;
    for (const AttributedString::Run &run : m_attributed->runs()) {
        if (run.isAttachment() || !hasOnlyRunCharacters(run.text))
            return false;
    }
    // makeLines() fixes the direction as left to right, so a text read the other way is left to
    // the document.
    return !m_attributed->string().isRightToLeft();
}

// For texts that laysOutRunsAlone() accepts, and always in the label's own font; lines in a fitted
// font are kept apart in m_shrunkLines. One width is kept at a time, so a call with another width
// ends the life of the pointer returned before.
QTextLayout *Label::linesForWidth(double width) const
{
    if (m_keptLines && m_keptLinesWidth == width)
        return m_keptLines.get();
    m_keptLines = makeLines(m_font, width);
    m_keptLinesWidth = width;
    return m_keptLines.get();
}

std::unique_ptr<QTextLayout> Label::makeLines(const QFont &font, double width) const
{
    // Only the runs with a font or colour of their own carry a format: the rest are drawn in
    // the layout's font with the painter's pen, which are the label's.
    QString text;
    QList<QTextLayout::FormatRange> formats;
    if (m_attributed) {
        for (const AttributedString::Run &run : m_attributed->runs()) {
            const TextAttributes &a = run.attributes;
            // A range starts at the length gathered so far, so it has to be added before the run's
            // own text: runs "ab" and "cde" give start 0, length 2 and start 2, length 3.
            if (!run.text.isEmpty() && (a.font || a.foregroundColor))
                formats.append({int(text.size()), int(run.text.size()), runFormat(a, font, m_textColor)});
            text += run.text;
        }
    } else {
        text = m_text;
    }
    auto lines = std::make_unique<QTextLayout>(text, font);
    lines->setCacheEnabled(true); // drawn later from the same shaping
    const bool wraps = m_numberOfLines != 1;
    // A width of zero or less, or QWIDGETSIZE_MAX, means no limit. ManualWrap then breaks only at
    // line separators, which laysOutRunsAlone() has ruled out.
    const bool bounded = width > 0 && width < QWIDGETSIZE_MAX;
    const TextAlignment alignment =
        m_attributed ? m_attributed->paragraphStyle().alignment.value_or(m_alignment) : m_alignment;
    QTextOption option;
    option.setWrapMode(!bounded ? QTextOption::ManualWrap
                                : (wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap));
    // AlignAbsolute keeps left and right from being swapped for right-to-left layouts.
    option.setAlignment(detail::qtAlignment(alignment) | Qt::AlignAbsolute);
    option.setTextDirection(Qt::LeftToRight);
    lines->setTextOption(option);
    lines->setFormats(formats);
    // Lines placed as a text document places them: leading included, one under the other, and
    // a line that does not fit widened to its text (a word-wrapping text breaking it anywhere
    // first, and words only from then on).
    const double available = layoutWidth(width);
    // Read once before the loop, because the loop itself changes the option's wrap mode.
    const bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    lines->beginLayout();
    double y = 0;
    for (QTextLine line = lines->createLine(); line.isValid(); line = lines->createLine()) {
        line.setLeadingIncluded(true);
        if (bounded) {
            line.setLineWidth(available);
            if (line.naturalTextWidth() > available) {
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    lines->setTextOption(option);
                }
                // Setting the width lays the line out again, under the wrap mode just set. If its
                // text still needs 120 where 100 is available, the line becomes 120 wide, and
                // linesFit() can tell from that width that it does not fit.
                line.setLineWidth(qMax(line.naturalTextWidth(), available));
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WordWrap);
                    lines->setTextOption(option);
                }
            }
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    lines->endLayout();
    return lines;
}

// The height ends at the last line allowed, while lineCount receives all lines: with five lines
// and a limit of 2 the result is the bottom of the line at index 1, and the count is 5. A layout
// without lines counts as one line high in the label's font.
double Label::linesHeight(QTextLayout *lines, int maxLines, int *lineCount) const
{
    const int count = lines->lineCount();
    if (lineCount)
        *lineCount = count;
    if (count == 0)
        return QFontMetricsF(m_font).height();
    const QTextLine last = lines->lineAt(maxLines > 0 ? qMin(count, maxLines) - 1 : count - 1);
    return last.y() + last.height();
}

std::unique_ptr<QTextDocument> Label::makeDocument(double width) const
{
    auto doc = std::make_unique<QTextDocument>();
    // A document has a margin of its own by default, which would add to every size measured here
    // and shift the drawing.
    doc->setDocumentMargin(0);
    doc->setDefaultFont(m_font);
    QTextOption option;
    const bool wraps = m_numberOfLines != 1;
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    ParagraphStyle paragraph = m_attributed ? m_attributed->paragraphStyle() : ParagraphStyle{};
    const TextAlignment alignment = paragraph.alignment.value_or(m_alignment);
    option.setAlignment(detail::qtAlignment(alignment));
    doc->setDefaultTextOption(option);
    if (width > 0 && width < QWIDGETSIZE_MAX)
        doc->setTextWidth(width);

    QTextCursor cursor(doc.get());
    QTextBlockFormat block;
    block.setAlignment(detail::qtAlignment(alignment));
    // This kind of line height adds the spacing between lines and leaves the lines' own height
    // alone.
    if (paragraph.lineSpacing > 0)
        block.setLineHeight(paragraph.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Set before any text goes in, so that paragraphs started by newlines in the text take over
    // the same format.
    cursor.setBlockFormat(block);

    auto charFormat = [&](const TextAttributes &a) { return runFormat(a, m_font, m_textColor); };
    if (!m_attributed) {
        cursor.insertText(m_text, charFormat({}));
        return doc;
    }
    // Position in characters over all runs: text moves it on by its length, an attachment by one.
    // An attachment after "abc" is inserted with index 3 and the run after it starts at 4.
    qsizetype index = 0;
    for (const AttributedString::Run &run : m_attributed->runs()) {
        if (!run.isAttachment()) {
            cursor.insertText(run.text, charFormat(run.attributes));
            index += run.text.size();
            continue;
        }
        detail::insertAttachment(cursor, run, run.attributes.font.value_or(m_font), width > 0 ? width : 0, index);
        ++index;
    }
    return doc;
}

double Label::linesHeight(QTextDocument *doc, int maxLines, int *lineCount) const
{
    doc->documentLayout(); // lays the document out
    int lines = 0;
    double bottom = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextLayout *layout = b.layout();
        if (!layout)
            continue;
        const QRectF blockRect = doc->documentLayout()->blockBoundingRect(b);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            ++lines;
            // A line's y counts from its block, so the block's top is added. The bottom stops
            // moving at the limit, but the counting goes on: blocks of three and two lines with a
            // limit of 4 end at the second block's first line and still report 5.
            if (maxLines <= 0 || lines <= maxLines)
                bottom = blockRect.top() + line.y() + line.height();
        }
    }
    if (lineCount)
        *lineCount = lines;
    if (lines == 0)
        return QFontMetricsF(m_font).height();
    return bottom;
}

// Only the offered width is read. The height returned is the one the text needs, even where it
// exceeds the offer, and it is measured in the label's own font, not the fitted one.
QSizeF Label::sizeThatFits(const QSizeF &size) const
{
    const QString t = text();
    if (t.isEmpty())
        return QSizeF(0, 0);
    if (isPlainSingleLine()) {
        const QFontMetricsF fm(m_font);
        // Rounded up, so that a text 100.2 wide asks for 101 and is not elided at the size it
        // asked for.
        const double w = std::ceil(fm.horizontalAdvance(m_text));
        return QSizeF(qMin(w, size.width()), std::ceil(fm.height()));
    }
    const double maxWidth = size.width() > 0 ? size.width() : QWIDGETSIZE_MAX;
    if (laysOutRunsAlone()) {
        QTextLayout *lines = linesForWidth(maxWidth);
        const double height = linesHeight(lines, m_numberOfLines, nullptr);
        return QSizeF(qMin(std::ceil(widestLine(lines)), maxWidth), std::ceil(height));
    }
    QTextDocument *doc = layoutForWidth(maxWidth);
    const double height = linesHeight(doc, m_numberOfLines, nullptr);
    const double width = qMin(std::ceil(doc->idealWidth()), maxWidth);
    return QSizeF(width, std::ceil(height));
}

int Label::lineCount() const
{
    if (text().isEmpty())
        return 0;
    if (isPlainSingleLine())
        return 1;
    int lines = 0;
    if (laysOutRunsAlone())
        linesHeight(linesForWidth(width()), 0, &lines);
    else
        linesHeight(layoutForWidth(width()), 0, &lines);
    // The layout holds every line, so the limit is applied here: five lines with a limit of 3 give
    // 3.
    return m_numberOfLines > 0 ? qMin(lines, m_numberOfLines) : lines;
}

QSize Label::sizeHint() const
{
    const QSizeF s = sizeThatFits(QSizeF(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    return QSize(qCeil(s.width()), qCeil(s.height()));
}

int Label::heightForWidth(int width) const
{
    return qCeil(sizeThatFits(QSizeF(width, QWIDGETSIZE_MAX)).height());
}

namespace {
QFont withSize(QFont font, double size)
{
    // A QFont has its size either in points or in pixels, and pointSizeF() is -1 for the latter.
    // Pixel sizes are whole, so 12.5 becomes 12; the floor of 1 is there because setPixelSize()
    // does not accept 0.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(size);
    else
        font.setPixelSize(qMax(1, int(size)));
    return font;
}
} // namespace

bool Label::linesFit(const QTextLayout *lines) const
{
    if (m_numberOfLines > 0 && lines->lineCount() > m_numberOfLines)
        return false;
    // Half a unit of slack keeps rounding from counting as a cut. A line that makeLines() had to
    // widen beyond that fails here.
    if (widestLine(lines) > layoutWidth(width()) + 0.5)
        return false;
    const int shown = m_numberOfLines > 0 ? qMin(lines->lineCount(), m_numberOfLines) : lines->lineCount();
    if (shown == 0)
        return true;
    // The last line's glyphs sit in the middle of its line box; the leading round them may
    // fall outside (some fonts' metrics give lines far taller than their glyphs).
    const QTextLine last = lines->lineAt(shown - 1);
    const double em = QFontInfo(lines->font()).pixelSize();
    // Only half of the leading has to fit. A last line at y 40 with a height of 30 and an em of 16
    // needs 40 + (30 + 16) / 2 = 63, not 70.
    return last.y() + (last.height() + qMin(em, last.height())) / 2 <= height() + kCutTolerance;
}

QFont Label::drawnFont() const
{
    if (!m_adjustsFontSize || text().isEmpty() || width() <= 0)
        return m_font;
    // Fitting may lay the text out many times, so the result is kept until the label's size
    // changes or dropKeptLayout() runs. The shrunk lines belong to the old font and width and go
    // with it.
    if (!m_fittedFont || m_fittedSize != size()) {
        m_fittedFont = fittedFont();
        m_fittedSize = size();
        m_shrunkLines.reset();
        ++g_fontFittings;
    }
    return *m_fittedFont;
}

QFont Label::fittedFont() const
{
    const double size = m_font.pointSizeF() > 0 ? m_font.pointSizeF() : m_font.pixelSize();
    if (isPlainSingleLine()) {
        // A text wider than the label is drawn smaller until it fits, down to half its size
        // (then it is cut as usual), as the phone's labels that adjust their font do.
        const double needed = QFontMetricsF(m_font).horizontalAdvance(m_text);
        if (needed <= width() || needed <= 0)
            return m_font;
        // Rounded down to a tenth, so the result does not end up above the computed size: 17 with
        // a width of 100 and a text of 120 gives 14.1. A text of 400 would need 4.2 and stops at
        // 8.5.
        return withSize(m_font, qMax(size * 0.5, std::floor(size * width() / needed * 10) / 10));
    }
    if (!laysOutRunsAlone())
        return m_font;
    // Several lines: the largest size, in half points down to half the label's, at which the
    // wrapped text keeps within the lines and the height it has.
    for (double trial = size; trial >= size * 0.5; trial -= 0.5) {
        // Sizes are tried from the largest down, so the first that fits is the answer. From 17 to
        // 8.5 that is up to 18 layouts.
        const QFont font = withSize(m_font, trial);
        const std::unique_ptr<QTextLayout> lines = makeLines(font, width());
        if (linesFit(lines.get()))
            return font;
    }
    // Reached when no trial fitted; the text is then cut at half size. The steps may not land on
    // the half exactly: from 15.5 the last trial is 8, and this gives 7.75.
    return withSize(m_font, size * 0.5);
}

bool Label::isTextCut() const
{
    const QString t = text();
    if (t.isEmpty())
        return false;
    // Text in a label without any area cannot be seen, so it counts as cut.
    if (width() <= 0 || height() <= 0)
        return true;
    const QFont font = drawnFont();
    if (isPlainSingleLine()) {
        // Across, the advance of the text; down, the glyphs' em box (the line's leading above
        // and below it, large in some fonts' metrics, may fall outside without losing ink).
        const QFontMetricsF fm(font);
        return fm.horizontalAdvance(m_text) > width() + 0.5 || QFontInfo(font).pixelSize() > height() + kCutTolerance;
    }
    if (laysOutRunsAlone()) {
        // Laid out afresh, because the lines of linesForWidth() are in the label's own font and
        // this one may be the fitted one.
        const std::unique_ptr<QTextLayout> lines = makeLines(font, width());
        return !linesFit(lines.get());
    }
    // A text with pictures, several paragraphs or right to left: its document at this width.
    const std::unique_ptr<QTextDocument> doc = makeDocument(width());
    int count = 0;
    const double all = linesHeight(doc.get(), 0, &count);
    // Too many lines is a cut whatever the height; after this test only the lines that are allowed
    // are measured.
    if (m_numberOfLines > 0 && count > m_numberOfLines)
        return true;
    const double shown = m_numberOfLines > 0 ? linesHeight(doc.get(), m_numberOfLines, nullptr) : all;
    return doc->idealWidth() > width() + 0.5 || shown > height() + kCutTolerance;
}

QRectF Label::textRect() const
{
    const QString t = text();
    if (t.isEmpty())
        return {};
    const QFont font = drawnFont();
    double w = 0, h = 0;
    if (isPlainSingleLine()) {
        const QFontMetricsF fm(font);
        w = qMin(fm.horizontalAdvance(m_text), double(width()));
        h = fm.height();
    } else if (laysOutRunsAlone()) {
        const std::unique_ptr<QTextLayout> lines = makeLines(font, width());
        w = widestLine(lines.get());
        h = linesHeight(lines.get(), m_numberOfLines, nullptr);
    } else {
        const std::unique_ptr<QTextDocument> doc = makeDocument(width());
        w = doc->idealWidth();
        h = linesHeight(doc.get(), m_numberOfLines, nullptr);
    }
    const TextAlignment a = m_attributed ? m_attributed->paragraphStyle().alignment.value_or(m_alignment) : m_alignment;
    double x = 0;
    if (a == TextAlignment::Center)
        x = (width() - w) / 2.0;
    else if (a == TextAlignment::Right)
        x = width() - w;
    // A plain single line stays centred even when it is taller than the label: 24 in a height of
    // 20 starts at -2. Other texts start at 0 at the least, as in paintEvent(), so that they lose
    // their bottom and not their first line.
    const double top = isPlainSingleLine() ? (height() - h) / 2.0 : qMax(0.0, (height() - h) / 2.0);
    return QRectF(qMax(0.0, x), top, w, h);
}

void Label::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    const QString t = text();
    if (t.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (isPlainSingleLine()) {
        const QFont font = drawnFont();
        p.setFont(font);
        p.setPen(m_textColor);
        const QFontMetricsF fm(font);
        QString shown = m_text;
        const Qt::TextElideMode elide = elideMode(m_lineBreakMode);
        // elidedText() cuts to the label's width in the font actually drawn, so a text that was
        // shrunk to fit stays whole.
        if (elide != Qt::ElideNone)
            shown = fm.elidedText(m_text, elide, width());
        p.drawText(QRectF(rect()), int(detail::qtAlignment(m_alignment) | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        return;
    }
    QTextLayout *shrunk = nullptr;
    if (m_adjustsFontSize && laysOutRunsAlone()) {
        const QFont font = drawnFont();
        // Without shrinking, the lines kept by linesForWidth() serve. Shrunk ones have their own
        // place, so that measuring in the label's font does not push them out.
        if (font != m_font) {
            if (!m_shrunkLines)
                m_shrunkLines = makeLines(font, width());
            shrunk = m_shrunkLines.get();
        }
    }
    QTextLayout *lines = shrunk ? shrunk : laysOutRunsAlone() ? linesForWidth(width()) : nullptr;
    QTextDocument *doc = lines ? nullptr : layoutForWidth(width());
    const double height = lines ? linesHeight(lines, m_numberOfLines, nullptr) : linesHeight(doc, m_numberOfLines, nullptr);
    // A text taller than the label starts at its top edge instead of being centred.
    const double top = qMax(0.0, (this->height() - height) / 2.0);
    double x = 0;
    if (m_numberOfLines == 1) {
        // One line that is not wrapped: align the whole line inside the bounds.
        const double w = lines ? widestLine(lines) : doc->idealWidth();
        const TextAlignment a = m_attributed ? m_attributed->paragraphStyle().alignment.value_or(m_alignment) : m_alignment;
        if (a == TextAlignment::Center)
            x = (width() - w) / 2.0;
        else if (a == TextAlignment::Right)
            x = width() - w;
        x = qMax(0.0, x);
    }
    p.translate(x, top);
    if (lines) {
        // What the document's drawing does for its one paragraph.
        const QRectF clip(-x, 0, width(), qMin(height, double(this->height())));
        // The painter has been moved by x, so the clip starts at -x to begin at the label's left
        // edge. Its height ends with the last line allowed, which hides the further lines that the
        // layout still holds.
        p.setClipRect(clip);
        p.setPen(m_textColor);
        lines->draw(&p, QPointF(0, 0), {}, clip);
        return;
    }
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, m_textColor);
    ctx.clip = QRectF(-x, 0, width(), qMin(height, double(this->height())));
    p.setClipRect(ctx.clip);
    doc->documentLayout()->draw(&p, ctx);
}

} // namespace platform
