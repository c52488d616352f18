#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/FontRegistry.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

using namespace platform;

namespace {
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

TEST(FontRegistry, FindsOnlyRegisteredFontsByPostScriptName)
{
    if (!QFile::exists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    FontRegistry::unregisterAll();
    EXPECT_FALSE(FontRegistry::fontWithName("DejaVuSans", 14).has_value());

    QTemporaryDir dir;
    QFile::copy(kDejaVu, dir.filePath("a.ttf"));
    QFile junk(dir.filePath("b.ttf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a font at all, only some bytes");
    junk.close();
    EXPECT_EQ(FontRegistry::registerFontsInFolder(dir.path()), QStringList{"DejaVuSans"});
    // Registering again adds nothing new.
    EXPECT_EQ(FontRegistry::registerFontFile(dir.filePath("a.ttf")), std::optional<QString>("DejaVuSans"));
    EXPECT_EQ(FontRegistry::registeredNames(), QStringList{"DejaVuSans"});

    const std::optional<QFont> font = FontRegistry::fontWithName("DejaVuSans", 14);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(QFontInfo(*font).family(), "DejaVu Sans");
    EXPECT_EQ(font->pixelSize(), 14);
    EXPECT_FALSE(FontRegistry::fontWithName("DejaVu Sans", 14).has_value()); // a family name is not a PostScript name

    FontRegistry::unregisterAll();
    EXPECT_FALSE(FontRegistry::fontWithName("DejaVuSans", 14).has_value());
}

// Which entries of a folder count as font files: .ttf and .otf in any letter case, files only,
// no hidden ones; each registered once, in name order.
TEST(FontRegistry, AFolderGivesItsTtfAndOtfFilesInNameOrder)
{
    const QString dejaVuDir = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
    if (!QFile::exists(dejaVuDir + "DejaVuSans-Bold.ttf") || !QFile::exists(dejaVuDir + "DejaVuSerif.ttf") ||
        !QFile::exists(dejaVuDir + "DejaVuSansMono.ttf") || !QFile::exists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    FontRegistry::unregisterAll();
    QTemporaryDir dir;
    const struct {
        const char *source; // under dejaVuDir
        const char *name;   // as copied into the folder
    } entries[] = {
        {"DejaVuSerif.ttf", "b.TTF"},          // upper-case suffix: a font
        {"DejaVuSans-Bold.ttf", "a.otf"},      // the other suffix, whatever the outline kind
        {"DejaVuSansMono.ttf", "c.ttf.bak"},   // another suffix: not a font file
        {"DejaVuSansMono.ttf", ".hidden.ttf"}, // hidden: left alone
        {"DejaVuSansMono.ttf", "ttf"},         // no suffix at all
    };
    for (const auto &e : entries) {
        ASSERT_TRUE(QFile::copy(dejaVuDir + e.source, dir.filePath(e.name))) << e.name;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("d.ttf")); // a folder, not a file
    EXPECT_EQ(FontRegistry::registerFontsInFolder(dir.path()), (QStringList{"DejaVuSans-Bold", "DejaVuSerif"}));
    EXPECT_EQ(FontRegistry::registeredNames(), (QStringList{"DejaVuSans-Bold", "DejaVuSerif"}));
    FontRegistry::unregisterAll();
}

TEST(FontRegistry, ReadsThePostScriptNameOrNone)
{
    if (!QFile::exists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    QFile file(kDejaVu);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    EXPECT_EQ(FontRegistry::postScriptName(data), std::optional<QString>("DejaVuSans"));
    EXPECT_FALSE(FontRegistry::postScriptName(data.left(40)).has_value());
    EXPECT_FALSE(FontRegistry::postScriptName(QByteArray(2000, '\xff')).has_value());
    EXPECT_FALSE(FontRegistry::postScriptName({}).has_value());
}
