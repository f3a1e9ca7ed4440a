/*
 * Turns pointer and key state into drag decisions and runs delayed work on one clock. The free
 * functions work from their arguments alone. The timers share a single QTimer: starting or
 * cancelling an entry calls rearm(), which sets it for the soonest deadline, and its timeout calls
 * runDue(), which fires what is due and rearms.
 */
#include "app/browser/VLTDragSupport.h"

#include "platform/animation/AnimationClock.h"

#include <algorithm>
#include <cmath>

namespace VLTDragSupport {

int dropMaskForModifiers(Qt::KeyboardModifiers modifiers)
{
    // Keypad and other flags are dropped so the comparisons below can be exact: Ctrl with Alt held
    // as well matches neither case and moves.
    const Qt::KeyboardModifiers held = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::ControlModifier)
        return DropCopy;
    if (held == (Qt::ControlModifier | Qt::ShiftModifier))
        return DropLink;
    return DropMove;
}

Qt::DropAction dropActionForModifiers(Qt::KeyboardModifiers modifiers)
{
    switch (dropMaskForModifiers(modifiers)) {
    case DropCopy:
        return Qt::CopyAction;
    case DropLink:
        return Qt::LinkAction;
    default:
        return Qt::MoveAction;
    }
}

double autoscrollDelta(double y, double minY, double maxY, double dt)
{
    // The bands overlap and add: at y = maxY - 30 with dt = 0.1 the first two apply, giving 10 +
    // 10 = 20 points down.
    double delta = 0;
    if (y > maxY - 100)
        delta += 100 * dt;
    if (y > maxY - 50)
        delta += 100 * dt;
    if (y > maxY - 25)
        delta += 400 * dt;
    if (y < minY + 100)
        delta -= 100 * dt;
    if (y < minY + 50)
        delta -= 100 * dt;
    if (y < minY + 25)
        delta -= 400 * dt;
    return delta;
}

QRectF tooltipFrame(const QRectF &target, double width, bool listMode)
{
    if (listMode)
        return QRectF(target.x() + 20, target.y() + target.height() - 24, width, 32);
    return QRectF(target.x() + target.width() / 2 - width / 2, target.y() + target.height() - 26, width, 32);
}

double clampToScreen(double x, double width, double left, double right)
{
    // The right edge is applied last: x = 950, width = 100 and right = 1000 give 900.
    return std::min(std::max(x, left) + width, right) - width;
}

} // namespace VLTDragSupport

VLTClockTimers::VLTClockTimers()
{
    wake_.setSingleShot(true);
    connect(&wake_, &QTimer::timeout, this, &VLTClockTimers::runDue);
}

double VLTClockTimers::now()
{
    return platform::AnimationClock::current().now();
}

void VLTClockTimers::start(Id id, double seconds, std::function<void()> fire)
{
    startAt(id, now() + seconds, std::move(fire));
}

void VLTClockTimers::startAt(Id id, double when, std::function<void()> fire)
{
    entries_[id] = {true, when, std::move(fire)};
    rearm();
}

void VLTClockTimers::cancel(Id id)
{
    entries_[id].active = false;
    entries_[id].fire = nullptr;
    rearm();
}

void VLTClockTimers::runDue()
{
    for (;;) {
        const double t = now();
        Entry *due = nullptr;
        for (Entry &entry : entries_)
            if (entry.active && entry.deadline <= t && (!due || entry.deadline < due->deadline))
                due = &entry;
        if (!due)
            break;
        // The entry is emptied before the call, so a callback can start its own id again; the next
        // round then reads the entries and the clock afresh.
        std::function<void()> fire = std::move(due->fire);
        due->active = false;
        due->fire = nullptr;
        if (fire)
            fire();
    }
    rearm();
}

void VLTClockTimers::rearm()
{
    double soonest = -1;
    for (const Entry &entry : entries_)
        if (entry.active && (soonest < 0 || entry.deadline < soonest))
            soonest = entry.deadline;
    if (soonest < 0) {
        wake_.stop();
        return;
    }
    // Rounding up avoids waking just short of the deadline. A wait of more than an hour wakes
    // early and is armed again; an overdue one waits 0 ms.
    const double ms = std::clamp((soonest - now()) * 1000.0, 0.0, 3600.0 * 1000.0);
    wake_.start(static_cast<int>(std::ceil(ms)));
}
