// Attributed strings with attachments, keyed archives, the pasteboard, view snapshots and
// property lists.
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Device.h>
#include <platform/KeyedArchiver.h>
#include <platform/Pasteboard.h>
#include <platform/PropertyList.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Label.h>
#include <platform/ui/Snapshot.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPainter>

using namespace platform;

namespace {

// Exercises attributed strings, keyed archives, the pasteboard, snapshots and property lists by
// building small inputs and checking what comes back. The helper here makes solid-colour images to
// serve as attachment pictures, and the attachment subclass below serves both the layout test and
// the archive round trip. That round trip needs the subclass's factory registered before anything
// is decoded. The pasteboard and the current device are shared objects, so the pasteboard test
// compares against a count it reads first, and the snapshot test sets the scale it relies on.
QImage dot(const QColor &color, int side = 4)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// An attachment whose bounds follow the line, with a field of its own in the archive.
class LineAttachment : public TextAttachment {
public:
    QString name;
    QRectF attachmentBoundsForTextContainer(const QRectF &line, const QPointF &, qsizetype) override
    {
        return QRectF(0, -line.height() / 2, line.height(), line.height());
    }
    QString archiveClassName() const override { return "LineAttachment"; }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        // The base writes its own fields first. Both classes write to the same coder, so a key
        // added here must differ from the base's.
        TextAttachment::encodeWithCoder(coder);
        coder.encodeString(name, "name");
    }
    void initWithCoder(const KeyedUnarchiver &coder) override
    {
        // Mirrors the encoding: without the base call the image and bounds would be lost on the
        // way back.
        TextAttachment::initWithCoder(coder);
        name = coder.decodeStringForKey("name");
    }
};

} // namespace

TEST(AttributedString, EditsCountAnAttachmentAsOneCharacter)
{
    auto pin = std::make_shared<TextAttachment>(dot(Qt::red), QRectF(0, -2, 10, 10));
    AttributedString s("ab", TextAttributes{std::nullopt, QColor(Qt::red), std::nullopt});
    // The plain "cd" does not take on the red of "ab", so the two stay separate runs: "ab", "cd",
    // the attachment and "ef" make the four counted below.
    s.append("cd");
    s.appendAttachment(pin);
    s.append("ef");
    // U+FFFC, the object replacement character, holds the attachment's place in the string, so the
    // length is 2 + 2 + 1 + 2 = 7.
    EXPECT_EQ(s.string(), QString("abcd") + QChar(0xFFFC) + "ef");
    EXPECT_EQ(s.length(), 7);
    ASSERT_EQ(s.runs().size(), 4);

    AttributedString inserted = s;
    // The attachment sits at index 4, so inserting at 5 lands right behind it and leaves it as run
    // 2.
    inserted.insert(AttributedString("XY"), 5);
    EXPECT_EQ(inserted.string(), QString("abcd") + QChar(0xFFFC) + "XYef");
    EXPECT_EQ(inserted.runs()[2].attachment, pin); // shared, not copied

    AttributedString replaced = s;
    // Replaces only the "d" at index 3, which puts two attachment characters side by side.
    replaced.replaceCharactersInRange(3, 1, AttributedString::attributedStringWithAttachment(pin));
    EXPECT_EQ(replaced.string(), QString("abc") + QChar(0xFFFC) + QChar(0xFFFC) + "ef");

    // The arguments are start and length: 1 and 5 take indexes 1 to 5. The first run is then the
    // "b" cut out of the red "ab", and it keeps its colour.
    const AttributedString middle = s.attributedSubstringFromRange(1, 5);
    EXPECT_EQ(middle.string(), QString("bcd") + QChar(0xFFFC) + "e");
    EXPECT_EQ(middle.runs().first().attributes.foregroundColor, QColor(Qt::red));
    // A start beyond the end gives an empty string, and the deletion below clamps its length of
    // 100 to the 7 characters there are.
    EXPECT_TRUE(s.attributedSubstringFromRange(10, 3).isEmpty());
    AttributedString trimmed = s;
    trimmed.deleteCharactersInRange(0, 100);
    EXPECT_TRUE(trimmed.isEmpty());
}

TEST(AttributedString, AttachmentBoundsAreAskedPerLine)
{
    auto pin = std::make_shared<LineAttachment>();
    pin->setImage(dot(Qt::blue, 30));
    Label label;
    label.setFont(QFont(label.font().family(), -1));
    label.setNumberOfLines(0);
    AttributedString text("x");
    text.appendAttachment(pin);
    label.setAttributedText(text);
    const double line = QFontMetricsF(label.font()).height();
    // The attachment is as wide as the line is high; it adds to the text's width.
    const QSizeF plain = [&] {
        Label l;
        l.setFont(label.font());
        l.setNumberOfLines(0);
        l.setAttributedText(AttributedString("x"));
        return l.sizeThatFits({500, 0});
    }();
    // Subtracting the width of the same label with only "x" leaves what the attachment adds. That
    // must be the line height, not the image's 30; the tolerance of 1 absorbs rounding.
    EXPECT_NEAR(label.sizeThatFits({500, 0}).width() - plain.width(), line, 1.0);
}

TEST(KeyedArchiver, AttachmentsComeBackWithTheirClassAndFields)
{
    // The name must equal what archiveClassName() returns, since that is how the archive finds the
    // factory. The factory only makes an empty object; its fields come from initWithCoder().
    KeyedUnarchiver::registerClass("LineAttachment", [] { return std::make_shared<LineAttachment>(); });
    LineAttachment original;
    original.setImage(dot(Qt::green, 6));
    original.setBounds(QRectF(1, -2, 3, 4));
    original.name = "笑脸";
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(original);
    const auto back = KeyedUnarchiver::unarchiveObjectOfClass<LineAttachment>(data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "笑脸");
    EXPECT_EQ(back->bounds(), QRectF(1, -2, 3, 4));
    EXPECT_EQ(back->image().size(), QSize(6, 6));
    EXPECT_EQ(QColor(back->image().pixel(2, 2)), QColor(Qt::green));

    // A plain attachment without a picture keeps none.
    const auto plain = KeyedUnarchiver::unarchiveObjectOfClass<TextAttachment>(
        KeyedArchiver::archivedDataWithRootObject(TextAttachment()));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->image().isNull());
}

TEST(KeyedArchiver, DataThatIsNotAnArchiveOfAKnownClassGivesNothing)
{
    KeyedArchiver::archivedDataWithRootObject(TextAttachment());
    const QList<QByteArray> bad = {
        {}, "not cbor", QByteArray::fromHex("a0"), QByteArray::fromHex("a16624636c61737305"),
        // {"$class": "Nobody", "$values": {}}
        QByteArray::fromHex("a26624636c617373664e6f626f6479672476616c756573a0"),
    };
    for (const QByteArray &data : bad) {
        // Traced as hex because some inputs are not printable.
        SCOPED_TRACE(data.toHex().toStdString());
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(data), nullptr);
    }
    // Values of the wrong type read as empty.
    KeyedUnarchiver coder(QVariantMap{{"bounds", QVariantList{"a", 1, 2, 3}}, {"image", 5}, {"name", 3}});
    // The list has four entries as a rectangle needs, yet one that is not a number voids the whole
    // rectangle: the 2 and 3 do not survive as a size.
    EXPECT_TRUE(coder.decodeRectForKey("bounds").isNull());
    EXPECT_TRUE(coder.decodeImageForKey("image").isNull());
    // The number 3 is not turned into the text "3".
    EXPECT_TRUE(coder.decodeStringForKey("name").isNull());
}

TEST(Pasteboard, HoldsTheCopiedTextAndCountsChanges)
{
    Pasteboard &board = Pasteboard::generalPasteboard();
    const qint64 before = board.changeCount();
    board.setString("@abcd");
    EXPECT_EQ(board.string(), "@abcd");
    EXPECT_TRUE(board.hasStrings());
    // Only growth is required, not a step of exactly one.
    EXPECT_GT(board.changeCount(), before);
    board.setString("第二次");
    EXPECT_EQ(board.string(), "第二次");
}

TEST(Snapshot, DrawsTheViewAtTheScreenScaleOnAClearBackground)
{
    ScreenMetrics metrics = Device::current().screen();
    metrics.scale = 2;
    Device::current().setScreen(metrics);
    View container;
    container.resize(20, 10);
    auto *red = new View(&container);
    red->setBackgroundColor(Qt::red);
    red->setFrame(QRectF(0, 0, 10, 10));
    const QImage shot = snapshotOfView(&container);
    // 20 x 10 points at scale 2 make 40 x 20 pixels.
    EXPECT_EQ(shot.size(), QSize(40, 20));
    EXPECT_EQ(shot.devicePixelRatio(), 2.0);
    // pixel() counts image pixels, not points. The red view covers x from 0 to 19, so 5 falls
    // inside it and 30, which is point 15, falls on the bare container, where alpha must stay 0.
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(shot.pixel(30, 5)), 0);
    EXPECT_TRUE(snapshotOfView(nullptr).isNull());
}

TEST(PropertyList, ReadsTheValueTypes)
{
    // The text starts right after the opening parenthesis because an XML declaration must be the
    // very first thing in a document.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>faces</key>
  <array><string>[微笑]</string><string>[OK]</string></array>
  <key>count</key><integer>-42</integer>
  <key>ratio</key><real>0.5</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2026-01-02T03:04:05Z</date>
  <key>blob</key><data>
    aGVs
    bG8=
  </data>
  <key>empty</key><dict/>
  <key>amp</key><string>a &amp; b</string>
</dict>
</plist>)";
    QString error;
    const auto root = PropertyList::propertyListWithData(xml, &error);
    ASSERT_TRUE(root.has_value()) << error.toStdString();
    const QVariantMap map = root->toMap();
    EXPECT_EQ(map.value("faces").toList(), (QVariantList{"[微笑]", "[OK]"}));
    EXPECT_EQ(map.value("count").toLongLong(), -42);
    EXPECT_EQ(map.value("ratio").toDouble(), 0.5);
    EXPECT_EQ(map.value("on"), QVariant(true));
    EXPECT_EQ(map.value("off"), QVariant(false));
    EXPECT_EQ(map.value("when").toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The base64 is split over two indented lines, so whitespace has to be ignored for "aGVs" and
    // "bG8=" to join into "hello".
    EXPECT_EQ(map.value("blob").toByteArray(), "hello");
    EXPECT_EQ(map.value("empty").toMap(), QVariantMap());
    EXPECT_EQ(map.value("amp").toString(), "a & b");
}

TEST(PropertyList, RefusesWhatIsNotAWellFormedList)
{
    // Covers structure (one root value, a key before each dictionary value and a value after each
    // key, no stray text) and content: "12x" is refused whole, not read as 12.
    const QList<QByteArray> bad = {
        "",
        "<plist></plist>",
        "<dict><key>a</key><string>b</string></dict>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><real>nan-ish</real></plist>",
        "<plist><true>yes</true></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><string>a<b/></string></plist>",
        "<plist><unknown/></plist>",
        "<plist><array><string>open</array></plist>",
        "<plist>stray<string>a</string></plist>",
        QByteArray("<plist>") + QByteArray(300, 'x').replace('x', "<array>") + "</plist>",
    };
    for (const QByteArray &data : bad) {
        // Cut to 80 bytes because the last input runs to over 2000.
        SCOPED_TRACE(data.left(80).toStdString());
        // Fresh for each input, so a message left from an earlier one cannot satisfy the check.
        QString error;
        EXPECT_FALSE(PropertyList::propertyListWithData(data, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
    // Deep but within bounds is fine.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    for (int i = 0; i < 100; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_TRUE(PropertyList::propertyListWithData(deep).has_value());
    // An unreadable path gives no value, just as malformed data does.
    EXPECT_FALSE(PropertyList::propertyListWithContentsOfFile(testsupport::testHome() + "/missing.plist").has_value());
}
