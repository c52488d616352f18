// The count-down button on the manual clock: titles per second, the end, stopping, restarting.
#include "TestSupport.h"

#include <platform/ui/CountDownButton.h>

#include <gtest/gtest.h>

// The events are drained after each move of the clock before the title is read. The first title is
// read with neither, so the start call itself must set it.
TEST(CountDownButtonTest, CountsWholeSecondsOnTheClock)
{
    testsupport::ManualClock clock;
    platform::CountDownButton button;
    button.setTitle(QStringLiteral("获取验证码"));
    QList<qint64> finished;
    // What this block returns becomes the title, so 3 seconds left read "3s". The finished block
    // below gets the total of 3, not the 0 that is left by then.
    button.countDownChanging([](platform::CountDownButton *, qint64 left) { return QStringLiteral("%1s").arg(left); });
    button.countDownFinished([&](platform::CountDownButton *, qint64 total) {
        finished << total;
        return QStringLiteral("重新获取");
    });

    button.startCountDownWithSecond(3);
    EXPECT_TRUE(button.isCounting());
    EXPECT_EQ(button.currentTitle(), QStringLiteral("3s"));
    // The two steps straddle the border of a second: at 0.99 the title still says 3, at 1.00 it
    // says 2.
    clock.advance(0.99);
    testsupport::drainEvents();
    EXPECT_EQ(button.currentTitle(), QStringLiteral("3s"));
    clock.advance(0.01);
    testsupport::drainEvents();
    EXPECT_EQ(button.currentTitle(), QStringLiteral("2s"));
    EXPECT_EQ(button.remainingSeconds(), 2);
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(button.currentTitle(), QStringLiteral("1s"));
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_FALSE(button.isCounting());
    EXPECT_EQ(button.currentTitle(), QStringLiteral("重新获取"));
    EXPECT_EQ(finished, QList<qint64>{3});
    clock.advance(5);
    testsupport::drainEvents();
    EXPECT_EQ(finished, QList<qint64>{3}) << "nothing after the end";
}

TEST(CountDownButtonTest, StoppingEndsAtOnceAndRestartReplaces)
{
    testsupport::ManualClock clock;
    platform::CountDownButton button;
    button.setTitle(QStringLiteral("send"));
    // With no changing block set, the title is the bare number.
    button.startCountDownWithSecond(60);
    EXPECT_EQ(button.currentTitle(), QStringLiteral("60"));
    clock.advance(10);
    testsupport::drainEvents();
    EXPECT_EQ(button.currentTitle(), QStringLiteral("50"));
    // A restart at 50 left counts from 5. One second later the title is 4, where a surviving first
    // timer could have put 49.
    button.startCountDownWithSecond(5);
    EXPECT_EQ(button.currentTitle(), QStringLiteral("5"));
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(button.currentTitle(), QStringLiteral("4")) << "one timer runs, not two";
    // The title put back is the one from before the first start, not the "50" that stood there at
    // the restart.
    button.stopCountDown();
    EXPECT_FALSE(button.isCounting());
    EXPECT_EQ(button.currentTitle(), QStringLiteral("send")) << "without a finished block: the title before";
    clock.advance(10);
    testsupport::drainEvents();
    EXPECT_EQ(button.currentTitle(), QStringLiteral("send"));
    button.stopCountDown(); // nothing runs: nothing happens
    EXPECT_EQ(button.currentTitle(), QStringLiteral("send"));
}
