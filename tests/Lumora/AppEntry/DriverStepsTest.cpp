// The driver's steps run on a window on the manual clock: --drag-until-text drags a list until a
// text shows (far up, already shown, arriving with an older page put above during a drag, never
// shown), and --tap-text A|B taps the first of several texts that shows.
#include "LumoraLauncher.h"

#include <TestSupport.h>

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <functional>
#include <memory>

using namespace platform;

namespace {

constexpr double kRow = 50;

// A phone window with a list of buttons, one per row, 50 points high, scrolled to its end (as a
// chat opens), and a button "完成" under it. A tap on a button records its title. `older`: rows put above the list,
// all at once, a moment after the list is scrolled within 300 points of its top (a page of
// older messages, kept under the finger as the chat keeps it).
class DriverList : public ScrollViewDelegate {
public:
    DriverList(const QStringList &rows, const QStringList &older = {}) : m_older(older)
    {
        window.resize(375, 812);
        list = new ScrollView(&window);
        list->setFrame(QRectF(0, 64, 375, 700));
        list->setScrollDelegate(this);
        for (const QString &title : rows)
            addRow(title, m_rows.size() * kRow);
        list->setContentSize(QSizeF(375, m_rows.size() * kRow));
        list->setContentOffset(QPointF(0, list->maximumContentOffset().y()));
        auto *done = new Button(Button::Type::System, &window);
        done->setTitle(QStringLiteral("完成"));
        done->setFrame(QRectF(0, 764, 375, 48));
        done->addAction(ControlEvent::TouchUpInside, [this](Control *) { tapped << QStringLiteral("完成"); });
        window.show();
    }

    void scrollViewWillBeginDragging(ScrollView *) override { ++drags; }

    void scrollViewDidScroll(ScrollView *scrollView) override
    {
        if (m_older.isEmpty() || m_pageAsked || scrollView->contentOffset().y() > 300)
            return;
        m_pageAsked = true;
        // The page comes a moment after it was asked for, the finger still down.
        QPointer<ScrollView> shown(list);
        mainQueue().after(0.05, [this, shown] {
            if (!shown)
                return;
            const double added = m_older.size() * kRow;
            for (View *row : m_rows)
                list->setContentGeometry(row, m_frames.value(row).translated(0, added));
            for (auto it = m_frames.begin(); it != m_frames.end(); ++it)
                it.value().translate(0, added);
            for (qsizetype i = 0; i < m_older.size(); ++i)
                addRow(m_older.at(i), i * kRow);
            list->setContentSize(QSizeF(375, m_rows.size() * kRow));
            list->setContentOffset(list->contentOffset() + QPointF(0, added));
            pageLandedDragging = list->isDragging();
        });
    }

    // Runs the steps of the command line given, the clock going on in frames of 16 ms.
    void run(const QStringList &arguments, double seconds)
    {
        const LumoraOptions options = parseLumoraOptions(QStringList{QStringLiteral("Lumora")} + arguments);
        ASSERT_TRUE(options.error.isEmpty()) << options.error.toStdString();
        runLumoraSteps(&window, options.steps, 0.5);
        for (double t = 0; t < seconds; t += 0.016) {
            clock.advance(0.016);
            testsupport::drainEvents();
        }
    }

    testsupport::ManualClock clock;
    View window;
    ScrollView *list = nullptr;
    QStringList tapped;
    int drags = 0;
    bool pageLandedDragging = false;

private:
    void addRow(const QString &title, double top)
    {
        // A row as a chat's: a view with its text, and a control beside it (the drags start on
        // the text, where no control takes the touch).
        auto *row = new View;
        auto *text = new Label(title, row);
        text->setFrame(QRectF(0, 0, 240, kRow));
        auto *button = new Button(Button::Type::System, row);
        button->setTitle(title);
        button->setFrame(QRectF(240, 0, 135, kRow));
        button->addAction(ControlEvent::TouchUpInside, [this, title](Control *) { tapped << title; });
        const QRectF frame(0, top, 375, kRow);
        list->setContentGeometry(row, frame);
        m_frames.insert(row, frame);
        m_rows << row;
    }

    QStringList m_older;
    bool m_pageAsked = false;
    QList<View *> m_rows;
    QHash<View *, QRectF> m_frames;
};

QStringList rowsNamed(const QString &prefix, int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << prefix + QString::number(i);
    return rows;
}

} // namespace

TEST(DriverSteps, DragUntilTextDragsUntilTheTextShowsThenGoesOn)
{
    struct Case {
        const char *name;
        QStringList rows;
        QStringList older;
        int drags;
    };
    // Each drag takes the list 400 points down (the finger from 200 to 600). The list opens at
    // its end, 700 points high.
    const Case cases[] = {
        // 5050 points, the text's middle at 25: eleven drags from 4350.
        {"a text far up a long list", QStringList{QStringLiteral("旅行须知.txt")} + rowsNamed("行", 100), {}, 11},
        {"a text already shown", rowsNamed("行", 30) + QStringList{QStringLiteral("旅行须知.txt")}, {}, 0},
        // 2000 points: the third drag reaches 300, where 1550 points come above (at 1650 after
        // it), then five more.
        {"a text in an older page that lands while a finger drags", rowsNamed("行", 40),
         QStringList{QStringLiteral("旅行须知.txt")} + rowsNamed("旧", 30), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverList list(c.rows, c.older);
        testing::internal::CaptureStderr();
        // The drags, then a tap by the text: it lands on the row the drags brought into view;
        // then a tap on a point, which comes after them.
        list.run({QStringLiteral("--drag-until-text"), QStringLiteral("187,200,187,600,旅行须知.txt"),
                  QStringLiteral("--tap-text"), QStringLiteral("旅行须知.txt"), QStringLiteral("--tap"),
                  QStringLiteral("187,788")},
                 30);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, "");
        EXPECT_EQ(list.tapped, (QStringList{QStringLiteral("旅行须知.txt"), QStringLiteral("完成")}));
        EXPECT_EQ(list.drags, c.drags);
        if (!c.older.isEmpty()) {
            EXPECT_TRUE(list.pageLandedDragging);
        }
    }
}

TEST(DriverSteps, DragUntilATextNeverShownStopsAfterTwentyDragsAndSaysSo)
{
    // Long enough that twenty drags never reach its top.
    DriverList list(rowsNamed("行", 200));
    const double start = list.list->contentOffset().y();
    testing::internal::CaptureStderr();
    list.run({QStringLiteral("--drag-until-text"), QStringLiteral("187,200,187,600,泰国旅行须知.txt"),
              QStringLiteral("--tap-text"), QStringLiteral("完成")},
             50);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("--drag-until-text: nothing on screen shows \"泰国旅行须知.txt\" after 20 drags"),
              std::string::npos)
        << errors;
    // Twenty slow drags of 400 points each, no fling beyond, and the walk went on.
    EXPECT_EQ(list.drags, 20);
    EXPECT_DOUBLE_EQ(list.list->contentOffset().y(), start - 20 * 400);
    EXPECT_EQ(list.tapped, QStringList{QStringLiteral("完成")});
}

TEST(DriverSteps, TapTextTakesTheFirstOfSeveralTextsThatShows)
{
    struct Case {
        const char *name;
        QString asked;
        QStringList tapped;
        bool said; // the line on standard error
    };
    const Case cases[] = {
        {"the first not shown, the second shown", QStringLiteral("客服|在线客服|行29"), {QStringLiteral("在线客服")}, false},
        {"both shown: the first given", QStringLiteral("行29|在线客服"), {QStringLiteral("行29")}, false},
        {"one text", QStringLiteral("完成"), {QStringLiteral("完成")}, false},
        {"none shown", QStringLiteral("客服|Service"), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverList list(rowsNamed("行", 30) + QStringList{QStringLiteral("在线客服")});
        testing::internal::CaptureStderr();
        list.run({QStringLiteral("--tap-text"), c.asked}, 8);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(list.tapped, c.tapped);
        EXPECT_EQ(errors.find("nothing on screen shows \"" + c.asked.toStdString() + "\"") != std::string::npos, c.said)
            << errors;
    }
}
