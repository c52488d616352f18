/*
 * Exercises a label that turns parts of its text into links and small face pictures, from
 * detection through measuring to drawing and touch. Sizes are asked for through static calls with
 * a style and compared with what a real label measures and lays out. Drawing is judged by pixels:
 * the label is painted onto a transparent picture, where the tests count drawn pixels or look for
 * telling colours. Face pictures come from one provider set on the class, so a test that needs
 * faces keeps a Faces object in scope while it measures or draws.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/AttributedLabel.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QPainter>

using namespace platform;

namespace {

// A single flat colour lets a test recognise the face from one pixel, even after the picture has
// been scaled to the line.
QImage faceImage(const QColor &color)
{
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Knows two faces, as the app's face list would.
struct Faces {
    Faces()
    {
        // The provider is static, so it serves labels created before or after this object. A null
        // QImage is the answer for a token that is not a face, and the label then keeps it as
        // text.
        AttributedLabel::setFaceProvider([](const QString &token) {
            if (token == "[微笑]")
                return faceImage(QColor(255, 0, 0));
            if (token == "[OK]")
                return faceImage(QColor(0, 0, 255));
            return QImage();
        });
    }
    // Taking the provider away again keeps these faces from reaching the tests that follow.
    ~Faces() { AttributedLabel::setFaceProvider({}); }
};

struct Tapped : AttributedLabelDelegate {
    QList<QPair<QString, LinkType>> links;
    void attributedLabelDidSelectLink(AttributedLabel *, const QString &link, LinkType type) override
    {
        links.append({link, type});
    }
};

// Pixels drawn (not clear) in a row range of a picture.
int inkInRows(const QImage &image, int fromRow, int toRow)
{
    // The range is clamped because callers compute it: a measured height of 19 less a line height
    // of 20 would start at row -1.
    int ink = 0;
    for (int y = qMax(0, fromRow); y < qMin(image.height(), toRow); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return ink;
}

QImage renderLabel(QWidget *w)
{
    // Starting transparent and leaving out DrawWindowBackground means that only what the widgets
    // paint themselves has alpha, which is what inkInRows counts.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(AttributedLabel, FindsLinksOfEachKindWithoutOverlaps)
{
    struct Case {
        QString text;
        QList<QPair<QString, LinkType>> links;
    };
    // Several rows fix where a link ends or why none is found: the full stop after "b=1" and the
    // full-width comma after the host stay outside, the number ends before the extension "2", and
    // neither a date nor a five-digit number is a phone number.
    const QList<Case> cases = {
        {"看 https://lumora.example/a?b=1. 好", {{"https://lumora.example/a?b=1", LinkType::URL}}},
        {"www.lumora.example，谢谢", {{"www.lumora.example", LinkType::URL}}},
        {"写信到 help@lumora.example 吧", {{"help@lumora.example", LinkType::Email}}},
        {"电话 138 0013 8000 转 2", {{"138 0013 8000", LinkType::PhoneNumber}}},
        {"+66 81 234 5678", {{"+66 81 234 5678", LinkType::PhoneNumber}}},
        {"13800138000", {{"13800138000", LinkType::PhoneNumber}}},
        {"010-1234-5678", {{"010-1234-5678", LinkType::PhoneNumber}}},
        {"日期 2024-12-03 和 12345", {}},
        {"@张三 你好 #翻译#", {{"@张三", LinkType::Mention}, {"#翻译#", LinkType::Topic}}},
        // An address is not also a mention; a link inside an address is not a second link.
        {"a.b@c.example", {{"a.b@c.example", LinkType::Email}}},
        {"https://x.example/@me/#tag#", {{"https://x.example/@me/#tag#", LinkType::URL}}},
        {"[微笑]https://x.example", {{"https://x.example", LinkType::URL}}},
    };
    Faces faces;
    const AttributedLabelStyle style;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QList<QPair<QString, LinkType>> found;
        for (const TextLink &l : AttributedLabel::detectLinks(c.text, style)) {
            // Location and length must index the original text. In the last row the link starts at
            // 4, just after the four characters of the face token.
            EXPECT_EQ(c.text.mid(l.location, l.length), l.text);
            found.append({l.text, l.type});
        }
        // The lists are compared in order, so links have to come back in the order of the text.
        EXPECT_EQ(found, c.links);
    }
}

TEST(AttributedLabel, EachKindOfLinkCanBeSwitchedOff)
{
    const QString text = "https://a.example a@b.example 138 0013 8000 @李四 #话题#";
    // The loop casts 0 to 4 to LinkType and so relies on the five kinds having those values. A new
    // kind needs a higher bound here and a sample in the text.
    for (int kind = 0; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        AttributedLabel label;
        label.setText(text);
        EXPECT_EQ(label.links().size(), 5);
        // The text is already set at this point, so links() has to reflect the switch without
        // another setText.
        label.setLinkDetectionEnabled(LinkType(kind), false);
        const QList<TextLink> links = label.links();
        for (const TextLink &l : links) {
            EXPECT_NE(l.type, LinkType(kind));
        }
        // Without e-mail detection the address's "@b" reads as a mention.
        EXPECT_EQ(links.size(), LinkType(kind) == LinkType::Email ? 5 : 4);
    }
}

TEST(AttributedLabel, OnlyFacesTheProviderKnowsBecomePictures)
{
    Faces faces;
    AttributedLabel label;
    label.setText("好[微笑][不认识][OK] [ 微笑]");
    const auto found = label.faces();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0], (QPair<qsizetype, QString>{1, "[微笑]"}));
    // Offsets count characters of the original text, unknown tokens included: one character, then
    // four for the first face and five for the unknown name put "[OK]" at 10. The last bracket has
    // a space inside and so does not match a token.
    EXPECT_EQ(found[1], (QPair<qsizetype, QString>{10, "[OK]"}));

    // A face takes the room of one picture as tall as the line, not of its name.
    const AttributedLabelStyle style;
    const QSizeF withFace = AttributedLabel::sizeForText("[微笑]", style, 0);
    const QSizeF asText = AttributedLabel::sizeForText("[不认识]", style, 0);
    EXPECT_LT(withFace.width(), asText.width());
    EXPECT_EQ(withFace.height(), asText.height());
    // The 60 by 60 picture is scaled to a square whose side is the rounded font height; the
    // tolerance of one point allows for rounding.
    EXPECT_NEAR(withFace.width(), std::round(QFontMetricsF(style.font).height()), 1.0);

    // A face is drawn in its own picture's colour.
    label.setText("[微笑]");
    label.resize(label.sizeThatFits({200, 0}).toSize());
    const QImage drawn = renderLabel(&label);
    EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(255, 0, 0));
}

TEST(AttributedLabel, TheMeasureIsTheSizeItDrawsIn)
{
    Faces faces;
    // The samples cover a single character, mixed content that has to wrap, hard breaks with an
    // empty line between them, and a run of faces with no ordinary characters to break at.
    const QStringList texts = {
        "短",
        "一段很长的中文聊天内容，里面有表情[微笑]和链接 https://lumora.example/path 还有电话 138 0013 8000，应当折成好几行。",
        "Line one\nline two[OK]\n\nafter an empty line",
        "[微笑][微笑][微笑][微笑][微笑][微笑][微笑][微笑][微笑][微笑][微笑][微笑][微笑]",
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        AttributedLabel label;
        label.setFont(systemFont(16));
        label.setText(text);
        const QSizeF measured = label.sizeThatFits({222, 0});
        EXPECT_LE(measured.width(), 222);
        EXPECT_EQ(AttributedLabel::sizeForText(text, label.style(), 222), measured);
        // The line count at the full 222 points, with height to spare, is the reference for the
        // tighter layout below.
        const int linesAtMaxWidth = [&] {
            label.resize(222, 500);
            return label.lineCount();
        }();
        // Laid out in exactly the measured box it keeps its lines and draws inside the box,
        // down to its last line.
        label.resize(measured.toSize());
        // toSize() rounds to the nearest integer, so a measured width of 100.4 becomes 100. If the
        // measure were fractional and tight, the last word could then wrap and add a line.
        EXPECT_EQ(label.lineCount(), linesAtMaxWidth);
        EXPECT_EQ(label.sizeThatFits({measured.width(), 0}), measured);
        QWidget frame;
        frame.resize(measured.toSize() + QSize(0, 40));
        label.setParent(&frame);
        label.move(0, 0);
        const QImage drawn = renderLabel(&frame);
        // The label must leave the frame before the scope ends. The frame is declared later and so
        // destroyed first, and it would delete its child, which lives on the stack.
        label.setParent(nullptr);
        const int lineHeight = qCeil(QFontMetricsF(label.font()).height());
        // The strip is the bottom line of the box: with a height of 60 and a line height of 19 it
        // covers rows 41 to 59. An ink count of zero there would mean that the measure is too tall
        // or the last line is lost.
        EXPECT_GT(inkInRows(drawn, int(measured.height()) - lineHeight, int(measured.height())), 0);
        EXPECT_EQ(inkInRows(drawn, int(measured.height()) + 1, drawn.height()), 0);
    }
}

TEST(AttributedLabel, LineLimitAndSpacingChangeTheMeasure)
{
    AttributedLabelStyle style;
    const QString text = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    const QSizeF all = AttributedLabel::sizeForText(text, style, 100);
    style.numberOfLines = 2;
    const QSizeF two = AttributedLabel::sizeForText(text, style, 100);
    EXPECT_LT(two.height(), all.height());
    // Zero lifts the limit again, so that the taller result can only come from the spacing.
    style.numberOfLines = 0;
    style.lineSpacing = 6;
    const QSizeF spaced = AttributedLabel::sizeForText(text, style, 100);
    EXPECT_GT(spaced.height(), all.height());
    // The emoji offset moves faces but not lines.
    Faces faces;
    // A fresh style keeps the spacing set above out of this comparison.
    AttributedLabelStyle offset;
    offset.emojiTopOffset = 4;
    EXPECT_EQ(AttributedLabel::sizeForText("a[微笑]", offset, 0),
              AttributedLabel::sizeForText("a[微笑]", AttributedLabelStyle(), 0));
}

TEST(AttributedLabel, TappingALinkReportsItAndOtherTapsGoToTheViewBelow)
{
    View bubble;
    bubble.resize(300, 120);
    int bubbleTaps = 0;
    addGestureRecognizer(&bubble, new TapGestureRecognizer([&](GestureRecognizer *) { ++bubbleTaps; }));
    auto *label = new AttributedLabel(&bubble);
    label->setFont(systemFont(16));
    label->setText("电话 138 0013 8000 或者看 www.lumora.example");
    label->setFrame(QRectF(QPointF(10, 10), label->sizeThatFits({280, 0})));
    label->setLinkColor(QColor(0, 128, 0));
    Tapped tapped;
    label->setDelegate(&tapped);
    QList<QPair<QString, LinkType>> signalled;
    QObject::connect(label, &AttributedLabel::linkTapped,
                     [&](const QString &l, LinkType t) { signalled.append({l, t}); });
    bubble.show();

    const QList<TextLink> links = label->links();
    // Both the order and the number matter: links[0] is the phone number and links[1] the web
    // address in the taps below.
    ASSERT_EQ(links.size(), 2);
    // Find a point on each link by probing the label.
    auto pointOn = [&](const TextLink &link) {
        // Probing finds a spot without knowing the font's metrics or where the text wraps. The
        // result (-1, -1) means that no point hit the link, which the check on x after the first
        // call catches.
        for (int y = 0; y < label->height(); y += 2)
            for (int x = 0; x < label->width(); x += 2)
                if (label->linkAtPoint(QPointF(x, y)) == link)
                    return QPointF(x, y);
        return QPointF(-1, -1);
    };
    const QPointF onPhone = pointOn(links[0]);
    ASSERT_GE(onPhone.x(), 0);

    testsupport::press(label, onPhone);
    // The highlight belongs to the time between press and release, so it has to be read before the
    // finger lifts.
    EXPECT_EQ(label->highlightedLink(), links[0]);
    testsupport::release(label, onPhone);
    testsupport::drainEvents();
    EXPECT_EQ(label->highlightedLink(), std::nullopt);
    EXPECT_EQ(tapped.links, (QList<QPair<QString, LinkType>>{{"138 0013 8000", LinkType::PhoneNumber}}));
    // The delegate and the signal must report the same tap, once each, and the bubble's recognizer
    // must not count it as well.
    EXPECT_EQ(signalled, tapped.links);
    EXPECT_EQ(bubbleTaps, 0);

    testsupport::tap(label, pointOn(links[1]));
    EXPECT_EQ(tapped.links.last(), (QPair<QString, LinkType>{"www.lumora.example", LinkType::URL}));

    // The first word is plain text: the tap belongs to the bubble.
    ASSERT_FALSE(label->linkAtPoint(QPointF(4, 8)).has_value());
    testsupport::tap(label, QPointF(4, 8));
    EXPECT_EQ(bubbleTaps, 1);
    EXPECT_EQ(tapped.links.size(), 2);

    // A finger that slides off and lifts elsewhere clears the highlight and reports nothing.
    testsupport::press(label, onPhone);
    testsupport::moveTouch(label, onPhone + QPointF(0, 80));
    testsupport::release(label, onPhone + QPointF(0, 80));
    testsupport::drainEvents();
    EXPECT_EQ(label->highlightedLink(), std::nullopt);
    // Still the two link taps from above, so the abandoned touch added nothing.
    EXPECT_EQ(tapped.links.size(), 2);
}

TEST(AttributedLabel, LinksAreDrawnInTheLinkColourAndTheHighlightFollowsItsInsets)
{
    AttributedLabel label;
    label.setFont(systemFont(20));
    label.setTextColor(Qt::black);
    label.setLinkColor(QColor(0, 160, 0));
    // Magenta is used neither by the text nor by the link, so an exact match can only be the
    // highlight.
    label.setActiveLinkBackgroundColor(QColor(255, 0, 255));
    // Negative insets grow the highlight beyond the link instead of shrinking it.
    label.setLinkHighlightInsets(EdgeInsets{-4, -4, -4, -4});
    label.setText("abc www.x.example");
    // The 20 extra points leave room above the line for the enlarged highlight to show.
    label.resize(label.sizeThatFits({400, 0}).toSize() + QSize(0, 20));
    auto count = [](const QImage &image, auto pred) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += pred(QColor(image.pixel(x, y))) ? 1 : 0;
        return n;
    };
    const QImage plain = renderLabel(&label);
    // Black text and untouched pixels have no green, so only link glyphs pass. The loose bounds
    // also admit softened edges.
    EXPECT_GT(count(plain, [](QColor c) { return c.green() > 100 && c.red() < 60 && c.blue() < 60; }), 0);
    EXPECT_EQ(count(plain, [](QColor c) { return c == QColor(255, 0, 255); }), 0);
    const TextLink link = label.links().first();
    QPointF on;
    // The address ends the text, so the scan starts at the right edge and stops at the first hit,
    // when the point is no longer null.
    for (int x = label.width() - 1; x > 0 && on.isNull(); --x)
        if (label.linkAtPoint(QPointF(x, label.height() / 2.0)))
            on = QPointF(x, label.height() / 2.0);
    testsupport::press(&label, on);
    const QImage pressed = renderLabel(&label);
    EXPECT_GT(count(pressed, [](QColor c) { return c == QColor(255, 0, 255); }), 0);
    // The highlight reaches 4 points above the link's line.
    const int lineTop = (label.height() - qCeil(QFontMetricsF(label.font()).height())) / 2;
    bool above = false;
    // With a line height of 24 the label is 44 high and the line starts at 10. Row 8 is then above
    // the line but within the 4 points the highlight adds, which reach up to row 6.
    for (int x = 0; x < pressed.width(); ++x)
        above = above || QColor(pressed.pixel(x, lineTop - 2)) == QColor(255, 0, 255);
    EXPECT_TRUE(above);
    testsupport::release(&label, on);
    testsupport::drainEvents();
    EXPECT_EQ(link.type, LinkType::URL);
}
