/*
 * Checks that an Animation turns the time of the current AnimationClock into progress from 0 to 1,
 * and reports to its delegate whether it ended or was stopped. Starting only registers it; frames
 * come when the clock moves, by hand in most tests and from the event loop in the last. The
 * recording subclass and delegate write into one shared Log, so the tests can check the order of
 * frames and calls. Receivers may stop, restart or delete the animation from inside those calls.
 */
#include "platform/animation/Animation.h"
#include "platform/animation/ManualAnimationClock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

using platform::Animation;
using platform::AnimationClock;
using platform::ManualAnimationClock;

namespace {

// Writes every frame and delegate call into one log, in the order they happen.
struct Log {
    QStringList entries;
    QList<float> frames;
};

class RecordingAnimation : public Animation {
public:
    explicit RecordingAnimation(Log &log) : log_(log) {}
    std::function<void(float)> onFrame;

    void setCurrentProgress(float p) override
    {
        // Logging and the base call come before onFrame because onFrame may delete this object.
        // After it returns, no member may be touched.
        log_.frames << p;
        log_.entries << QStringLiteral("frame %1").arg(double(p));
        Animation::setCurrentProgress(p);
        // A copy: the receiver may delete this animation and with it the member.
        if (const auto frame = onFrame)
            frame(p);
    }

private:
    Log &log_;
};

class RecordingDelegate : public platform::AnimationDelegate {
public:
    explicit RecordingDelegate(Log &log) : log_(log) {}
    std::function<void(Animation *)> onEnd;

    void animationDidStop(Animation *) override { log_.entries << QStringLiteral("stop"); }
    void animationDidEnd(Animation *a) override
    {
        log_.entries << QStringLiteral("end");
        // Runs last for the same reason, although here it is the animation that may be gone and
        // not this delegate.
        if (onEnd)
            onEnd(a);
    }

private:
    Log &log_;
};

} // namespace

TEST(Animation, ManualClockStepsProgressFromElapsedTimeAndEndsAfterTheFrameAtOne)
{
    // A start time other than 0 shows that progress is counted from the moment of starting, not
    // from the clock's own zero.
    ManualAnimationClock clock(100.0);
    Log log;
    RecordingDelegate delegate(log);
    RecordingAnimation animation(log);
    animation.setDuration(0.5);
    animation.setDelegate(&delegate);
    animation.startAnimation();
    EXPECT_TRUE(animation.isAnimating());
    EXPECT_TRUE(log.entries.isEmpty()) << "start must not run a frame itself";

    // Each step is 0.125 / 0.5 = 0.25 of the run. These fractions are exact in binary, so the log
    // can be compared as text. The next advance reaches 0.675 seconds, which would be 1.35 without
    // the clamp.
    for (int i = 0; i < 3; ++i)
        clock.advance(0.125);
    clock.advance(0.3);   // past the end: clamped to 1
    clock.advance(0.1);   // nothing runs any more

    EXPECT_EQ(log.entries, (QStringList{"frame 0.25", "frame 0.5", "frame 0.75", "frame 1", "end"}));
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_EQ(animation.currentProgress(), 1.0f);

    // Started again, it runs from 0 on the clock's current time.
    log.entries.clear();
    // The clock now stands at 100.775. Measured from the first start, the next frame would be
    // clamped to 1 and not be 0.5.
    animation.startAnimation();
    clock.advance(0.25);
    EXPECT_EQ(log.entries, (QStringList{"frame 0.5"}));
}

TEST(Animation, ZeroOrNegativeDurationDeliversOneBeforeTheEnd)
{
    for (double duration : {0.0, -1.0}) {
        SCOPED_TRACE(duration);
        ManualAnimationClock clock;
        Log log;
        RecordingDelegate delegate(log);
        RecordingAnimation animation(log);
        animation.setDuration(duration);
        animation.setDelegate(&delegate);
        animation.startAnimation();
        // An advance by no time still runs a frame. Without a special case a zero duration would
        // mean dividing by zero, and a negative one would give no sensible progress.
        clock.advance(0);
        EXPECT_EQ(log.entries, (QStringList{"frame 1", "end"}));
    }
}

TEST(Animation, StopTellsTheDelegateAndNoFrameFollows)
{
    ManualAnimationClock clock;
    Log log;
    RecordingDelegate delegate(log);
    RecordingAnimation animation(log);
    animation.setDuration(1);
    animation.setDelegate(&delegate);
    animation.stopAnimation();   // not running: nothing
    animation.startAnimation();
    clock.advance(0.5);
    animation.stopAnimation();
    // Passes the planned end of the run, so a frame or an "end" would appear if the clock still
    // held the animation.
    clock.advance(1);
    EXPECT_EQ(log.entries, (QStringList{"frame 0.5", "stop"}));

    // Without a delegate it still runs and ends.
    log.entries.clear();
    animation.setDelegate(nullptr);
    animation.startAnimation();
    clock.advance(2);
    EXPECT_EQ(log.entries, (QStringList{"frame 1"}));
    EXPECT_FALSE(animation.isAnimating());
}

TEST(Animation, ReceiversMayStopRestartOrDeleteTheAnimation)
{
    ManualAnimationClock clock;
    Log log;
    RecordingDelegate delegate(log);

    {
        SCOPED_TRACE("stopped in a frame: no end");
        RecordingAnimation a(log);
        a.setDuration(0);
        a.setDelegate(&delegate);
        // The frame at 1 is delivered before the end call, so a stop made inside it must turn the
        // "end" into a "stop".
        a.onFrame = [&a](float) { a.stopAnimation(); };
        a.startAnimation();
        clock.advance(0);
        EXPECT_EQ(log.entries, (QStringList{"frame 1", "stop"}));
    }
    {
        SCOPED_TRACE("restarted in the last frame: the new run goes on");
        log.entries.clear();
        RecordingAnimation a(log);
        a.setDuration(1);
        a.setDelegate(&delegate);
        bool restarted = false;
        a.onFrame = [&](float p) {
            // The flag limits this to one restart; otherwise each new run would restart itself on
            // reaching 1.
            if (p == 1.0f && !restarted) {
                restarted = true;
                a.stopAnimation();
                a.startAnimation();
            }
        };
        a.startAnimation();
        // The run begun inside this advance gets no frame from it. Its first comes with the next
        // advance, at 0.5, and the old run must not add an "end".
        clock.advance(1);
        EXPECT_TRUE(a.isAnimating());
        clock.advance(0.5);
        EXPECT_EQ(log.entries, (QStringList{"frame 1", "stop", "frame 0.5"}));
    }
    {
        SCOPED_TRACE("deleted in a frame and in the end call");
        log.entries.clear();
        auto *inFrame = new RecordingAnimation(log);
        inFrame->setDuration(1);
        inFrame->setDelegate(&delegate);
        // Deletes the object that owns this very closure, which works only because
        // setCurrentProgress calls a copy of it.
        inFrame->onFrame = [inFrame](float) { delete inFrame; };
        auto *atEnd = new RecordingAnimation(log);
        atEnd->setDuration(0);
        RecordingDelegate deleting(log);
        deleting.onEnd = [](Animation *a) { delete a; };
        atEnd->setDelegate(&deleting);
        inFrame->startAnimation();
        atEnd->startAnimation();
        clock.advance(0.5);
        // Both animations were deleted during the first advance, so this one must find nothing to
        // run and add nothing to the log.
        clock.advance(0.5);
        EXPECT_EQ(log.entries, (QStringList{"frame 0.5", "frame 1", "end"}));
    }
}

TEST(Animation, ManualClockIsCurrentForItsLifetimeAndDropsItsAnimations)
{
    Log log;
    RecordingDelegate delegate(log);
    RecordingAnimation animation(log);
    animation.setDuration(1);
    animation.setDelegate(&delegate);
    {
        ManualAnimationClock outer(5);
        {
            ManualAnimationClock inner(7);
            EXPECT_EQ(AnimationClock::current().now(), 7);
            // The animation joins the clock that is current at the start. When inner goes away it
            // stops without a delegate call and does not move to outer, so the advance below
            // yields no frame.
            animation.startAnimation();
        }
        EXPECT_EQ(AnimationClock::current().now(), 5);
        EXPECT_FALSE(animation.isAnimating());
        outer.advance(1);
    }
    EXPECT_EQ(&AnimationClock::current(), &AnimationClock::system());
    EXPECT_TRUE(log.entries.isEmpty());
}

TEST(Animation, SystemClockRunsOnTheEventLoopWithoutBlocking)
{
    Log log;
    RecordingDelegate delegate(log);
    RecordingAnimation animation(log);
    animation.setDuration(0.1);
    animation.setDelegate(&delegate);
    QElapsedTimer t;
    t.start();
    animation.startAnimation();
    EXPECT_TRUE(log.entries.isEmpty());

    // Runs the event loop while waiting, which the system clock needs to deliver frames. The limit
    // of 3 seconds only keeps a failure from hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.entries.contains(QStringLiteral("end")); }, 3000));
    // Allows 5 ms less than the duration of 100 ms, as the two clocks need not agree exactly.
    EXPECT_GE(t.elapsed(), 95);
    EXPECT_GT(log.frames.size(), 2);   // about six at 60 Hz
    EXPECT_EQ(log.frames.last(), 1.0f);
    EXPECT_EQ(log.entries.last(), QStringLiteral("end"));
    // Real frame times vary, so only the order is checked: progress may repeat but must not go
    // back.
    for (int i = 1; i < log.frames.size(); ++i)
        EXPECT_LE(log.frames[i - 1], log.frames[i]);

    // A zero duration ends on the first frame.
    log = {};
    animation.setDuration(0);
    animation.startAnimation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !animation.isAnimating(); }, 3000));
    EXPECT_EQ(log.entries, (QStringList{"frame 1", "end"}));
}
