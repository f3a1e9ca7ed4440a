/*
 * Checks how work reaches the main thread, how queues limit, finish and return their work, and how
 * a batch of steps is split between threads. Work posted to the main queue runs when the test lets
 * Qt process events, so these tests post first, check what must not have happened yet, and then
 * spin in QTest::qWaitFor. Lambdas mostly capture the test's locals by reference, so a test has to
 * wait for its work before those locals go out of scope. Values touched by several threads at once
 * are atomic or locked, while plain ones are written on the main thread or handed over by a
 * finished call.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using platform::DispatchHandle;
using platform::DispatchQueue;
using platform::MainQueue;

namespace {

// The application object belongs to the thread that created it, so its thread stands for the main
// one. A QCoreApplication must exist before this is called.
QThread *mainThread()
{
    return QCoreApplication::instance()->thread();
}

} // namespace

TEST(MainQueue, AsyncRunsLaterInCallOrder)
{
    // Needs no lock: the worker below only posts, and the appending itself happens on the main
    // thread.
    QList<int> order;
    for (int i = 0; i < 5; ++i)
        MainQueue::async([&order, i] { order << i; });
    // From a worker too: queued behind the ones above.
    std::thread worker([&] { MainQueue::async([&order] { order << 5; }); });
    // Joining before the wait fixes the position of 5: it was posted after 0 to 4 and is already
    // queued when events start to be processed.
    worker.join();
    EXPECT_TRUE(order.isEmpty());   // never run inside async()

    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 6; }, 2000));
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 3, 4, 5}));
}

TEST(MainQueue, AfterWaitsTheDelayAndKeepsDelayOrder)
{
    QList<int> order;
    QElapsedTimer clock;
    clock.start();
    // Stays at -1 if the slow work never runs, which would fail the last check as well.
    qint64 lateAt = -1;
    MainQueue::after(0.15, [&] {
        order << 2;
        lateAt = clock.elapsed();
    });
    // Asked for in the reverse of the due order, so an implementation that ran work in call order
    // would give 2, 1, 0.
    MainQueue::after(0.02, [&] { order << 1; });
    MainQueue::after(-1, [&] { order << 0; });   // a negative delay means now

    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 3000));
    EXPECT_EQ(order, (QList<int>{0, 1, 2}));
    // The delay is 150 ms; the bound of 145 tolerates a timer that fires a little early.
    EXPECT_GE(lateAt, 145);
}

TEST(MainQueue, WorkOfADeadContextIsDropped)
{
    bool asyncRan = false, afterRan = false, aliveRan = false;
    // On the heap so that it can be destroyed in mid-test, while the other context lives until the
    // end.
    auto context = std::make_unique<QObject>();
    QObject alive;
    MainQueue::async([&] { asyncRan = true; }, context.get());
    MainQueue::after(0.01, [&] { afterRan = true; }, context.get());
    // Due last, at 20 ms against 10 ms, so once it has run the dropped work has had its chance and
    // the two negative checks mean something.
    MainQueue::after(0.02, [&] { aliveRan = true; }, &alive);
    context.reset();

    EXPECT_TRUE(QTest::qWaitFor([&] { return aliveRan; }, 2000));
    EXPECT_FALSE(asyncRan);
    EXPECT_FALSE(afterRan);
}

TEST(MainQueue, CancelledDelayedWorkDoesNotRun)
{
    bool cancelledRan = false, otherRan = false;
    DispatchHandle handle = MainQueue::after(0.01, [&] { cancelledRan = true; });
    // Outlasts the cancelled work, 30 ms against 10 ms, and so tells the test when to look.
    DispatchHandle other = MainQueue::after(0.03, [&] { otherRan = true; });
    EXPECT_TRUE(handle.isPending());
    handle.cancel();
    EXPECT_FALSE(handle.isPending());

    // Armed from a worker (the timer is made on the main thread later) and cancelled before.
    bool workerRan = false;
    // Assigned on the worker and used here only after join(), which makes the write visible to
    // this thread.
    DispatchHandle fromWorker;
    std::thread worker([&] { fromWorker = MainQueue::after(0.01, [&] { workerRan = true; }); });
    worker.join();
    fromWorker.cancel();

    EXPECT_TRUE(QTest::qWaitFor([&] { return otherRan; }, 2000));
    // Extra time for work that was wrongly kept and is merely late.
    QTest::qWait(30);
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(workerRan);
    EXPECT_FALSE(other.isPending());
    other.cancel();   // after it ran: nothing happens
    EXPECT_TRUE(otherRan);
}

// Many notes asking for the same delay at once share timers; each still runs once, in the
// order asked, a cancelled one frees what it holds at once, and work asking for more delayed
// work from inside a batch gets it.
TEST(MainQueue, WorkDueTogetherSharesATimerAndKeepsItsOrder)
{
    // Counts the QTimer objects below the application object. Only the growth over the first count
    // matters, as timers of other origin may already be there.
    const auto timers = [] { return QCoreApplication::instance()->findChildren<QTimer *>().size(); };
    const qsizetype before = timers();
    QList<int> order;
    // A probe for the closure's lifetime: two owners are this variable and the captured copy. The
    // count must fall to one inside cancel(), before any event is processed.
    auto held = std::make_shared<int>(7);
    std::vector<DispatchHandle> handles;
    for (int i = 0; i < 1000; ++i)
        handles.push_back(MainQueue::after(0.1, [&order, i] { order << i; }));
    DispatchHandle cancelled = MainQueue::after(0.1, [held] { ADD_FAILURE() << "cancelled work ran"; });
    // A loose bound: 1001 requests may need more than one timer, but nowhere near one each.
    EXPECT_LT(timers() - before, 100);
    EXPECT_EQ(held.use_count(), 2);
    cancelled.cancel();
    EXPECT_EQ(held.use_count(), 1);

    bool nestedRan = false;
    // Asked for after the thousand others with the same delay, so when the nested work has run,
    // those are expected to be done too.
    MainQueue::after(0.1, [&] { MainQueue::after(0, [&] { nestedRan = true; }); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return nestedRan; }, 3000));
    // Stops the test on a wrong size, because the loop below indexes up to 999.
    ASSERT_EQ(order.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[i], i);
    for (const DispatchHandle &h : handles)
        EXPECT_FALSE(h.isPending());
}

TEST(DispatchQueue, RespectsItsConcurrencyLimit)
{
    // Declared outside the queue's scope, so the counters outlive the tasks that refer to them.
    std::atomic<int> running{0}, highest{0}, done{0};
    {
        DispatchQueue queue(QStringLiteral("Icon Loading Queue"), 2);
        EXPECT_EQ(queue.label(), QStringLiteral("Icon Loading Queue"));
        EXPECT_EQ(queue.maxConcurrency(), 2);
        for (int i = 0; i < 8; ++i) {
            queue.async([&] {
                const int now = ++running;
                int seen = highest;
                // Raises the maximum without a lock. A failed exchange reloads seen, so the loop
                // ends once this value is stored or another thread has stored one at least as
                // high: with now 2 and seen 1 it stores 2, or finds 2 there already and stops.
                while (now > seen && !highest.compare_exchange_weak(seen, now)) {
                }
                // Keeps tasks overlapping; if they ended at once, one thread could do them all and
                // the maximum would stay at 1.
                QThread::msleep(15);
                --running;
                ++done;
            });
        }
    }   // destruction waits for all of it
    EXPECT_EQ(done, 8);
    EXPECT_EQ(highest, 2);
}

TEST(DispatchQueue, DestructionWaitsForRunningWork)
{
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    {
        DispatchQueue queue(QStringLiteral("slow"));
        queue.async([&] {
            started = true;
            QThread::msleep(100);
            finished = true;
        });
        // Makes sure the destructor meets work that is already running, not work still waiting in
        // the queue.
        while (!started)
            QThread::msleep(1);
    }
    EXPECT_TRUE(finished);
}

TEST(DispatchQueue, SyncReturnsTheValueFromAQueueThread)
{
    DispatchQueue queue(QStringLiteral("single"), 1);
    // Can be a plain pointer, since sync() returns only after the lambda has written it.
    QThread *ranOn = nullptr;
    const int value = queue.sync([&] {
        ranOn = QThread::currentThread();
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_NE(ranOn, mainThread());

    // Global queue, move-only result.
    auto text = DispatchQueue::global().sync([] { return std::make_unique<QString>(QStringLiteral("decoded")); });
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("decoded"));

    // Nested on a queue of one thread: would wait on itself if it were queued behind.
    const int nested = queue.sync([&] { return queue.sync([] { return 7; }) + 1; });
    // The inner call gives 7 and the outer adds 1. Getting here at all shows that the only thread
    // did not wait for itself.
    EXPECT_EQ(nested, 8);
}

TEST(DispatchQueue, RunThenOnMainDeliversOnTheMainThread)
{
    DispatchQueue queue(QStringLiteral("Icon Loading Queue"));
    QThread *workThread = nullptr;
    QThread *doneThread = nullptr;
    int result = 0;
    bool voidDone = false;
    QObject context;
    platform::runThenOnMain(
        queue,
        [&] {
            workThread = QThread::currentThread();
            return 6 * 7;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
        },
        &context);
    // Work without a result takes a callback without an argument, and the context may be left out.
    platform::runThenOnMain(DispatchQueue::global(), [] {}, [&] { voidDone = true; });

    // Zero can serve as "not yet" because the expected result is 42. Both callbacks run on this
    // thread during the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result != 0 && voidDone; }, 2000));
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, mainThread());
    EXPECT_EQ(doneThread, mainThread());
}

TEST(DispatchQueue, RunThenOnMainDropsTheResultOfADeadContext)
{
    DispatchQueue queue(QStringLiteral("q"), 1);
    // Holds the work back until the context is gone, so that the order of the two does not depend
    // on timing.
    std::atomic<bool> release{false};
    std::atomic<bool> workRan{false};
    bool doneRan = false;
    auto context = std::make_unique<QObject>();
    platform::runThenOnMain(
        queue,
        [&] {
            while (!release)
                QThread::msleep(1);
            workRan = true;
            return 1;
        },
        [&](int) { doneRan = true; },
        context.get());
    context.reset();   // dies while the work runs
    release = true;

    EXPECT_TRUE(QTest::qWaitFor([&] { return workRan.load(); }, 2000));
    // The work sets its flag just before it returns, so a result wrongly delivered would arrive a
    // little later.
    QTest::qWait(30);
    EXPECT_FALSE(doneRan);
}

// Every step runs exactly once, in contiguous ranges; a large batch is shared between threads,
// the caller among them.
TEST(ApplyInParallel, RunsEveryStepOnceAndSharesLargeBatches)
{
    struct Row {
        size_t count;
        // The share that makes another thread worthwhile: below twice this number the caller must
        // do everything alone.
        size_t perThread;
        bool slow;   // each range takes a while, so that the helpers surely take some
    };
    const Row rows[] = {{0, 1, false}, {1, 1, false}, {1023, 1024, false}, {2048, 1024, false},
                        {10007, 1024, false}, {5, 1, true}, {9000, 1000, true}};
    const bool cores = std::thread::hardware_concurrency() > 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.count);
        // One counter for each step, so that a skipped step shows as 0 and a repeated one as 2.
        std::vector<std::atomic<int>> runs(row.count);
        std::mutex lock;
        std::set<std::thread::id> threads;
        platform::applyInParallel(row.count, row.perThread, [&](size_t first, size_t last) {
            EXPECT_LT(first, last);
            EXPECT_LE(last, row.count);
            for (size_t i = first; i < last; ++i)
                ++runs[i];
            if (row.slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Ranges may end on several threads at once, and std::set does not allow concurrent
            // inserts.
            const std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
        });
        for (size_t i = 0; i < row.count; ++i) {
            ASSERT_EQ(runs[i].load(), 1) << i;
        }
        if (row.count > 0) {
            EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "the caller takes a share";
        }
        if (row.slow && cores) {
            EXPECT_GT(threads.size(), 1u);
        }
        // For example, 1023 steps are fewer than 2 * 1024 and stay on the caller. With no steps
        // the function is not called, so no thread is recorded.
        if (row.count < 2 * row.perThread) {
            EXPECT_EQ(threads.size(), row.count > 0 ? 1u : 0u);
        }
        EXPECT_LE(threads.size(), 8u);
    }
}

// A batch started from inside a batch, or by two threads at once, still runs whole: the
// helpers take one batch at a time and the others run on their callers.
TEST(ApplyInParallel, NestedAndConcurrentBatchesAllComplete)
{
    std::atomic<size_t> steps = 0;
    const auto inner = [&](size_t first, size_t last) { steps += last - first; };
    // Each of the 16 outer steps starts a batch of its own, possibly from a helper that is itself
    // busy with the outer batch.
    const auto outer = [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i)
            platform::applyInParallel(4096, 1024, inner);
    };
    std::thread other([&] { platform::applyInParallel(16, 1, outer); });
    platform::applyInParallel(16, 1, outer);
    other.join();
    // Two callers, 16 outer steps each and 4096 inner steps give 131072; a lost or doubled range
    // would change the sum.
    EXPECT_EQ(steps.load(), size_t(2 * 16 * 4096));
}
