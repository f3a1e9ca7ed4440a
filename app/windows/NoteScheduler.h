#pragma once

// Deferred steps of the note windows (the next turn of the main queue, the short delays after
// an animation or a level change) go through one scheduler, so tests can run them without
// waiting. The default one queues them on the main queue.

#include <QObject>

#include <functional>

class NoteScheduler {
public:
    virtual ~NoteScheduler() = default;

    // Runs work after the given number of seconds (0: on the next turn of the main queue),
    // unless the context object has died by then.
    virtual void after(double seconds, std::function<void()> work, const QObject *context) = 0;

    static NoteScheduler &current();
    // Not owned; nullptr brings the main queue back.
    static void setCurrent(NoteScheduler *scheduler);
};
