// A module's library is made once and held by the platform for the process: every caller gets
// the same one, and what was resolved from it stays loaded.
#include <platform/PlatformModules.h>

#include <gtest/gtest.h>

#include <QLibrary>

TEST(PlatformModules, OneLibraryPerModuleHeldForTheProcess)
{
    const QString svg = QStringLiteral("PlatformSvg");
    QLibrary *library = platform::moduleBesidePlatform(svg);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(platform::moduleBesidePlatform(svg), library);
    EXPECT_NE(platform::moduleBesidePlatform(QStringLiteral("PlatformNetwork")), library);

    const QFunctionPointer render = platform::moduleFunction(svg, "lumora_svg_render", QStringLiteral("no test picture"));
    ASSERT_NE(render, nullptr);
    // Resolved from the held library, which is loaded now.
    EXPECT_TRUE(library->isLoaded());
    EXPECT_EQ(library->resolve("lumora_svg_render"), render);
}
