#pragma once

// Work queues. The main queue runs work on the main thread's event loop, now (on the next
// turn) or after a delay; background queues run work on thread pools: the global queue on
// Qt's shared pool, a named queue on a pool of its own with a bounded concurrency.
// Results of background work come back to the main queue through runThenOnMain().

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

class QThreadPool;

namespace platform {

// Guards work against the death of an object it belongs to. Made on the thread that
// schedules the work (while the object surely lives), checked on the main thread.
class DispatchContext {
public:
    DispatchContext(const QObject *object = nullptr) : m_object(object), m_required(object != nullptr) {}
    bool isAlive() const { return !m_required || !m_object.isNull(); }

private:
    QPointer<const QObject> m_object;
    bool m_required;
};

// Pending delayed work on the main queue. Copies share the same work.
class DispatchHandle {
public:
    DispatchHandle() = default;
    // The work will not run. Does nothing once it has run.
    void cancel();
    bool isPending() const;

    struct State;   // opaque

private:
    friend class MainQueue;
    std::shared_ptr<State> m_state;
};

class MainQueue {
public:
    MainQueue() = delete;

    // Runs work on the main thread on a later turn of its event loop, in the order of the
    // calls. Callable from any thread. Work whose context object has died is dropped.
    static void async(std::function<void()> work, DispatchContext context = {});

    // Runs work on the main thread after the given number of seconds.
    static DispatchHandle after(double seconds, std::function<void()> work, DispatchContext context = {});

    static bool isMainThread();
};

class DispatchQueue {
public:
    // A concurrent queue with its own threads, running at most maxConcurrency items at once.
    explicit DispatchQueue(const QString &label, int maxConcurrency = QThread::idealThreadCount());
    // Waits for the queue's work, running and queued, to finish.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    // The queue on Qt's shared thread pool; lives for the whole run.
    static DispatchQueue &global();

    QString label() const { return m_label; }
    int maxConcurrency() const;

    void async(std::function<void()> work);

    // Runs work on the queue and waits for its result. Fine from the main thread as long as
    // the work does not need the main thread. Called from the queue's own work it runs in
    // place, so a saturated queue cannot deadlock on itself.
    template <typename Work>
    std::invoke_result_t<Work &> sync(Work &&work)
    {
        using Result = std::invoke_result_t<Work &>;
        if (isCurrent())
            return work();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
        std::future<Result> result = task->get_future();
        async([task] { (*task)(); });
        return result.get();
    }

    // Whether the calling thread is running work of this queue.
    bool isCurrent() const;

private:
    DispatchQueue(QThreadPool *shared, const QString &label);

    QString m_label;
    std::unique_ptr<QThreadPool> m_ownPool;
    QThreadPool *m_pool;
};

// Runs work on the queue, then done(result) on the main queue. done is dropped when the
// context object has died by then; the work itself still runs.
template <typename Work, typename Done>
void runThenOnMain(DispatchQueue &queue, Work work, Done done, DispatchContext context = {})
{
    using Result = std::invoke_result_t<Work &>;
    queue.async([work = std::move(work), done = std::move(done), context]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
            MainQueue::async(done, context);
        } else {
            auto result = std::make_shared<Result>(work());
            MainQueue::async([done, result]() mutable { done(std::move(*result)); }, context);
        }
    });
}

// Runs work(first, last) over the ranges of [0, count) on up to eight threads, the calling
// one among them, and returns when all are done: for a large batch of independent steps the
// caller waits for anyway. Fewer than perThread steps a thread are not worth one.
void applyInParallel(size_t count, size_t perThread, const std::function<void(size_t first, size_t last)> &work);

} // namespace platform
