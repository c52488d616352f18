#include "Label.h"

#include "InlinePictures.h"
#include "Style.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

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

Label::Label(const QString &text, QWidget *parent) : Label(parent) { m_text = text; }

Label::~Label() = default;

QString Label::text() const { return m_attributed ? m_attributed->string() : m_text; }

void Label::setText(const QString &text)
{
    if (!m_attributed && text == m_text)
        return;
    m_text = text;
    m_attributed.reset();
    changed();
}

void Label::setAttributedText(const std::optional<AttributedString> &text)
{
    m_attributed = text;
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
    dropKeptLayout();
    update();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    dropKeptLayout();
    update();
}

void Label::setNumberOfLines(int lines)
{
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
    dropKeptLayout();
    updateGeometry();
    update();
    emit contentChanged();
}

bool Label::isPlainSingleLine() const { return !m_attributed && m_numberOfLines == 1 && !m_text.contains(QLatin1Char('\n')); }

QTextDocument *Label::layoutForWidth(double width) const
{
    if (m_keptLayout && m_keptLayoutWidth == width && keepsLayout(m_attributed))
        return m_keptLayout.get();
    m_keptLayout = makeDocument(width);
    m_keptLayoutWidth = width;
    return m_keptLayout.get();
}

void Label::dropKeptLayout() { m_keptLayout.reset(); }

std::unique_ptr<QTextDocument> Label::makeDocument(double width) const
{
    auto doc = std::make_unique<QTextDocument>();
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
    if (paragraph.lineSpacing > 0)
        block.setLineHeight(paragraph.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);

    auto charFormat = [&](const TextAttributes &a) {
        QTextCharFormat f;
        f.setFont(a.font.value_or(m_font));
        f.setForeground(a.foregroundColor.value_or(m_textColor));
        return f;
    };
    if (!m_attributed) {
        cursor.insertText(m_text, charFormat({}));
        return doc;
    }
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

QSizeF Label::sizeThatFits(const QSizeF &size) const
{
    const QString t = text();
    if (t.isEmpty())
        return QSizeF(0, 0);
    if (isPlainSingleLine()) {
        const QFontMetricsF fm(m_font);
        const double w = std::ceil(fm.horizontalAdvance(m_text));
        return QSizeF(qMin(w, size.width()), std::ceil(fm.height()));
    }
    const double maxWidth = size.width() > 0 ? size.width() : QWIDGETSIZE_MAX;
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
    QTextDocument *doc = layoutForWidth(width());
    int lines = 0;
    linesHeight(doc, 0, &lines);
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
        QFont font = m_font;
        if (m_adjustsFontSize) {
            // A text wider than the label is drawn smaller until it fits, down to half its size
            // (then it is cut as usual), as the phone's labels that adjust their font do.
            const double needed = QFontMetricsF(font).horizontalAdvance(m_text);
            if (needed > width() && needed > 0) {
                const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
                const double fitted = qMax(size * 0.5, std::floor(size * width() / needed * 10) / 10);
                if (font.pointSizeF() > 0)
                    font.setPointSizeF(fitted);
                else
                    font.setPixelSize(qMax(1, int(fitted)));
            }
        }
        p.setFont(font);
        p.setPen(m_textColor);
        const QFontMetricsF fm(font);
        QString shown = m_text;
        const Qt::TextElideMode elide = elideMode(m_lineBreakMode);
        if (elide != Qt::ElideNone)
            shown = fm.elidedText(m_text, elide, width());
        p.drawText(QRectF(rect()), int(detail::qtAlignment(m_alignment) | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        return;
    }
    QTextDocument *doc = layoutForWidth(width());
    const double height = linesHeight(doc, m_numberOfLines, nullptr);
    const double top = qMax(0.0, (this->height() - height) / 2.0);
    double x = 0;
    if (m_numberOfLines == 1) {
        // One line that is not wrapped: align the whole line inside the bounds.
        const double w = doc->idealWidth();
        const TextAlignment a = m_attributed ? m_attributed->paragraphStyle().alignment.value_or(m_alignment) : m_alignment;
        if (a == TextAlignment::Center)
            x = (width() - w) / 2.0;
        else if (a == TextAlignment::Right)
            x = width() - w;
        x = qMax(0.0, x);
    }
    p.translate(x, top);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, m_textColor);
    ctx.clip = QRectF(-x, 0, width(), qMin(height, double(this->height())));
    p.setClipRect(ctx.clip);
    doc->documentLayout()->draw(&p, ctx);
}

} // namespace platform
