#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The pool whose work the current thread is running, for DispatchQueue::isCurrent().
thread_local const QThreadPool *t_currentPool = nullptr;

QCoreApplication *mainReceiver(const char *what)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        qWarning() << "MainQueue: no application object; dropped" << what;
    return app;
}

} // namespace

struct DispatchHandle::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // Touched on the main thread only.
    std::function<void()> work;
    DispatchContext context;
};

namespace {

// Delayed work falling due in the same millisecond shares one timer: a thousand notes each
// asking for the same short delay while they open cost one timer, not a thousand. Within a
// batch, work runs in the order it was asked for, as separate timers of one deadline would.
class DelayedBatches {
public:
    static DelayedBatches &instance()
    {
        static DelayedBatches batches;
        return batches;
    }

    void add(QCoreApplication *app, int ms, std::shared_ptr<DispatchHandle::State> state)
    {
        if (!m_clock.isValid())
            m_clock.start();
        const qint64 due = m_clock.elapsed() + ms;
        auto it = m_batches.find(due);
        if (it != m_batches.end() && !it->second.timer) {   // its application has gone
            m_batches.erase(it);
            it = m_batches.end();
        }
        if (it == m_batches.end()) {
            auto *timer = new QTimer(app);
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            it = m_batches.emplace(due, Batch{timer, {}}).first;
            QObject::connect(timer, &QTimer::timeout, timer, [this, due, timer] { fire(due, timer); });
            timer->start(ms);
        }
        it->second.states.push_back(std::move(state));
    }

private:
    struct Batch {
        QPointer<QTimer> timer;
        std::vector<std::shared_ptr<DispatchHandle::State>> states;
    };

    void fire(qint64 due, QTimer *timer)
    {
        timer->deleteLater();
        auto it = m_batches.find(due);
        if (it == m_batches.end() || it->second.timer != timer)
            return;
        // Taken out first: work that asks for more delayed work starts a new batch.
        std::vector<std::shared_ptr<DispatchHandle::State>> states = std::move(it->second.states);
        m_batches.erase(it);
        for (const auto &state : states) {
            if (state->cancelled)
                continue;
            state->done = true;
            std::function<void()> work = std::move(state->work);
            state->work = nullptr;
            if (work && state->context.isAlive())
                work();
        }
    }

    QElapsedTimer m_clock;
    std::map<qint64, Batch> m_batches;
};

} // namespace

void DispatchHandle::cancel()
{
    if (!m_state || m_state->done)
        return;
    m_state->cancelled = true;
    // Free the work (and what it holds) now rather than when its time would have come.
    if (MainQueue::isMainThread())
        m_state->work = nullptr;
}

bool DispatchHandle::isPending() const
{
    return m_state && !m_state->cancelled && !m_state->done;
}

bool MainQueue::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MainQueue::async(std::function<void()> work, DispatchContext context)
{
    QCoreApplication *app = mainReceiver("async work");
    if (!app || !work)
        return;
    // Every item goes to the same receiver, so Qt delivers them in the order posted.
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work), context] {
            if (context.isAlive())
                work();
        },
        Qt::QueuedConnection);
}

DispatchHandle MainQueue::after(double seconds, std::function<void()> work, DispatchContext context)
{
    DispatchHandle handle;
    handle.m_state = std::make_shared<DispatchHandle::State>();
    QCoreApplication *app = mainReceiver("delayed work");
    if (!app || !work) {
        handle.m_state->done = true;
        return handle;
    }
    const int ms = std::isfinite(seconds) && seconds > 0 ? int(std::lround(std::min(seconds, 2.0e6) * 1000.0)) : 0;
    auto arm = [state = handle.m_state, work = std::move(work), context, ms, app]() mutable {
        if (state->cancelled)
            return;
        state->work = std::move(work);
        state->context = context;
        DelayedBatches::instance().add(app, ms, state);
    };
    // Timers belong to the main thread; from elsewhere, hop there first.
    if (isMainThread())
        arm();
    else
        QMetaObject::invokeMethod(app, std::move(arm), Qt::QueuedConnection);
    return handle;
}

namespace {

// Queues with threads of their own. Their work finishes while the application object still
// exists: a queue kept in a static would otherwise run on while the application is taken down
// (image plugins unloaded, fonts gone) and only be waited for after main has returned.
struct OwnPools {
    std::mutex mutex;
    std::vector<QThreadPool *> pools;
    bool drainRegistered = false;
};

OwnPools &ownPools()
{
    static OwnPools pools;
    return pools;
}

void drainOwnPools()
{
    std::vector<QThreadPool *> pools;
    {
        OwnPools &own = ownPools();
        std::lock_guard lock(own.mutex);
        pools = own.pools;
        own.drainRegistered = false;
    }
    for (QThreadPool *pool : pools)
        pool->waitForDone();
}

} // namespace

DispatchQueue::DispatchQueue(const QString &label, int maxConcurrency)
    : m_label(label), m_ownPool(std::make_unique<QThreadPool>()), m_pool(m_ownPool.get())
{
    m_pool->setObjectName(label);
    m_pool->setMaxThreadCount(std::max(1, maxConcurrency));
    OwnPools &own = ownPools();
    std::lock_guard lock(own.mutex);
    own.pools.push_back(m_pool);
    if (!own.drainRegistered && QCoreApplication::instance()) {
        own.drainRegistered = true;
        qAddPostRoutine(drainOwnPools);
    }
}

DispatchQueue::DispatchQueue(QThreadPool *shared, const QString &label) : m_label(label), m_pool(shared) {}

DispatchQueue::~DispatchQueue()
{
    if (!m_ownPool)
        return;
    {
        OwnPools &own = ownPools();
        std::lock_guard lock(own.mutex);
        std::erase(own.pools, m_pool);
    }
    m_ownPool->waitForDone();
}

DispatchQueue &DispatchQueue::global()
{
    static DispatchQueue queue(QThreadPool::globalInstance(), QStringLiteral("global"));
    return queue;
}

int DispatchQueue::maxConcurrency() const
{
    return m_pool->maxThreadCount();
}

bool DispatchQueue::isCurrent() const
{
    return t_currentPool == m_pool;
}

void DispatchQueue::async(std::function<void()> work)
{
    if (!work)
        return;
    const QThreadPool *pool = m_pool;
    m_pool->start([pool, work = std::move(work)] {
        const QThreadPool *outer = t_currentPool;
        t_currentPool = pool;
        work();
        t_currentPool = outer;
    });
}

namespace {

// Seven threads kept for applyInParallel, asleep while there is nothing to share: starting
// threads for every batch would cost as much as a small batch. One batch at a time; a caller
// that finds them busy does its batch alone.
class ParallelHelpers {
public:
    static constexpr size_t Count = 7;

    static ParallelHelpers &shared()
    {
        // Never destroyed: the threads sleep through the program's exit.
        static ParallelHelpers *helpers = new ParallelHelpers;
        return *helpers;
    }

    std::mutex &busy() { return busy_; }

    // Runs ranges 1..ranges-1 of the batch on the helpers while the caller runs range 0, and
    // returns when all are done. The caller holds busy().
    void run(size_t ranges, const std::function<void(size_t range)> &range)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            range_ = &range;
            next_ = 1;
            ranges_ = ranges;
            unfinished_ = ranges - 1;
            ++generation_;
        }
        wake_.notify_all();
        range(0);
        takeRanges();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return unfinished_ == 0; });
        range_ = nullptr;
    }

private:
    ParallelHelpers()
    {
        for (size_t t = 0; t < Count; ++t)
            std::thread([this] { serve(); }).detach();
    }

    // Takes ranges of the current batch until none is left.
    void takeRanges()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!range_ || next_ >= ranges_)
                return;
            const size_t index = next_++;
            const std::function<void(size_t)> *range = range_;
            lock.unlock();
            (*range)(index);
            lock.lock();
            if (--unfinished_ == 0)
                done_.notify_all();
        }
    }

    void serve()
    {
        quint64 seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
            }
            takeRanges();
        }
    }

    std::mutex busy_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(size_t)> *range_ = nullptr;
    size_t next_ = 0;
    size_t ranges_ = 0;
    size_t unfinished_ = 0;
    quint64 generation_ = 0;
};

} // namespace

void applyInParallel(size_t count, size_t perThread, const std::function<void(size_t first, size_t last)> &work)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min({count / std::max<size_t>(perThread, 1), ParallelHelpers::Count + 1, cores});
    if (threads <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    ParallelHelpers &helpers = ParallelHelpers::shared();
    std::unique_lock<std::mutex> busy(helpers.busy(), std::try_to_lock);
    if (!busy.owns_lock()) {
        work(0, count);
        return;
    }
    const size_t chunk = (count + threads - 1) / threads;
    const size_t ranges = (count + chunk - 1) / chunk;
    helpers.run(ranges, [&](size_t range) { work(range * chunk, std::min(count, (range + 1) * chunk)); });
}

} // namespace platform
