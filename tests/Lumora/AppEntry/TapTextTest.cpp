// The driver's tap by visible text (--tap-text): which point of the window it finds for a text,
// in the interface language, and that it finds nothing a finger could not reach.
#include "LumoraLauncher.h"

#include "KVLocalizedHelper.h"

#include <TestSupport.h>

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <optional>

using namespace platform;

// Checks, case by case, the point that pointShowingText returns for a text in a small window built
// afresh each time, with one button and one label. Each pass switches the interface language,
// builds the controls, lets the case hide or cover the button, draws the window and then searches
// it. A case without a point expects no result at all.
TEST(TapText, FindsTheControlShowingTheTextOnTop)
{
    struct Case {
        const char *name;
        const char *language;
        QString asked;
        std::function<void(View &window, Button &agree, Label &note)> change;
        std::optional<QPointF> point; // none: nothing found
    };
    // The agree button's title is drawn around the button's middle, (260, 642).
    const QPointF agreeMiddle(260, 642);
    // The button cases ask either for the key or for the words shown: in English the button reads
    // "Agree", yet both "Agree" and the key must lead to it.
    const Case cases[] = {
        {"the text as shown", "zh-Hans", QStringLiteral("同意"), {}, agreeMiddle},
        {"the key in English", "en", QStringLiteral("同意"), {}, agreeMiddle},
        {"the English text itself", "en", QStringLiteral("Agree"), {}, agreeMiddle},
        {"the key in Thai", "th", QStringLiteral("同意"), {}, agreeMiddle},
        {"a text nowhere", "zh-Hans", QStringLiteral("拒绝"), {}, std::nullopt},
        {"a hidden control", "zh-Hans", QStringLiteral("同意"), [](View &, Button &agree, Label &) { agree.hide(); },
         std::nullopt},
        {"a control covered by a sheet", "zh-Hans", QStringLiteral("同意"),
         [](View &window, Button &, Label &) {
             // Created after the button and the label, so it lies above them. It spans y 400 to
             // 812, which covers the button's middle at 642 but not the label at 300.
             auto *sheet = new View(&window);
             sheet->setFrame(QRectF(0, 400, 375, 412));
             sheet->show();
         },
         std::nullopt},
        {"a plain label", "zh-Hans", QStringLiteral("隐私政策"), {}, QPointF(100, 300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the button is built, since its title is looked up through kvLocalized
        // once, when it is set.
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(c.language));
        View window;
        window.resize(375, 812);
        Button agree(Button::Type::System, &window);
        agree.setTitle(kvLocalized("同意"));
        agree.setFrame(QRectF(200, 620, 120, 44));
        Label note(QStringLiteral("隐私政策"), &window);
        // Centred text puts the label's words around the middle of its frame: x 0 + 200 / 2 = 100,
        // y 280 + 40 / 2 = 300.
        note.setTextAlignment(TextAlignment::Center);
        note.setFrame(QRectF(0, 280, 200, 40));
        if (c.change)
            c.change(window, agree, note);
        window.show();
        window.grab(); // laid out as when drawn
        const std::optional<QPointF> found = pointShowingText(&window, c.asked);
        // Stops the test on a mismatch, so c.point is known to hold a value when it is read below.
        ASSERT_EQ(found.has_value(), c.point.has_value());
        if (found) {
            EXPECT_NEAR(found->x(), c.point->x(), 1);
            EXPECT_NEAR(found->y(), c.point->y(), 2);
        }
    }
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}
