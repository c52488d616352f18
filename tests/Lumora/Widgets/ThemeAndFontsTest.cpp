/*
 * Pins the palette to fixed colour values and follows the brand fonts from an empty registry to
 * the faces really used for drawing. The font test depends on its order: the font functions return
 * no value until registerCustomFonts() has run, so the missing case is checked first.
 */
#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"

#include "CustomFont.h"
#include "Theme.h"

#include <platform/ui/FontRegistry.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

#include <QFontInfo>

TEST(Theme, PaletteColoursAndSharedRoles)
{
    struct Case {
        const char *name;
        // A function pointer, so the loop calls each palette function afresh.
        QColor (*color)();
        QRgb rgb;
    };
    const Case cases[] = {
        {"mainColor", mainColor, 0x66dc79},
        {"commonBackgroundColor", commonBackgroundColor, 0xF1F1F1},
        {"textBlackColor", textBlackColor, 0x121813},
        {"textLightGrayColor", textLightGrayColor, 0xcfd1cf},
        {"textPlaceholderColor", textPlaceholderColor, 0xeaeaea},
        {"buttonHighlightedBackgroundColor", buttonHighlightedBackgroundColor, 0x43bf59},
        {"buttonDisableBackgroundColor", buttonDisableBackgroundColor, 0xDEDEDE},
        {"redPointColor", redPointColor, 0xda4a4a},
        {"textGreenColor", textGreenColor, 0x21D398},
        {"badgeBackgroundColor", badgeBackgroundColor, 0xEB4D3C},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // rgb() carries alpha in its top byte, 0xFF66DC79 for the first row; the mask leaves the
        // six digits of the table, and alpha is checked on its own below.
        EXPECT_EQ(c.color().rgb() & 0xFFFFFF, c.rgb);
        EXPECT_EQ(c.color().alpha(), 255);
    }
    EXPECT_EQ(mainColor(), buttonNormalBackgroundColor());
    EXPECT_EQ(textDarkGrayColor(), textLinkColor());
    EXPECT_EQ(tableViewSeparatorColor(), buttonGrayHighlightedBackgroundColor());
    // The bars of the chat screens: the newest system's half-transparent grey.
    EXPECT_EQ(navBackgroundColor().rgb() & 0xFFFFFF, 0xE5E5E5u);
    // The tolerance allows for rounding: in eight bits one half becomes 128/255, about 0.502.
    EXPECT_NEAR(navBackgroundColor().alphaF(), 0.5, 0.01);
}

TEST(CustomFont, BrandFontsFromTheBundleAndNoneWhenMissing)
{
    // The registry is shared by the process, so fonts registered earlier would hide the missing
    // case.
    platform::FontRegistry::unregisterAll();
    EXPECT_FALSE(vrBoldOfSize(20).has_value());
    // A label given no brand font keeps drawing in the default font.
    platform::Label label;
    label.setFont(vrBoldOfSize(20).value_or(platform::systemFont(20)));
    label.setText("¥128.00");
    EXPECT_GT(label.sizeThatFits({300, 100}).width(), 20);

    QStringList names = registerCustomFonts();
    // Sorted so that the check does not depend on the order of registration.
    names.sort();
    EXPECT_EQ(names, QStringList({"Corvan-Blod-Bold", "Corvan-Light", "Corvan-Regular"}));
    EXPECT_TRUE(registerCustomFonts().size() == 3); // again: the same names, nothing added
    struct Case {
        const char *name;
        std::optional<QFont> (*font)(double);
        int weight;
    };
    for (const Case &c : {Case{"regular", vrRegularOfSize, QFont::Normal}, Case{"bold", vrBoldOfSize, QFont::Bold},
                          Case{"light", vrLightOfSize, QFont::Light}}) {
        SCOPED_TRACE(c.name);
        const std::optional<QFont> font = c.font(18);
        // Must be an ASSERT, as the next line dereferences the optional.
        ASSERT_TRUE(font.has_value());
        // QFontInfo describes the font that was matched, not the one requested, so a silent
        // fallback to another family would show here.
        const QFontInfo info(*font);
        EXPECT_TRUE(info.family().startsWith("Corvan")) << info.family().toStdString();
        EXPECT_EQ(info.weight(), c.weight);
        EXPECT_EQ(info.pixelSize(), 18);
    }
    // The bold font really is heavier than the regular one.
    const QFontMetricsF regular(*vrRegularOfSize(30)), bold(*vrBoldOfSize(30));
    EXPECT_GT(bold.horizontalAdvance("8888"), regular.horizontalAdvance("8888"));
    // Lookup goes by the exact registered name; the bold face is listed above as
    // "Corvan-Blod-Bold", so the usual spelling finds nothing.
    EXPECT_FALSE(platform::FontRegistry::fontWithName("Corvan-Bold", 18).has_value());
}
