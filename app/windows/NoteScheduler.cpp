/*
 * Picks the scheduler that deferred window steps run through: the one installed by setCurrent(),
 * or else a main-queue default built on first use.
 */
#include "app/windows/NoteScheduler.h"

#include "platform/dispatch/Dispatch.h"

namespace {

class MainQueueScheduler : public NoteScheduler {
public:
    void after(double seconds, std::function<void()> work, const QObject *context) override
    {
        // A zero or negative delay is queued straight away rather than timed.
        if (seconds <= 0)
            platform::MainQueue::async(std::move(work), platform::DispatchContext(context));
        else
            platform::MainQueue::after(seconds, std::move(work), platform::DispatchContext(context));
    }
};

NoteScheduler *installed = nullptr;

} // namespace

NoteScheduler &NoteScheduler::current()
{
    static MainQueueScheduler mainQueue;
    return installed ? *installed : mainQueue;
}

void NoteScheduler::setCurrent(NoteScheduler *scheduler)
{
    installed = scheduler;
}
