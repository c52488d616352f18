// Builds a small app out of the platform UI and the libraries (tab bar, a stack of two screens,
// a presented screen) and photographs it with each kind of overlay. With LUMORA_SCREENSHOTS
// naming a folder the pictures are written there to be looked at.
#include "TestSupport.h"

#include "KVNavigationConfig.h"
#include "KVNavigationController.h"
#include "KVProgressHUD.h"

#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Style.h>
#include <platform/ui/TabBar.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

using namespace platform;

namespace {
// Draws a 25 by 25 tab icon at three times the pixel density, 75 by 75 pixels. The template mode
// makes the shape matter and leaves the colour to the tint, so the black pen is just a mask.
QImage tabIcon(bool home)
{
    QImage image(QSize(25, 25) * 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter opens, so the coordinates below are in the 25-unit space and not in
    // pixels.
    image.setDevicePixelRatio(3);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (home) {
        QPainterPath roof;
        roof.moveTo(3, 12);
        roof.lineTo(12.5, 3.5);
        roof.lineTo(22, 12);
        p.drawPath(roof);
        p.drawRoundedRect(QRectF(6, 11, 13, 11), 2, 2);
    } else {
        p.drawEllipse(QRectF(8, 3, 9, 9));
        // Qt measures arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse. Its box runs from y 14 to 30, but the half drawn ends at 23 and fits the icon.
        p.drawArc(QRectF(3.5, 14, 18, 16), 0, 180 * 16);
    }
    // The image is used before the painter goes out of scope, so painting has to be closed
    // explicitly.
    p.end();
    return imageWithRenderingMode(image, ImageRenderingMode::Template);
}

// A list of call records.
class RecordsScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    RecordsScreen()
    {
        setTitle(QStringLiteral("首页"));
        tabBarItem()->setImage(tabIcon(true));
    }
    // Null until viewDidLoad() creates it, which is why the layout method tests it first.
    TableView *table = nullptr;

protected:
    void viewDidLoad() override
    {
        table = new TableView(TableView::Style::Plain, view());
        table->setRowHeight(64);
        // The screen serves as its own data source and delegate, so the row methods below are
        // called back by the table.
        table->setDataSource(this);
        table->setDelegate(this);
        table->show();
    }
    void viewDidLayoutSubviews() override
    {
        if (table)
            table->setFrame(QRectF(view()->rect()));
    }
    qint64 numberOfRowsInSection(TableView *, qint64) override { return 12; }
    TableViewCell *cellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        // Cells are recycled under one identifier, so the texts and accessory are set again on a
        // reused cell as well as on a new one.
        TableViewCell *cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("record"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Subtitle, QStringLiteral("record"));
        static const QStringList names{"英语翻译官 Emma", "日语翻译官 佐藤", "泰语翻译官 Somchai", "韩语翻译官 지민"};
        cell->textLabel()->setText(names[ip.row % names.size()]);
        // Values derive from the row to vary the list without data: row 11 gives 3 + 22 = 25
        // minutes and day 14 - 1 = 13. The modulo keeps days between 5 and 14.
        cell->detailTextLabel()->setText(QStringLiteral("通话时长 %1 分钟 · 12月%2日").arg(3 + ip.row * 2).arg(14 - ip.row % 10));
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        return cell;
    }
};

// A card with text above a button. viewDidLoad() creates the views and viewDidLayoutSubviews()
// gives them their frames, so the screen follows the width it is given.
class DetailScreen : public ViewController {
public:
    DetailScreen() { setTitle(QStringLiteral("通话详情")); }

protected:
    void viewDidLoad() override
    {
        // view() is handed out as a plain widget, so the cast is needed to reach
        // setBackgroundColor() and relies on the view being a View.
        static_cast<View *>(view())->setBackgroundColor(SystemColor::groupedBackground());
        m_card = new View(view());
        m_card->setBackgroundColor(Qt::white);
        m_card->setCornerRadius(12);
        m_title = new Label(QStringLiteral("英语翻译官 Emma"), m_card);
        m_title->setFont(boldSystemFont(20));
        m_body = new Label(QStringLiteral("通话时长 12 分钟，费用 ¥36.00。\n如对本次服务有疑问，可以在下方提交投诉，客服会在 24 小时内回复。"), m_card);
        m_body->setNumberOfLines(0);
        m_body->setFont(systemFont(15));
        m_body->setTextColor(SystemColor::secondaryLabel());
        m_button = new Button(Button::Type::Custom, view());
        m_button->setTitle(QStringLiteral("再次呼叫"));
        m_button->setBackgroundColor(QColor(0x2F, 0x6B, 0xFF));
        // Half of the button's height of 44, which rounds its ends completely.
        m_button->setCornerRadius(22);
    }
    void viewDidLayoutSubviews() override
    {
        const double w = view()->width();
        // At a width of 375 the card is 343 wide and its labels 311, leaving 16 on both sides at
        // each level.
        m_card->setFrame(QRectF(16, 16, w - 32, 150));
        m_title->setFrame(QRectF(16, 16, w - 64, 28));
        // The height comes from measuring the wrapped text at the width it will get, so the two
        // widths must stay equal.
        m_body->setFrame(QRectF(16, 52, w - 64, m_body->sizeThatFits({w - 64, 200}).height()));
        m_button->setFrame(QRectF(16, 190, w - 32, 44));
    }

private:
    View *m_card = nullptr;
    Label *m_title = nullptr;
    Label *m_body = nullptr;
    Button *m_button = nullptr;
};

// An empty screen for the second tab; it supplies a title and an icon.
class MineScreen : public ViewController {
public:
    MineScreen()
    {
        setTitle(QStringLiteral("我的"));
        tabBarItem()->setImage(tabIcon(false));
    }
};

// The root of the presented stack, with a bar button on the right and one label listing the
// languages.
class LanguageScreen : public ViewController {
public:
    LanguageScreen() { setTitle(QStringLiteral("切换语言")); }

protected:
    void viewDidLoad() override
    {
        auto *done = new BarButtonItem(QStringLiteral("完成"), {}, BarButtonItem::Style::Done);
        done->setTintColor(QColor(0x2F, 0x6B, 0xFF));
        navigationItem()->setRightBarButtonItem(done);
        m_label = new Label(QStringLiteral("简体中文   ✓\nEnglish\nภาษาไทย"), view());
        m_label->setNumberOfLines(0);
        m_label->setFont(systemFont(17));
        ParagraphStyle paragraph;
        paragraph.lineSpacing = 20;
        // Line spacing needs attributed text, which is built from the label's own text, so the
        // plain text must have been set before.
        m_label->setAttributedText(AttributedString(m_label->text(), {}, paragraph));
    }
    void viewDidLayoutSubviews() override { m_label->setFrame(QRectF(20, 24, view()->width() - 40, 140)); }

private:
    Label *m_label = nullptr;
};

// Assembles the app for the pictures: two navigation stacks inside a tab bar controller, shown in
// a window. The navigation settings are a shared object, so SetUp() records them before changing
// them and TearDown() puts them back for other tests in the process.
struct Screenshots : ::testing::Test {
    void SetUp() override
    {
        KVNavigationConfig &config = KVNavigationConfig::shared();
        // The values are matched to the fields of Saved by position, so the order here must follow
        // the declaration there.
        saved = {config.enableTranslucent(), config.tintColor(), config.barTintColor(), config.barBackgroundColor(), config.textColor()};
        // The app's launch values: opaque white bar, black title.
        config.setEnableTranslucent(true);
        config.setTintColor(QColor(Qt::white));
        config.setBarTintColor(QColor(Qt::white));
        config.setBarBackgroundColor(QColor(Qt::white));
        config.setTextColor(QColor(0x1C, 0x19, 0x19));
        home = new KVNavigationController(records = new RecordsScreen);
        auto *mine = new KVNavigationController(new MineScreen);
        // The tab bar controller holds the navigation controllers, so their tab items are filled
        // in here as well as those of the screens inside.
        home->tabBarItem()->setImage(tabIcon(true));
        home->tabBarItem()->setTitle(QStringLiteral("首页"));
        mine->tabBarItem()->setImage(tabIcon(false));
        mine->tabBarItem()->setTitle(QStringLiteral("我的"));
        mine->tabBarItem()->setBadgeValue(QStringLiteral("2"));
        tabs = new TabBarController;
        tabs->setViewControllers({home, mine});
        tabs->tabBar()->setTintColor(QColor(0x2F, 0x6B, 0xFF));
        tabs->tabBar()->setBarTintColor(Qt::white);
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        KVNavigationConfig &config = KVNavigationConfig::shared();
        // Called before the saved values are written back, so those have the last word on the five
        // settings.
        config.configVantoConfig();
        config.setEnableTranslucent(saved.translucent);
        config.setTintColor(saved.tint);
        config.setBarTintColor(saved.barTint);
        config.setBarBackgroundColor(saved.background);
        config.setTextColor(saved.text);
        // Queued deletions run here while the window still exists, since fixture members are
        // destroyed after TearDown().
        testsupport::drainEvents();
    }

    struct Saved {
        bool translucent;
        QColor tint, barTint, background, text;
    } saved;
    Window window;
    TabBarController *tabs = nullptr;
    KVNavigationController *home = nullptr;
    RecordsScreen *records = nullptr;
};

// The fraction of the rectangle's pixels that differ clearly from the colour.
double inkIn(const QImage &image, const QRect &rect, const QColor &background)
{
    int differing = 0, total = 0;
    // QRect's bottom() and right() name the last row and column inside it, so both loops include
    // them.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            // Sums the differences of the three channels. Against white, a grey of 225 gives
            // exactly 90 and does not count, while 224 gives 93 and does, so faint shading is
            // ignored.
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) + qAbs(c.blue() - background.blue()) > 90)
                ++differing;
        }
    }
    // An empty rectangle yields 0 instead of a division by zero.
    return total ? double(differing) / total : 0;
}
} // namespace

TEST_F(Screenshots, TabsStackPresentationAndEveryOverlay)
{
    QImage shot = testsupport::screenshot(&window, "01-home");
    // One image pixel per layout unit is what lets the rectangles below be written in window
    // coordinates; a scaled picture would make them sample the wrong places.
    ASSERT_EQ(shot.size(), QSize(375, 812));
    // Title drawn in the bar; tab bar icons and titles drawn at the bottom.
    EXPECT_GT(inkIn(shot, QRect(150, 50, 75, 30), Qt::white), 0.05);
    EXPECT_GT(inkIn(shot, QRect(0, 735, 375, 40), Qt::white), 0.02);

    auto *detail = new DetailScreen;
    // Moves between screens are not animated, so the picture shows the final state and not a
    // transition.
    home->pushViewController(detail, false);
    shot = testsupport::screenshot(&window, "02-detail");
    // The back button's chevron at the left of the bar.
    EXPECT_GT(inkIn(shot, QRect(4, 50, 40, 34), Qt::white), 0.02);
    // No tab bar on a pushed screen.
    EXPECT_TRUE(tabs->isTabBarHidden());

    auto *language = new KVNavigationController(new LanguageScreen);
    detail->presentViewController(language, false);
    // No style was chosen above, so this checks the one the navigation controller brings itself.
    EXPECT_EQ(language->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
    testsupport::screenshot(&window, "03-presented");
    // The presented screen has to go before the overlays are photographed, because they are shown
    // on the detail screen's view.
    language->dismissViewControllerAnimated(false);

    QWidget *screen = detail->view();
    struct Overlay {
        const char *name;
        std::function<void()> show;
    };
    // Pairs a picture name with the call to photograph. The two error entries cover both layouts:
    // a text of 4 units gives the icon panel, while one of 11 passes the limit of 8 and becomes a
    // plain toast.
    const Overlay overlays[] = {
        {"04-spinner", [&] { kv_showActivityMessage(screen, QStringLiteral("正在呼叫翻译官…")); }},
        {"05-loading", [&] { kv_showQZJMessage(screen, QStringLiteral("加载中")); }},
        {"06-toast", [&] { kv_showMessage(screen, QStringLiteral("网络不给力，请稍后再试"), 1.2); }},
        {"07-success", [&] { kv_showSuccess(screen, QStringLiteral("支付成功"), 1.2); }},
        {"08-error", [&] { kv_showError(screen, QStringLiteral("呼叫失败"), 1.2); }},
        {"09-error-long", [&] { kv_showError(screen, QStringLiteral("翻译官正忙，请稍后再拨"), 1.2); }},
        {"10-custom", [&] {
             kv_showMessageCustomView(screen, QStringLiteral("已复制"), new ImageView(tabIcon(true)), 1.2);
         }},
        {"11-meeting", [&] { kv_showMeetingErrorActivityMessage(screen, QStringLiteral("对方网络不稳定"), 20, 0); }},
        {"12-meeting-unmuted", [&] { kv_showMeetingErrorActivityMessage(screen, QStringLiteral("麦克风已打开"), 20, 2); }},
    };
    for (const Overlay &o : overlays) {
        o.show();
        ProgressHUD *hud = ProgressHUD::HUDForView(screen);
        // Stops the test instead of continuing, since the lines below dereference the overlay.
        ASSERT_NE(hud, nullptr) << o.name;
        shot = testsupport::screenshot(&window, o.name);
        // The bezel's frame is relative to the overlay, while the picture is of the whole window,
        // so it is converted before sampling.
        const QRect panel = convertRect(hud, hud->bezelFrame(), &window).toRect();
        // The panel is dark on the light screen, with white content inside.
        EXPECT_GT(inkIn(shot, panel.adjusted(2, 2, -2, -2), Qt::white), 0.5) << o.name;
        EXPECT_GT(inkIn(shot, panel.adjusted(6, 6, -6, -6), QColor(60, 60, 60)), 0.03) << o.name;
        // Hidden by hand instead of waiting out the duration; draining then clears the old
        // overlay, so the next picture starts from a bare screen and inherits no settings.
        kv_hideHUD(screen);
        testsupport::drainEvents();
    }
}
