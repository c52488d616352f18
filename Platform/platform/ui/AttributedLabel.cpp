/*
 * Finds faces and links in a text, lays the text out in a QTextDocument, and paints, measures and
 * hit-tests it from that one layout. A Layout runs findFaces, then linksIn, then writes pictures
 * and coloured text through a cursor, noting where each link landed in the document. The label
 * caches one Layout per width and drops it when its text or layout settings change; sizeForText
 * builds a throwaway one, so measuring and drawing take the same path. A press on a link sets the
 * highlight, the tap recognizer reports the link, and an application-wide event filter ends the
 * highlight at release.
 */
#include "AttributedLabel.h"

#include "GestureRecognizer.h"
#include "InlinePictures.h"
#include "Style.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// Guards g_faceProvider, since texts may be laid out on other threads while the app installs a
// provider.
std::mutex g_faceMutex;
AttributedLabel::FaceProvider g_faceProvider;

constexpr int kLinkProperty = QTextFormat::UserProperty + 180;


// Only the remaining modes turn wrapping off for a single line. CharWrap and WordWrap still wrap
// at numberOfLines 1, and the lines past the first are then left out of the height and clipped
// when painting.
QTextOption::WrapMode wrapMode(const AttributedLabelStyle &style)
{
    switch (style.lineBreakMode) {
    case LineBreakMode::CharWrap: return QTextOption::WrapAnywhere;
    case LineBreakMode::WordWrap: return QTextOption::WrapAtWordBoundaryOrAnywhere;
    default: return style.numberOfLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere;
    }
}

// Face tokens: a name of up to 16 characters in square brackets.
const QRegularExpression &faceTokenExpression()
{
    static const QRegularExpression e(QStringLiteral("\\[[^\\[\\]\\s]{1,16}\\]"));
    return e;
}

// A match before overlaps are settled, as the half-open range start to end in the source text.
struct Candidate {
    qsizetype start;
    qsizetype end;
    LinkType type;
};

int digitCount(QStringView s)
{
    return int(std::count_if(s.begin(), s.end(), [](QChar c) { return c.isDigit(); }));
}

// A run of digits is a phone number when it holds 7 to 15 digits and its last group (after a
// space or a dash) has at least 3: "138 0013 8000", "+66 81 234 5678" and "13800138000" are,
// "2024-12-03" is not.
bool looksLikePhoneNumber(QStringView s)
{
    // For "2024-12-03" there are 8 digits, but the last dash is at 7 of 10 characters, so 10 - 7 -
    // 1 = 2 and it is refused. Without any separator lastSep stays -1 and the whole length counts
    // as the last group.
    const int digits = digitCount(s);
    if (digits < 7 || digits > 15)
        return false;
    qsizetype lastSep = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('-'))
            lastSep = i;
    }
    return s.size() - lastSep - 1 >= 3;
}

// Runs the pattern of one kind over the text and returns its matches in text order, without regard
// to other kinds. The patterns are static, so they are built once and shared by later calls. A new
// LinkType needs a case here, or e stays null and is dereferenced.
QList<Candidate> findCandidates(const QString &text, LinkType type)
{
    // An address runs up to white space, a quote, a bracket or one of the listed non-ASCII
    // punctuation marks, so it also ends in text written without spaces.
    static const QRegularExpression url(QStringLiteral(
        "(?:(?:https?|ftp)://|www\\.)[^\\s<>\"'\\[\\]{}\\x{FF0C}\\x{3002}\\x{FF01}\\x{FF1F}\\x{3001}\\x{FF1B}"
        "\\x{FF1A}\\x{FF08}\\x{FF09}\\x{3010}\\x{3011}]+"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression email(QStringLiteral("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,}"));
    // Groups are joined by exactly one space or dash. The lookbehind keeps a match from starting
    // in the middle of a number or just after a plus sign.
    static const QRegularExpression phone(QStringLiteral("(?<![\\d+])\\+?\\d+(?:[ \\-]\\d+)*(?!\\d)"));
    static const QRegularExpression mention(QStringLiteral(
        "@[^\\s@#\\[\\],.!?:;\\x{FF0C}\\x{3002}\\x{FF01}\\x{FF1F}\\x{3001}\\x{FF1A}\\x{FF1B}]+"));
    static const QRegularExpression topic(QStringLiteral("#[^#\\s\\[\\]]+#"));
    const QRegularExpression *e = nullptr;
    switch (type) {
    case LinkType::URL: e = &url; break;
    case LinkType::Email: e = &email; break;
    case LinkType::PhoneNumber: e = &phone; break;
    case LinkType::Mention: e = &mention; break;
    case LinkType::Topic: e = &topic; break;
    }
    QList<Candidate> out;
    for (auto it = e->globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        qsizetype start = m.capturedStart(), end = m.capturedEnd();
        if (type == LinkType::URL) {
            // Closing punctuation after an address belongs to the sentence.
            static const QString trailing = QStringLiteral(".,;:!?)'\"");
            while (end > start && trailing.contains(text[end - 1]))
                --end;
        }
        if (type == LinkType::PhoneNumber && !looksLikePhoneNumber(QStringView(text).mid(start, end - start)))
            continue;
        if (end > start)
            out.append({start, end, type});
    }
    return out;
}

// A known face token and its range in the source text. The picture is kept here so that writing
// the document does not ask the provider again.
struct FaceSpan {
    qsizetype start;
    qsizetype end;
    QString token;
    QImage image;
};

// Tokens for which the provider has no picture are left out, and so stay ordinary text. The search
// for a bracket first spares most of the work for texts that cannot hold a token.
QList<FaceSpan> findFaces(const QString &text)
{
    QList<FaceSpan> out;
    if (!text.contains(QLatin1Char('[')))
        return out;
    for (auto it = faceTokenExpression().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString token = m.captured();
        const QImage image = AttributedLabel::faceForToken(token);
        if (!image.isNull())
            out.append({m.capturedStart(), m.capturedEnd(), token, image});
    }
    return out;
}

// The ranges are half-open, so 0 to 5 and 5 to 8 touch without overlapping.
bool overlaps(qsizetype s1, qsizetype e1, qsizetype s2, qsizetype e2) { return s1 < e2 && s2 < e1; }

QList<TextLink> linksIn(const QString &text, const AttributedLabelStyle &style, const QList<FaceSpan> &faces)
{
    QList<TextLink> accepted;
    if (style.linkTypes == 0 || text.isEmpty())
        return accepted;
    // Earlier kinds win where links overlap: an address is not also a mention.
    for (int t = 0; t <= int(LinkType::Topic); ++t) {
        const auto type = LinkType(t);
        if (!style.detects(type))
            continue;
        for (const Candidate &c : findCandidates(text, type)) {
            const bool clash =
                std::any_of(accepted.begin(), accepted.end(),
                            [&](const TextLink &l) { return overlaps(c.start, c.end, l.location, l.location + l.length); }) ||
                std::any_of(faces.begin(), faces.end(),
                            [&](const FaceSpan &f) { return overlaps(c.start, c.end, f.start, f.end); });
            if (!clash)
                accepted.append(TextLink{c.start, c.end - c.start, text.mid(c.start, c.end - c.start), type});
        }
    }
    // Links were gathered kind by kind; Layout walks them with an index that only moves forward,
    // so they must be in text order.
    std::sort(accepted.begin(), accepted.end(), [](const TextLink &a, const TextLink &b) { return a.location < b.location; });
    return accepted;
}

// Where a highlight is kept while the finger is down: it ends with the touch, wherever the
// release goes (a scrolling parent may take it).
class TouchEndWatcher : public QObject {
public:
    // Create it with new and keep no pointer: it watches the whole application and deletes itself
    // at the first mouse release.
    explicit TouchEndWatcher(std::function<void()> ended) : m_ended(std::move(ended)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            // The queued call holds its own copy, because the watcher may be gone by the time it
            // runs.
            auto ended = m_ended;
            deleteLater();
            // One release can pass the filter several times on its way through windows and parent
            // widgets; removing the filter at once makes the callback run a single time.
            qApp->removeEventFilter(this);
            // Later in this turn of the loop, after the tap (if any) has been reported.
            QMetaObject::invokeMethod(qApp, [ended] { ended(); }, Qt::QueuedConnection);
        }
        // The release is only observed, and goes on to its receiver.
        return false;
    }

private:
    std::function<void()> m_ended;
};

} // namespace

AttributedLabelStyle::AttributedLabelStyle()
    : font(systemFont(17)), textColor(SystemColor::label()), linkColor(QColor(0x1E, 0x6F, 0xD9)),
      activeLinkBackgroundColor(QColor(0, 0, 0, 40))
{
}

// One text laid out at one width with one style.
class AttributedLabel::Layout {
public:
    // Does the whole layout up front: finds faces and links, writes the document, then measures
    // it. A width of 0 sets no text width, so lines break only where the text itself breaks.
    Layout(const QString &text, const AttributedLabelStyle &style, double width) : width(width)
    {
        // Faces come first because linksIn must know which ranges they occupy.
        faces = findFaces(text);
        links = linksIn(text, style, faces);
        // Without the default margin, document coordinates start at the text itself and the
        // measured size has no padding.
        doc.setDocumentMargin(0);
        doc.setDefaultFont(style.font);
        QTextOption option;
        option.setWrapMode(wrapMode(style));
        option.setAlignment(detail::qtAlignment(style.textAlignment));
        doc.setDefaultTextOption(option);
        if (width > 0)
            doc.setTextWidth(width);

        QTextCursor cursor(&doc);
        QTextBlockFormat block;
        block.setAlignment(detail::qtAlignment(style.textAlignment));
        if (style.lineSpacing > 0)
            block.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(block);

        QTextCharFormat plain;
        plain.setFont(style.font);
        plain.setForeground(style.textColor);
        const QFontMetricsF fm(style.font);
        // A face fills the line from its top to its bottom, less the offset.
        const double side = std::round(fm.height());
        // With a line height of 19.6, a descent of 4 and an offset of 2 this gives a side of 20
        // and a top value of -4 - 2 = -6.
        const QRectF faceBounds(0, -fm.descent() - style.emojiTopOffset, side, side);

        // pos counts characters of the source text, while the cursor counts document positions.
        // The two drift apart after a face, where a whole token is replaced by a picture and a
        // zero-width space.
        qsizetype pos = 0;
        int faceIndex = 0, linkIndex = 0;
        auto emitText = [&](qsizetype from, qsizetype to) {
            while (from < to) {
                // Skip past links that end before this stretch.
                while (linkIndex < links.size() && links[linkIndex].location + links[linkIndex].length <= from)
                    ++linkIndex;
                if (linkIndex < links.size() && links[linkIndex].location <= from) {
                    const TextLink &l = links[linkIndex];
                    // linksIn drops links that overlap a face, so a link lies within one stretch
                    // and is written in one piece.
                    const qsizetype end = qMin(to, l.location + l.length);
                    QTextCharFormat f = plain;
                    f.setForeground(style.linkColor);
                    f.setProperty(kLinkProperty, linkIndex);
                    // The range is taken from the cursor before and after the insertion, because
                    // source positions cannot be used to find the link in the document.
                    const int docStart = cursor.position();
                    cursor.insertText(text.mid(from, end - from), f);
                    if (linkDocRanges.size() <= linkIndex)
                        linkDocRanges.resize(linkIndex + 1, {-1, -1});
                    if (linkDocRanges[linkIndex].first < 0)
                        linkDocRanges[linkIndex].first = docStart;
                    linkDocRanges[linkIndex].second = cursor.position();
                    from = end;
                    continue;
                }
                const qsizetype end =
                    linkIndex < links.size() ? qMin(to, links[linkIndex].location) : to;
                cursor.insertText(text.mid(from, end - from), plain);
                from = end;
            }
        };
        for (; faceIndex < faces.size(); ++faceIndex) {
            const FaceSpan &f = faces[faceIndex];
            emitText(pos, f.start);
            inlinepictures::insert(cursor, f.image, faceBounds, plain, f.token);
            // A zero-width space in the text's font keeps the line as tall as a line of text,
            // also when it holds only faces.
            cursor.insertText(QString(QChar(0x200B)), plain);
            // Continuing after the token keeps its bracketed name out of the document text.
            pos = f.end;
        }
        emitText(pos, text.size());
        linkDocRanges.resize(links.size(), {-1, -1});

        doc.documentLayout(); // lays the document out
        maxLines = style.numberOfLines;
        int lines = 0;
        double bottom = 0;
        // Counts all lines, but lets only the permitted ones move the bottom. Five lines of 20
        // with a limit of 2 give a bottom of 40 and a lineCount of 2; the other three remain in
        // the document and are clipped by paintEvent.
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            QTextLayout *tl = b.layout();
            if (!tl)
                continue;
            const QRectF blockRect = doc.documentLayout()->blockBoundingRect(b);
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                ++lines;
                if (maxLines <= 0 || lines <= maxLines)
                    bottom = blockRect.top() + line.y() + line.height();
            }
        }
        lineCount = maxLines > 0 ? qMin(lines, maxLines) : lines;
        // An empty document still has one block with a line height, so empty text is set to zero
        // explicitly.
        usedHeight = text.isEmpty() ? 0 : bottom;
        idealWidth = text.isEmpty() ? 0 : doc.idealWidth();
    }

    // Rounds up so that a label given this size does not lose a fraction and wrap once more. An
    // ideal width of 100.3 gives 101, or 80 when maxWidth is 80.
    QSizeF size(double maxWidth) const
    {
        if (usedHeight <= 0)
            return QSizeF(0, 0);
        double w = std::ceil(idealWidth);
        if (maxWidth > 0)
            w = qMin(w, maxWidth);
        return QSizeF(w, std::ceil(usedHeight));
    }

    // The link at a document position, if any.
    int linkAtPosition(int pos) const
    {
        for (int i = 0; i < linkDocRanges.size(); ++i) {
            if (pos >= linkDocRanges[i].first && pos < linkDocRanges[i].second)
                return i;
        }
        return -1;
    }

    // The rectangles the link covers, one per line, in document coordinates.
    QList<QRectF> linkRects(int index) const
    {
        // An index outside the list, such as the -1 of a failed lookup, gives no rectangles.
        QList<QRectF> out;
        if (index < 0 || index >= linkDocRanges.size())
            return out;
        const int from = linkDocRanges[index].first, to = linkDocRanges[index].second;
        for (QTextBlock b = doc.findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
            QTextLayout *tl = b.layout();
            const QRectF blockRect = doc.documentLayout()->blockBoundingRect(b);
            for (int i = 0; tl && i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                const int lineStart = b.position() + line.textStart();
                const int lineEnd = lineStart + line.textLength();
                const int s = qMax(from, lineStart), e = qMin(to, lineEnd);
                if (s >= e)
                    continue;
                // cursorToX takes positions relative to the block. In right-to-left text the end
                // can lie left of the start, which is why the smaller x and the absolute
                // difference are used below.
                const double x1 = line.cursorToX(s - b.position()), x2 = line.cursorToX(e - b.position());
                out.append(QRectF(blockRect.left() + qMin(x1, x2), blockRect.top() + line.y(), std::abs(x2 - x1),
                                  line.height()));
            }
        }
        return out;
    }

    // The width this layout was made for, compared by layout() to decide whether it can be reused;
    // 0 means no limit.
    double width;
    QTextDocument doc;
    QList<FaceSpan> faces;
    QList<TextLink> links;
    // Runs parallel to links: entry i is the half-open range of document positions of links[i],
    // whose own location counts source characters.
    QList<QPair<int, int>> linkDocRanges;
    int maxLines = 0;
    int lineCount = 0;
    // Height down to the last permitted line. It drives the measured size, the vertical centring
    // and the clip.
    double usedHeight = 0;
    double idealWidth = 0;
};

// Labels already laid out keep their pictures until their text, style or width changes, since
// nothing here drops their cached layout.
void AttributedLabel::setFaceProvider(FaceProvider provider)
{
    std::lock_guard lock(g_faceMutex);
    g_faceProvider = std::move(provider);
}

QImage AttributedLabel::faceForToken(const QString &token)
{
    // The provider is copied under the lock and called outside it, so a slow provider blocks no
    // other thread and one that calls back into these functions does not deadlock.
    FaceProvider provider;
    {
        std::lock_guard lock(g_faceMutex);
        provider = g_faceProvider;
    }
    return provider ? provider(token) : QImage();
}

AttributedLabel::AttributedLabel(QWidget *parent) : View(parent)
{
    m_tap = new TapGestureRecognizer([this](GestureRecognizer *g) {
        const std::optional<TextLink> link = linkAtPoint(g->locationInView(this));
        setHighlight(std::nullopt);
        if (!link)
            return;
        // The delegate may delete the label; the guard then skips the signal. The link is a local
        // copy and outlives the label here.
        QPointer<AttributedLabel> self(this);
        if (m_delegate)
            m_delegate->attributedLabelDidSelectLink(this, link->text, link->type);
        if (self)
            emit linkTapped(link->text, link->type);
    });
    // Only touches on a link are the label's; the rest go to the views below.
    class OnLinks : public GestureRecognizerDelegate {
    public:
        explicit OnLinks(AttributedLabel *label) : m_label(label) {}
        bool gestureRecognizerShouldBegin(GestureRecognizer *g) override
        {
            return m_label->linkAtPoint(g->locationInView(m_label)).has_value();
        }

    private:
        AttributedLabel *m_label;
    };
    auto *onLinks = new OnLinks(this);
    m_tap->setDelegate(onLinks);
    // Ties the delegate's life to the recognizer that uses it.
    connect(m_tap, &QObject::destroyed, [onLinks] { delete onLinks; });
    addGestureRecognizer(this, m_tap);
}

AttributedLabel::~AttributedLabel() = default;

void AttributedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The highlighted link describes a place in the old text, so it cannot outlast it.
    setHighlight(std::nullopt);
    changed();
}

void AttributedLabel::setStyle(const AttributedLabelStyle &style)
{
    m_style = style;
    changed();
}

void AttributedLabel::setFont(const QFont &font)
{
    m_style.font = font;
    changed();
}

void AttributedLabel::setTextColor(const QColor &color)
{
    m_style.textColor = color;
    // The text and link colours are written into the document's character formats, so a new colour
    // needs a new layout and not just a repaint.
    changed(true);
}

void AttributedLabel::setLinkColor(const QColor &color)
{
    m_style.linkColor = color;
    changed(true);
}

void AttributedLabel::setActiveLinkBackgroundColor(const QColor &color)
{
    m_style.activeLinkBackgroundColor = color;
    // This colour is read from the style at paint time, so the cached layout stays valid.
    update();
}

void AttributedLabel::setLinkHighlightInsets(const EdgeInsets &insets)
{
    m_style.linkHighlightInsets = insets;
    // The insets are applied to link rectangles when painting and hit-testing, outside the layout.
    // A change therefore also moves the area that reacts to touches.
    update();
}

void AttributedLabel::setEmojiTopOffset(double offset)
{
    m_style.emojiTopOffset = offset;
    changed();
}

void AttributedLabel::setNumberOfLines(int lines)
{
    // Negative values become 0, which means no limit.
    m_style.numberOfLines = qMax(0, lines);
    changed();
}

void AttributedLabel::setLineBreakMode(LineBreakMode mode)
{
    m_style.lineBreakMode = mode;
    changed();
}

void AttributedLabel::setLineSpacing(double spacing)
{
    m_style.lineSpacing = qMax(0.0, spacing);
    changed();
}

void AttributedLabel::setTextAlignment(TextAlignment alignment)
{
    m_style.textAlignment = alignment;
    changed();
}

void AttributedLabel::setLinkDetectionEnabled(LinkType type, bool enabled)
{
    m_style.setDetects(type, enabled);
    changed();
}

// Drops the layout without building a new one; the next call that needs it does so through
// layout(). Several setters in a row thus cost one layout.
void AttributedLabel::changed(bool relayout)
{
    if (relayout)
        m_layout.reset();
    updateGeometry();
    update();
}

// Returns the cached layout, rebuilt if it was dropped or the label's width has changed. The
// reference is valid only until the next such rebuild or a call to changed().
const AttributedLabel::Layout &AttributedLabel::layout() const
{
    const double w = width() > 0 ? width() : 0;
    if (!m_layout || m_layout->width != w)
        m_layout = std::make_unique<Layout>(m_text, m_style, w);
    return *m_layout;
}

QList<TextLink> AttributedLabel::links() const { return layout().links; }

QList<QPair<qsizetype, QString>> AttributedLabel::faces() const
{
    QList<QPair<qsizetype, QString>> out;
    for (const FaceSpan &f : layout().faces)
        out.append({f.start, f.token});
    return out;
}

QPointF AttributedLabel::textOrigin(const Layout &l) const
{
    // Vertically centred, as the phone's labels draw.
    return QPointF(0, qMax(0.0, (height() - l.usedHeight) / 2.0));
}

std::optional<TextLink> AttributedLabel::linkAtPoint(const QPointF &point) const
{
    if (m_text.isEmpty())
        return std::nullopt;
    const Layout &l = layout();
    if (l.links.isEmpty())
        return std::nullopt;
    // Link rectangles are in document coordinates, so the point is moved by the same origin that
    // paintEvent draws at.
    const QPointF p = point - textOrigin(l);
    for (int i = 0; i < l.links.size(); ++i) {
        for (const QRectF &r : l.linkRects(i)) {
            // The plain rectangle is tested too, so insets that shrink the highlight do not shrink
            // the touch area. Where the grown areas of two links meet, the earlier link wins.
            if (m_style.linkHighlightInsets.inset(r).contains(p) || r.contains(p))
                return l.links[i];
        }
    }
    return std::nullopt;
}

std::optional<TextLink> AttributedLabel::highlightedLink() const { return m_highlight; }

// Empty text is answered here, because its layout would still count the one line of an empty
// document.
int AttributedLabel::lineCount() const { return m_text.isEmpty() ? 0 : layout().lineCount; }

void AttributedLabel::setHighlight(std::optional<TextLink> link)
{
    if (link == m_highlight)
        return;
    m_highlight = std::move(link);
    update();
}

// A width of 0 or less, or one at Qt's widget maximum, counts as unlimited. The height offered is
// ignored.
QSizeF AttributedLabel::sizeThatFits(const QSizeF &size) const
{
    return sizeForText(m_text, m_style, size.width() > 0 && size.width() < QWIDGETSIZE_MAX ? size.width() : 0);
}

// Touches no label and no cached layout; the face provider is the only shared state and is read
// under its lock.
QSizeF AttributedLabel::sizeForText(const QString &text, const AttributedLabelStyle &style, double maxWidth)
{
    if (text.isEmpty())
        return QSizeF(0, 0);
    return Layout(text, style, maxWidth > 0 ? maxWidth : 0).size(maxWidth);
}

QList<TextLink> AttributedLabel::detectLinks(const QString &text, const AttributedLabelStyle &style)
{
    return linksIn(text, style, findFaces(text));
}

// Measures without a width limit, so the hint is the width of the longest unwrapped line;
// heightForWidth then gives the height for narrower widths.
QSize AttributedLabel::sizeHint() const
{
    const QSizeF s = sizeThatFits(QSizeF(0, 0));
    return QSize(qCeil(s.width()), qCeil(s.height()));
}

int AttributedLabel::heightForWidth(int width) const { return qCeil(sizeThatFits(QSizeF(width, 0)).height()); }

void AttributedLabel::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    if (m_text.isEmpty())
        return;
    const Layout &l = layout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(textOrigin(l));
    if (m_highlight) {
        // The highlight is looked up by value. If the current layout no longer holds that link the
        // index is -1 and the path stays empty.
        const int index = int(l.links.indexOf(*m_highlight));
        QPainterPath path;
        for (const QRectF &r : l.linkRects(index))
            path.addRoundedRect(m_style.linkHighlightInsets.inset(r), 3, 3);
        p.fillPath(path, m_style.activeLinkBackgroundColor);
    }
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, m_style.textColor);
    // Cuts off the lines beyond numberOfLines, which the document still holds. The clip is set
    // after the highlight is filled, so the highlight may reach past the text by its insets.
    ctx.clip = QRectF(0, 0, width(), l.usedHeight);
    p.setClipRect(ctx.clip);
    l.doc.documentLayout()->draw(&p, ctx);
}

void AttributedLabel::mousePressEvent(QMouseEvent *event)
{
    const std::optional<TextLink> link = linkAtPoint(event->position());
    if (!link) {
        // An ignored press is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    setHighlight(link);
    QPointer<AttributedLabel> self(this);
    // The watcher can outlive the label, so it holds a guarded pointer.
    new TouchEndWatcher([self] {
        if (self)
            self->setHighlight(std::nullopt);
    });
    event->accept();
}

void AttributedLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A set highlight means the press was on a link. The watcher clears it only in a queued call,
    // so it is still set here unless the tap handler has already cleared it.
    if (!m_highlight)
        event->ignore();
}

} // namespace platform
