/*
 * Checks the eased values that CollapseAnimation and ShrinkAnimation hand to their delegates, and
 * the order in which values and the end arrive. Some tests set the progress directly to look at
 * the curves alone; others start the animations and step a ManualAnimationClock through a run.
 * EasedValues logs both kinds of animation in one list, so the order of calls matters when one
 * delegate serves two animations. The last test sets progress from another thread and needs the
 * main event loop to run before anything arrives.
 */
#include "app/windows/CollapseAnimation.h"
#include "app/windows/ShrinkAnimation.h"
#include "platform/animation/ManualAnimationClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Hears both kinds of eased values and the end, in one log.
class EasedValues : public CollapseAnimationDelegate, public ShrinkAnimationDelegate {
public:
    QList<double> values;
    QStringList calls;
    // Filled by the collapse call alone, for the test that sets progress from a worker thread.
    QList<QThread *> threads;

    void collapseAnimation(CollapseAnimation *, double progress) override
    {
        values << progress;
        calls << QStringLiteral("collapse");
        threads << QThread::currentThread();
    }
    void shrinkAnimation(ShrinkAnimation *, double progress) override
    {
        values << progress;
        calls << QStringLiteral("shrink");
    }
    void animationDidEnd(platform::Animation *) override { calls << QStringLiteral("end"); }
};

// Answers only the platform's calls.
class EndOnly : public platform::AnimationDelegate {
public:
    int ends = 0;
    void animationDidEnd(platform::Animation *) override { ++ends; }
};

// The expected spring curve: an ease-out, 1 - (1 - p)², plus a sine bump that is zero at both
// ends. It is rounded to float once, at the end, so the result can be compared exactly.
double shrinkReference(float p)
{
    const double d = p;
    return double(float(1.0 - (1.0 - d) * (1.0 - d) + 0.4 * std::sin(std::numbers::pi * d)));
}

} // namespace

TEST(NoteAnimations, EasedValuesPerProgress)
{
    EasedValues delegate;
    CollapseAnimation collapse(&delegate);
    ShrinkAnimation shrink(&delegate);
    const struct {
        float p;
        double collapse;
        double shrink;
        double tolerance;   // of the shrink value
    } rows[] = {
        {0.0f, 0.0, 0.0, 0.0},
        {0.25f, 0.0625, 0.7203, 0.001},
        {0.5f, 0.25, 1.15, 0.001},
        {0.75f, 0.5625, 1.2203, 0.001},
        {1.0f, 1.0, 1.0, 0.0},   // the sine term is far below single precision
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.p);
        delegate.values.clear();
        // The collapse goes first, so its value is at index 0 and the shrink's at index 1.
        collapse.setCurrentProgress(row.p);
        shrink.setCurrentProgress(row.p);
        ASSERT_EQ(delegate.values.size(), 2);
        // Exact comparison works because the squares of these quarters have no rounding error:
        // 0.75 * 0.75 is 0.5625 in binary too.
        EXPECT_EQ(delegate.values[0], row.collapse);
        // Start and end must be hit exactly; the values between are given to four digits. At 0.25
        // the curve is 0.4375 + 0.4 * 0.7071 = 0.7203.
        if (row.tolerance == 0.0) {
            EXPECT_EQ(delegate.values[1], row.shrink);
        } else {
            EXPECT_NEAR(delegate.values[1], row.shrink, row.tolerance);
        }
        // The animation keeps the plain progress; only the delegate sees the eased value.
        EXPECT_EQ(collapse.currentProgress(), row.p);
        EXPECT_EQ(shrink.currentProgress(), row.p);
    }

    // Both are single precision values: p * p as a float product, the spring computed in
    // double and then rounded.
    const float p = 0.1f;
    delegate.values.clear();
    collapse.setCurrentProgress(p);
    shrink.setCurrentProgress(p);
    EXPECT_EQ(delegate.values[0], double(p * p));
    // 0.1 has no exact binary form, so float and double products differ here. The quarters above
    // could not tell the two apart.
    EXPECT_NE(delegate.values[0], double(p) * double(p));
    EXPECT_EQ(delegate.values[1], shrinkReference(p));
}

TEST(NoteAnimations, SpringBackOvershootsToAbout1235NearTwoThirds)
{
    EasedValues delegate;
    ShrinkAnimation shrink(&delegate);
    double best = 0;
    float bestP = 0;
    for (int i = 0; i <= 1000; ++i) {
        const float p = float(i) / 1000.0f;
        delegate.values.clear();
        shrink.setCurrentProgress(p);
        // value(0) gives 0 for an empty list, so a missing report fails the checks below instead
        // of reading out of bounds.
        if (delegate.values.value(0) > best) {
            best = delegate.values[0];
            bestP = p;
        }
    }
    // At 0.674 the curve is 1 - 0.326² + 0.4 * 0.854, about 1.2354.
    EXPECT_NEAR(best, 1.235, 0.001);
    EXPECT_NEAR(bestP, 0.674, 0.01);
}

TEST(NoteAnimations, RunsReportTheLastValueBeforeTheEnd)
{
    const struct {
        const char *name;
        double duration;
    } rows[] = {{"fold", 0.15}, {"zero speed", 0.0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualAnimationClock clock;
        EasedValues delegate;
        CollapseAnimation collapse(&delegate);
        collapse.setDuration(row.duration);
        collapse.startAnimation();
        // At most 20 ticks, a third of a second, which is well over 0.15 s. An animation that
        // never ends then fails the assertion below instead of hanging the test.
        for (int i = 0; i < 20 && collapse.isAnimating(); ++i)
            clock.advance(1.0 / 60);
        ASSERT_FALSE(collapse.isAnimating());
        // At least one value and the end, whichever duration is used.
        ASSERT_GE(delegate.calls.size(), 2);
        EXPECT_EQ(delegate.calls.last(), QStringLiteral("end"));
        EXPECT_EQ(delegate.values.last(), 1.0);
        EXPECT_EQ(delegate.calls.count(QStringLiteral("end")), 1);
    }

    // A spring back of 0.1 s passes above 1 on its way and settles at exactly 1.
    platform::ManualAnimationClock clock;
    EasedValues delegate;
    ShrinkAnimation shrink(&delegate);
    shrink.setDuration(0.1);
    shrink.startAnimation();
    for (int i = 0; i < 10; ++i)
        clock.advance(0.01);
    // Ten ticks of 0.01 s cover the 0.1 s. Exactly ten values means one for each tick and none
    // from the start itself.
    ASSERT_EQ(delegate.values.size(), 10);
    // The tick at 0.7 gives 0.91 + 0.4 * 0.809, about 1.234.
    EXPECT_GT(*std::max_element(delegate.values.begin(), delegate.values.end()), 1.2);
    EXPECT_EQ(delegate.values.last(), 1.0);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("end"));
}

TEST(NoteAnimations, DelegatesWithoutTheProgressCallStillSeeTheEnd)
{
    platform::ManualAnimationClock clock;
    EndOnly delegate;
    CollapseAnimation collapse(&delegate);
    ShrinkAnimation shrink(&delegate);
    CollapseAnimation noDelegate;
    // The casts give the list one element type, which the loop needs to deduce it.
    for (platform::Animation *a : {static_cast<platform::Animation *>(&collapse),
                                   static_cast<platform::Animation *>(&shrink),
                                   static_cast<platform::Animation *>(&noDelegate)}) {
        a->setDuration(0.2);
        a->startAnimation();
    }
    clock.advance(0.1);
    EXPECT_TRUE(collapse.isAnimating()) << "it runs its full duration";
    clock.advance(0.1);
    EXPECT_FALSE(collapse.isAnimating());
    EXPECT_FALSE(shrink.isAnimating());
    EXPECT_FALSE(noDelegate.isAnimating());
    // One end each from the collapse and the shrink, which share this delegate; the third
    // animation has nobody to tell.
    EXPECT_EQ(delegate.ends, 2);
}

TEST(NoteAnimations, CollapseProgressFromAnotherThreadReachesTheDelegateOnTheMainThread)
{
    EasedValues first;
    EasedValues second;
    CollapseAnimation collapse(&first);
    std::thread worker([&collapse] { collapse.setCurrentProgress(0.5f); });
    // Joined first, so the worker's call is known to have returned when the list is checked.
    worker.join();
    EXPECT_TRUE(first.values.isEmpty()) << "queued, not called on the worker";
    // The delegate is the one set when the call runs.
    collapse.setDelegate(&second);
    // Runs the event loop, where the queued call is delivered, and gives up after two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.values.isEmpty(); }, 2000));
    EXPECT_TRUE(first.values.isEmpty());
    EXPECT_EQ(second.values, QList<double>{0.25});
    EXPECT_EQ(second.threads, QList<QThread *>{QCoreApplication::instance()->thread()});

    // An animation gone before its queued call runs is skipped.
    auto *doomed = new CollapseAnimation(&first);
    std::thread other([doomed] { doomed->setCurrentProgress(1.0f); });
    other.join();
    // Deleted while its call is still queued: no events have been processed since the worker set
    // the progress.
    delete doomed;
    QCoreApplication::processEvents();
    // A second pass also runs whatever the first one posted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.values.isEmpty());
}
