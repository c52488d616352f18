/*
 * Placeholder views are checked on their own first, then as shown over a host widget. Showing puts
 * a container on the host, which holds one content view at a time; a second show reuses the
 * container and replaces the content, and removing discards the container. On a scroll view the
 * first show also records whether scrolling was enabled, and removal restores it. Replaced views
 * and work sent from other threads are settled through the event queue, so the tests drain it
 * before checking such results.
 */
#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"
#include "WidgetsTestSupport.h"

#include "KVGradientButton.h"
#include "KVPlaceholderView.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/TableView.h>

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

namespace {
QImage named(const char *name) { return Bundle::main().imageNamed(QLatin1String(name)); }

// Gives null when the host has no container, and also when the content is some other kind of view,
// because the cast then fails.
KVPlaceholderView *shownPlaceholder(QWidget *host)
{
    YFPlaceholderContainer *container = yf_placeholderContainer(host);
    return container ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
}
} // namespace

TEST(KVPlaceholderView, EachTypeShowsItsPictureTitleAndPart)
{
    // The expected titles are Chinese, so the interface language must be set before any view is
    // made.
    useChineseInterface();
    struct Case {
        qint64 type;
        const char *picture;
        const char *title;
        QColor titleColor;
        bool animating;
        bool buttonWithHandler;
        bool buttonWithout;
        const char *buttonTitle;
    };
    // Types 1 and 5 offer a button only when there is a handler to call, type 4 offers it either
    // way, and types 0, 2 and 3 have none even with a handler.
    const Case cases[] = {
        {0, "pic_placeholder_Logo", "正在加载", textBlackColor(), true, false, false, ""},
        {1, "icon_placeholder_noData", "暂无数据", textLightGrayColor(), false, true, false, "刷新列表"},
        {2, "icon_placeholder_noSearchData", "无搜索结果", textLightGrayColor(), false, false, false, ""},
        {3, "icon_placeholder_noMessage", "暂无消息", textLightGrayColor(), false, false, false, ""},
        {4, "icon_placeholder_noNet", "暂无网络", textLightGrayColor(), false, true, true, "重新加载"},
        {5, "icon_placeholder_noConnect_data", "暂无通话记录", textLightGrayColor(), false, true, false, "刷新列表"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        for (bool withHandler : {true, false}) {
            QWidget host;
            int taps = 0;
            std::function<void()> handler;
            if (withHandler)
                handler = [&] { ++taps; };
            auto *view = KVPlaceholderView::placeholderWithType(c.type, QString(), handler);
            // The host takes ownership, and the loading animation starts only once the view has a
            // parent, so this must come before the animation check.
            view->setParent(&host);
            // Without this guard a missing picture would pass, as two null images compare equal.
            ASSERT_FALSE(named(c.picture).isNull());
            EXPECT_EQ(view->indicatorView()->image(), named(c.picture));
            EXPECT_EQ(view->titleLabel()->text(), QString::fromUtf8(c.title));
            EXPECT_EQ(view->titleLabel()->textColor(), c.titleColor);
            EXPECT_EQ(view->animationView()->isAnimating(), c.animating);
            EXPECT_EQ(view->isAnimationTopActive(), c.type == 0);
            const bool buttonShown = withHandler ? c.buttonWithHandler : c.buttonWithout;
            // The host is never shown, so isVisible() would be false for each button; isHidden()
            // reports the button's own setting.
            EXPECT_EQ(!view->expandBtn()->isHidden(), buttonShown) << withHandler;
            if (buttonShown) {
                EXPECT_EQ(view->expandBtn()->currentTitle(), QString::fromUtf8(c.buttonTitle));
                testsupport::tap(view->expandBtn());
                EXPECT_EQ(taps, withHandler ? 1 : 0); // without a handler a tap does nothing
            }
        }
    }
}

TEST(KVPlaceholderView, LoadingFramesTitlesAndLayout)
{
    useChineseInterface();
    // In place before the view, so that the loading animation is timed by it.
    testsupport::ManualClock clock;
    auto *loading = KVPlaceholderView::placeholderWithType(0, QString(), {});
    EXPECT_FALSE(loading->animationView()->isAnimating()); // not in a view yet
    EXPECT_EQ(loading->animationView()->animationImages().size(), KVPlaceholderView::kLoadingFrameCount);
    EXPECT_EQ(loading->animationView()->animationDuration(), 0.8);
    QWidget host;
    loading->setParent(&host);
    EXPECT_TRUE(loading->animationView()->isAnimating());
    // Eleven frames share 0.8 seconds, about 0.073 each, so five frames end near 0.364; the extra
    // 0.001 steps past that border and avoids a rounding miss.
    clock.advance(0.8 * 5 / 11 + 0.001);
    EXPECT_EQ(loading->animationView()->currentAnimationFrame(), 5);
    loading->setParent(nullptr); // leaving stops the animation and drops its frames
    EXPECT_FALSE(loading->animationView()->isAnimating());
    EXPECT_TRUE(loading->animationView()->animationImages().isEmpty());
    // Taken out of its parent, the view has no owner left and must be deleted by hand.
    delete loading;

    // A title given replaces the type's, unchanged; an empty one keeps the type's.
    std::unique_ptr<KVPlaceholderView> custom(KVPlaceholderView::placeholderWithType(3, "抱歉，您暂时还没有消息"));
    EXPECT_EQ(custom->titleLabel()->text(), "抱歉，您暂时还没有消息");
    std::unique_ptr<KVPlaceholderView> plain(KVPlaceholderView::placeholderWithType(3, QString()));
    EXPECT_EQ(plain->titleLabel()->text(), "暂无消息");

    // Before a type: the network failure look. A type above 5 changes only the common part.
    KVPlaceholderView fresh;
    EXPECT_EQ(fresh.indicatorView()->image(), named("pic_placeholder_noNet"));
    EXPECT_EQ(fresh.titleLabel()->text(), "网络连接失败");
    EXPECT_EQ(fresh.titleLabel()->textColor(), textDarkGrayColor());
    fresh.setType(9);
    EXPECT_EQ(fresh.titleLabel()->text(), "网络连接失败");
    // Dark grey before, light grey now: the unknown type changed the colour but left the title
    // alone.
    EXPECT_EQ(fresh.titleLabel()->textColor(), textLightGrayColor());

    // Picture, 25, title, 25, button (130 x 40) on the bottom edge, all centred.
    std::unique_ptr<KVPlaceholderView> data(KVPlaceholderView::placeholderWithType(4, QString(), {}));
    const QSizeF size = data->sizeThatFits({375, 800});
    // Rounded up, so a fractional size never squeezes the parts.
    data->resize(qCeil(size.width()), qCeil(size.height()));
    data->layoutIfNeeded();
    const QRect picture = data->indicatorView()->geometry(), title = data->titleLabel()->geometry(),
                button = data->expandBtn()->geometry();
    EXPECT_EQ(picture.top(), 0);
    // The 1 is taken off because bottom() names the picture's last row, not the edge below it.
    EXPECT_EQ(title.top() - picture.bottom() - 1, 25);
    EXPECT_EQ(button.top() - title.bottom() - 1, 25);
    EXPECT_EQ(button.size(), QSize(130, 40));
    EXPECT_EQ(button.bottom() + 1, data->height());
    EXPECT_NEAR(picture.center().x(), data->width() / 2.0, 1);
    // The button sets its radius in its own layout, and 20 is half its height of 40, which gives
    // round ends.
    data->expandBtn()->layoutIfNeeded();
    EXPECT_EQ(data->expandBtn()->cornerRadius(), 20);
}

TEST(YFPlaceholder, ShowTwiceRemoveTwiceAndTheContainerCoversTheHost)
{
    QWidget host;
    host.resize(375, 600);
    yf_removePlaceholderView(&host); // nothing shown: nothing happens
    yf_showPlaceholderViewWithType(&host, 0, {});
    YFPlaceholderContainer *container = yf_placeholderContainer(&host);
    ASSERT_NE(container, nullptr);
    KVPlaceholderView *first = shownPlaceholder(&host);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->animationView()->isAnimating());
    EXPECT_EQ(container->geometry(), QRect(0, 0, 375, 600));
    EXPECT_EQ(container->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(container->contentView()->alpha(), 1.0);
    // Centred at its own size.
    EXPECT_NEAR(first->geometry().center().x(), 187.5, 1);
    EXPECT_NEAR(first->geometry().center().y(), 300, 1);
    EXPECT_FALSE(container->tapGesture()->isEnabled()); // the type forms leave taps to the button

    // A QPointer turns null when its object is destroyed, so the deletion can be seen without
    // touching a dead view.
    QPointer<KVPlaceholderView> weakFirst(first);
    bool firstStillAnimating = true;
    // The flag is cleared by the destroyed signal, so it reports that the view was deleted.
    QObject::connect(first, &QObject::destroyed, [&] { firstStillAnimating = false; });
    yf_showPlaceholderViewWithType(&host, 2, {});
    EXPECT_EQ(yf_placeholderContainer(&host), container); // one container, new content
    EXPECT_EQ(shownPlaceholder(&host)->type(), 2);
    // Right after the switch the old view may be deleted already or still be waiting for it; in
    // the second case its animation must have stopped.
    EXPECT_TRUE(weakFirst.isNull() || !weakFirst->animationView()->isAnimating());
    testsupport::drainEvents();
    EXPECT_TRUE(weakFirst.isNull());
    EXPECT_FALSE(firstStillAnimating);
    // Only direct children are counted, since the placeholder has child widgets of its own.
    EXPECT_EQ(container->contentView()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    QPointer<YFPlaceholderContainer> weakContainer(container);
    yf_removePlaceholderView(&host);
    EXPECT_EQ(yf_placeholderContainer(&host), nullptr);
    yf_removePlaceholderView(&host); // twice: harmless
    testsupport::drainEvents();
    EXPECT_TRUE(weakContainer.isNull()); // nothing else held it
    // A host can show a placeholder again after a removal.
    yf_showPlaceholderViewWithType(&host, 1, {});
    EXPECT_NE(yf_placeholderContainer(&host), nullptr);
}

TEST(YFPlaceholder, CustomViewInsetsAndContainerTaps)
{
    QWidget host;
    host.resize(300, 400);
    auto *custom = new View;
    custom->resize(100, 50);
    int taps = 0;
    yf_showCustomPlaceholderView(&host, custom, EdgeInsets{40, 10, 0, 10}, [&] { ++taps; });
    YFPlaceholderContainer *container = yf_placeholderContainer(&host);
    ASSERT_NE(container, nullptr);
    // The insets take 40 off the top and 10 off each side: 300 - 20 = 280 wide and 400 - 40 = 360
    // high.
    EXPECT_EQ(container->contentView()->geometry(), QRect(10, 40, 280, 360));
    EXPECT_EQ(custom->parentWidget(), container->contentView());
    // The point is near the lower left corner of the content area, and the handler belongs to the
    // container, so the tap counts there.
    testsupport::tap(container, QPointF(20, 390));
    EXPECT_EQ(taps, 1);
    // The same view shown again stays shown.
    yf_showCustomPlaceholderView(&host, custom, {});
    // If showing the same view had queued its deletion as the replaced content, draining would
    // carry that out and the next check would fail.
    testsupport::drainEvents();
    EXPECT_EQ(container->placeHolderView(), custom);
    testsupport::tap(container, QPointF(20, 390));
    EXPECT_EQ(taps, 1); // no handler now
    yf_showCustomPlaceholderView(&host, nullptr, [&] { ++taps; }); // a null view: nothing
    // The null call leaves the content as it was instead of emptying the container.
    EXPECT_EQ(container->placeHolderView(), custom);
}

TEST(YFPlaceholder, ScrollViewStateIsRecordedAndRestored)
{
    ScrollView scroll;
    scroll.resize(320, 500);
    scroll.setContentSize({320, 2000});
    // Scrolled down on purpose, so that the content origin and the visible top differ when the
    // container is placed.
    scroll.setContentOffset({0, 300});
    scroll.setScrollEnabled(true);
    yf_showPlaceholderViewWithType(&scroll, 1, {});
    YFPlaceholderContainer *container = yf_placeholderContainer(&scroll);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(yf_originalScrollEnabled(&scroll), std::optional<bool>(true));
    EXPECT_TRUE(scroll.isScrollEnabled()); // showing does not change it
    // At the content origin, the host's size when added, not following later changes.
    EXPECT_EQ(scroll.contentGeometry(container), QRectF(0, 0, 320, 500));
    scroll.resize(320, 700);
    // The container keeps the height of 500 it was given, though the scroll view is now 700 high.
    EXPECT_EQ(container->size(), QSize(320, 500));

    // The screen turns scrolling off meanwhile; a second show keeps the first recording.
    scroll.setScrollEnabled(false);
    yf_showPlaceholderViewWithType(&scroll, 4, {});
    // Scrolling is off at the second show; recording it again would store false and leave the host
    // stuck after removal.
    EXPECT_EQ(yf_originalScrollEnabled(&scroll), std::optional<bool>(true));
    yf_removePlaceholderView(&scroll);
    EXPECT_TRUE(scroll.isScrollEnabled());

    // A host that was not scrollable stays so.
    scroll.setScrollEnabled(false);
    yf_showPlaceholderViewWithType(&scroll, 1, {});
    scroll.setScrollEnabled(true);
    yf_removePlaceholderView(&scroll);
    // The removal above ended the first recording, so this show stored false, and that value wins
    // over the true set in between.
    EXPECT_FALSE(scroll.isScrollEnabled());
}

TEST(YFPlaceholder, AShowFromAWorkerThreadTakesEffectOnTheMainQueue)
{
    TableView table(TableView::Style::Plain);
    table.resize(375, 600);
    std::thread worker([&] { yf_showPlaceholderViewWithType(&table, 5, {}); });
    // Once joined, the worker's call has returned, so a container still absent proves that the
    // work was queued for the main thread.
    worker.join();
    EXPECT_EQ(yf_placeholderContainer(&table), nullptr);
    yf_removePlaceholderView(&table); // asked in between: finds no container yet
    testsupport::drainEvents();
    // The removal in between did not cancel the waiting show.
    ASSERT_NE(yf_placeholderContainer(&table), nullptr);
    EXPECT_EQ(shownPlaceholder(&table)->type(), 5);
    // Widgets must live on the main thread, so the view has to be created there and not in the
    // worker.
    EXPECT_EQ(shownPlaceholder(&table)->thread(), table.thread());

    // A host gone before the main queue runs gets nothing (and nothing crashes).
    auto *gone = new QWidget;
    std::thread late([&] { yf_showPlaceholderViewWithType(gone, 1, {}); });
    late.join();
    // Deleted after the show was queued and before the queue runs, so the waiting work must notice
    // that its host is gone.
    delete gone;
    testsupport::drainEvents();
}
