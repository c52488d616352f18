// The share sheet: its rows, what a tap does (item handler after the sheet has gone, background
// and cancel close it), and one disappear callback however it closed.
#include "TestSupport.h"

#include "QNShareSheetView.h"

#include <platform/ui/Button.h>
#include <platform/ui/PopupLayer.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

namespace {

// Gives each test a fresh window, made key and visible before the body runs; show() takes no
// window, yet the sheet is expected in this one's popup layer.
class ShareSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<platform::Window>();
        window->setRootViewController(new platform::ViewController);
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
    }
    void TearDown() override { window.reset(); }

    std::unique_ptr<platform::Window> window;
};

TEST_F(ShareSheet, EveryWayOfClosingCallsTheDisappearBlockOnceAndAnItemRunsAfterTheSheetHasGone)
{
    enum class Close { Background, Cancel, Item, Hide };
    for (Close how : {Close::Background, Close::Cancel, Close::Item, Close::Hide}) {
        // On failure the trace prints the enumerator's number: 0 background, 1 cancel, 2 item, 3
        // hide.
        SCOPED_TRACE(int(how));
        int disappeared = 0;
        QStringList ran;
        // Goes null when the sheet is deleted, which lets the handlers look at it and the check
        // after the switch prove the deletion.
        QPointer<QNShareSheetView> sheet;
        auto item = [&](const QString &name) {
            // The name is copied since the lambda's parameter is gone by the time a tap runs the
            // handler; sheet is taken by reference because it is assigned only after the items are
            // built.
            return QNShareSheetItem::itemWithTitle(name, QStringLiteral("btn_share_save"), QString(), [&, name] {
                ran << name + (sheet && sheet->isShowing() ? QStringLiteral(" while shown") : QString());
            });
        };
        sheet = QNShareSheetView::shareViewWithShareItems({item(QStringLiteral("a")), item(QStringLiteral("b"))},
                                                          {item(QStringLiteral("save"))}, QStringLiteral("分享"));
        sheet->setDidShareSheetViewDisappearBlock([&] { ++disappeared; });
        sheet->show();
        sheet->show();
        ASSERT_TRUE(sheet->isShowing());
        EXPECT_EQ(sheet->parentWidget(), platform::popupLayer(window.get()));
        // Two share items and one function item: indexes 0 and 1 are a and b, index 2 is save.
        ASSERT_EQ(sheet->itemButtons().size(), 3);
        // The panel sits at the bottom, share row above function row, cancel last.
        const QRectF panel = sheet->panel()->frame();
        EXPECT_DOUBLE_EQ(panel.bottom(), sheet->height());
        EXPECT_LT(sheet->itemButtons()[0]->frame().top(), sheet->itemButtons()[2]->frame().top());
        EXPECT_GT(sheet->cancelButton()->frame().top(), sheet->itemButtons()[2]->frame().bottom());

        switch (how) {
        case Close::Background:
            // A point near the top left corner, away from the bottom panel, counts as background.
            testsupport::tap(sheet, QPointF(30, 30));
            break;
        case Close::Cancel:
            testsupport::tap(sheet->cancelButton());
            break;
        case Close::Item:
            testsupport::tap(sheet->itemButtons()[1]);
            break;
        case Close::Hide:
            sheet->hide();
            sheet->hide();
            break;
        }
        // Closing finishes through the event loop, so the count and the pointer are read only
        // after it has run.
        testsupport::drainEvents();
        EXPECT_EQ(disappeared, 1);
        EXPECT_FALSE(sheet);
        // A handler run too early would leave "b while shown" here and fail the comparison.
        EXPECT_EQ(ran, how == Close::Item ? QStringList{QStringLiteral("b")} : QStringList{});
    }
}

TEST_F(ShareSheet, ATapOnThePanelOutsideTheButtonsKeepsItOpen)
{
    int disappeared = 0;
    QNShareSheetView *sheet = QNShareSheetView::shareViewWithShareItems(
        {}, {QNShareSheetItem::itemWithTitle(QStringLiteral("save"), QStringLiteral("btn_share_save"), QString(), {})},
        QStringLiteral("分享"));
    sheet->setDidShareSheetViewDisappearBlock([&] { ++disappeared; });
    sheet->show();
    QPointer<QNShareSheetView> alive(sheet);
    // Five points in from the panel's top right corner, a spot clear of the buttons.
    testsupport::tap(sheet->panel(), QPointF(sheet->panel()->width() - 5, 5));
    testsupport::drainEvents();
    EXPECT_TRUE(alive);
    EXPECT_EQ(disappeared, 0);
    // No share items: the function row comes right under the title.
    EXPECT_LT(sheet->itemButtons().first()->frame().top(), QNShareSheetView::kRowHeight);
    sheet->hide();
}

} // namespace
