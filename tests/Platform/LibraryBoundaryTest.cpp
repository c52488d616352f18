// Values that cross libPlatform.so's boundary. The library exports only the platform's own names
// (hidden visibility but for namespace platform, Platform/CMakeLists.txt): the metatypes Qt makes for a type in its templates exist once in
// the library and once in each program using them, and Qt has to take both for one type. An
// attachment put in a QVariant on one side is read back on the other.

#include <platform/ui/AttributedString.h>
#include <platform/ui/InlinePictures.h>

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

using namespace platform;

namespace {

// A subclass only this program knows: its type must survive the trip through the library.
class MarkedAttachment : public TextAttachment {
public:
    int mark = 7;
};

QTextCharFormat formatOfFirstCharacter(QTextDocument &document)
{
    QTextCursor cursor(&document);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

} // namespace

TEST(AcrossThePlatformLibrary, AnAttachmentThisProgramTagsIsFoundByTheLibrary)
{
    auto attachment = std::make_shared<MarkedAttachment>();
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QTextDocument document;
    QTextCursor cursor(&document);
    // The QVariant is made here, with this program's metatype of the pointer type.
    inlinepictures::insert(cursor, picture, QRectF(0, -2, 4, 4), {}, QVariant::fromValue<TextAttachmentPtr>(attachment));

    const TextAttachmentPtr found = detail::attachmentOf(formatOfFirstCharacter(document)); // read in the library
    ASSERT_EQ(found, attachment);
    const auto marked = std::dynamic_pointer_cast<MarkedAttachment>(found);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->mark, 7);
}

TEST(AcrossThePlatformLibrary, AnAttachmentTheLibraryTagsIsReadHere)
{
    auto attachment = std::make_shared<MarkedAttachment>();
    attachment->setImage(QImage(4, 4, QImage::Format_ARGB32));
    attachment->setBounds(QRectF(0, -2, 4, 4));
    AttributedString text;
    text.appendAttachment(attachment);
    QTextDocument document;
    QTextCursor cursor(&document);
    // The QVariant is made in the library, with its metatype of the pointer type.
    detail::insertAttachment(cursor, text.runs().first(), QFont(), 100, 0);

    const QVariant tag = inlinepictures::tagOf(formatOfFirstCharacter(document));
    EXPECT_EQ(tag.metaType(), QMetaType::fromType<TextAttachmentPtr>());
    ASSERT_TRUE(tag.canConvert<TextAttachmentPtr>());
    EXPECT_EQ(tag.value<TextAttachmentPtr>(), attachment);
    EXPECT_EQ(std::dynamic_pointer_cast<MarkedAttachment>(tag.value<TextAttachmentPtr>()), attachment);
}
