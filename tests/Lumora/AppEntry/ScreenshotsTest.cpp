// Pictures of the shell to look at (LUMORA_SCREENSHOTS): the tab bar in Chinese and English and
// the forced sign-out alert. Each also checks what the picture must show.
#include "ShellFixture.h"

#include "Theme.h"

#include <TestSupport.h>

#include <platform/ui/TabBar.h>

namespace {

// Whether the picture holds a pixel close to the colour inside the rectangle.
bool holdsColour(const QImage &image, const QRectF &area, const QColor &colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const qreal scale = image.devicePixelRatio();
    const QRect pixels(QPoint(int(area.left() * scale), int(area.top() * scale)),
                       QPoint(int(area.right() * scale), int(area.bottom() * scale)));
    for (int y = qMax(0, pixels.top()); y <= qMin(rgb.height() - 1, pixels.bottom()); ++y)
        for (int x = qMax(0, pixels.left()); x <= qMin(rgb.width() - 1, pixels.right()); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                && qAbs(c.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

} // namespace

TEST_F(ShellTest, TheTabBarInChineseAndEnglish)
{
    ASSERT_TRUE(launchSignedIn());
    for (const auto &[language, name] :
         {std::pair{KVLanguageTypeChinese, "tab_bar_zh"}, std::pair{KVLanguageTypeEnglish, "tab_bar_en"}}) {
        SCOPED_TRACE(name);
        KVLocalizedHelper::shared().setCurrentLanguageType(language, {});
        const QImage shot = testsupport::screenshot(delegate->window(), name);
        platform::TabBar *bar = tabBar()->tabBar();
        const QRectF barRect = convertRect(bar, QRectF(bar->rect()), delegate->window());
        const QRectF home = bar->itemFrame(0).translated(barRect.topLeft());
        const QRectF mine = bar->itemFrame(1).translated(barRect.topLeft());
        // The selected home icon in the tab bar's tint, its title in the main colour; the mine
        // tab's title in the text colour.
        EXPECT_TRUE(holdsColour(shot, QRectF(home.center().x() - 12, home.top() + 6, 25, 25), textGreenColor()));
        EXPECT_TRUE(holdsColour(shot, QRectF(home.left(), home.top() + 29, home.width(), 13), mainColor()));
        EXPECT_TRUE(holdsColour(shot, QRectF(mine.left(), mine.top() + 29, mine.width(), 13), textBlackColor()));
    }
}

TEST_F(ShellTest, TheForcedSignOutAlert)
{
    ASSERT_TRUE(launchSignedIn());
    server->forceState(uid, lumora::LumoraServer::ForcedState::OtherDeviceSignIn);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts().size() == 1; }));
    testsupport::screenshot(delegate->window(), "forced_sign_out_alert");
}
