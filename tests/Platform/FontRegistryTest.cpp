#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/FontRegistry.h>

#include <gtest/gtest.h>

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
