/*
 * Runs keyed animations on views under a hand-driven clock and checks the value each one has at
 * chosen times. An animation is added to a view under a key, takes its local time from the clock,
 * and passes its value to a setter if one was given. The view and key together identify it:
 * reusing the key, removing it or deleting the view ends it.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/RepeatingAnimation.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <numbers>

using namespace platform;
using testsupport::ManualClock;

TEST(RepeatingAnimation, KeyFramesFollowTheClockInEveryCycle)
{
    ManualClock clock;
    View view;
    // Starts outside the blink's values, so the 1 expected right after add shows that the setter
    // is called before the clock moves.
    double applied = -1;
    int frames = 0;
    // A blink: on for the first half of each second, off for the second half.
    auto *blink = RepeatingAnimation::add(&view, "opacity", new RepeatingAnimation({1, 1, 0, 0}, {0, 0.5, 0.5, 1}, 1.0),
                                          [&](double v) {
                                              applied = v;
                                              ++frames;
                                          });
    EXPECT_EQ(applied, 1);
    struct Step {
        double advance;
        double expected;
    };
    // The advances add up to local times 0.25, 0.75, 1.25, 1.99 and 12.29. The last is 0.29 into
    // its cycle, in the first half, so it gives 1 even after a jump over many cycles.
    for (const Step &s : {Step{0.25, 1}, Step{0.5, 0}, Step{0.5, 1}, Step{0.74, 0}, Step{10.3, 1}}) {
        clock.advance(s.advance);
        SCOPED_TRACE(blink->localTime());
        EXPECT_EQ(blink->value(), s.expected);
        EXPECT_EQ(applied, s.expected); // frames hand the value on as the clock runs
    }
    EXPECT_GT(frames, 60);
    EXPECT_FALSE(blink->isFinished());

    // Opacity key frames set the view's alpha as the clock runs.
    View cursor;
    RepeatingAnimation::addOpacityAnimation(&cursor, "opacity", {1, 1, 0, 0}, {0, 0.5, 0.5, 1}, 1.0);
    EXPECT_EQ(cursor.alpha(), 1);
    clock.advance(0.75);
    EXPECT_EQ(cursor.alpha(), 0);

    // Linear between key frames.
    auto *fade = RepeatingAnimation::add(&view, "fade", new RepeatingAnimation({0, 1}, {}, 2.0));
    // With no key times the two values span the whole 2 seconds, so 0.5 seconds in gives 0.25.
    clock.advance(0.5);
    EXPECT_NEAR(fade->value(), 0.25, 1e-9);
    // Counts "opacity" and "fade"; the cursor's animation belongs to another view.
    EXPECT_EQ(RepeatingAnimation::keys(&view).size(), 2);
}

TEST(RepeatingAnimation, RotationPausesAndResumesInPlace)
{
    ManualClock clock;
    View view;
    auto *turn = RepeatingAnimation::add(&view, "rotation", RepeatingAnimation::rotation(1.0));
    // One turn is 2 pi per second, so a quarter second gives pi / 2.
    clock.advance(0.25);
    EXPECT_NEAR(turn->value(), std::numbers::pi / 2, 1e-9);
    turn->pause();
    EXPECT_TRUE(turn->isPaused());
    clock.advance(5);
    EXPECT_NEAR(turn->value(), std::numbers::pi / 2, 1e-9);
    turn->resume();
    // The 5 paused seconds do not count: local time goes from 0.25 to 0.5, which is half a turn.
    clock.advance(0.25);
    EXPECT_NEAR(turn->value(), std::numbers::pi, 1e-9);
    EXPECT_NEAR(turn->localTime(), 0.5, 1e-9);
    turn->resume(); // not paused: nothing
    EXPECT_NEAR(turn->localTime(), 0.5, 1e-9);
}

TEST(RepeatingAnimation, FiniteRepeatsEndOnTheLastValueAndKeysReplaceAndGoWithTheTarget)
{
    ManualClock clock;
    auto *view = new View;
    auto *once = RepeatingAnimation::add(view, "pulse", new RepeatingAnimation({0, 1, 0.5}, {}, 1.0, 2));
    bool finished = false;
    QObject::connect(once, &RepeatingAnimation::finished, [&] { finished = true; });
    // Two cycles of 1 second end at 2.0: at 1.5 it still runs, at 2.1 it has finished and keeps
    // its last key value, 0.5.
    clock.advance(1.5);
    EXPECT_FALSE(finished);
    clock.advance(0.6);
    EXPECT_TRUE(finished);
    EXPECT_EQ(once->value(), 0.5);

    QPointer<RepeatingAnimation> first = RepeatingAnimation::add(view, "spin", RepeatingAnimation::rotation(1));
    auto *second = RepeatingAnimation::add(view, "spin", RepeatingAnimation::rotation(2));
    // Adding under a key in use deletes the earlier animation, so only guarded pointers to it stay
    // valid.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(RepeatingAnimation::forKey(view, "spin"), second);
    RepeatingAnimation::remove(view, "spin");
    EXPECT_EQ(RepeatingAnimation::forKey(view, "spin"), nullptr);
    QPointer<RepeatingAnimation> left = RepeatingAnimation::add(view, "spin", RepeatingAnimation::rotation(1));
    delete view;
    EXPECT_TRUE(left.isNull());
    clock.advance(1); // no frame runs for a target that is gone
}
