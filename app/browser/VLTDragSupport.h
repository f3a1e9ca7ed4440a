#pragma once

// The pieces of the item view's dragging and timing that need no view: the drop operation the
// modifier keys ask for, the autoscroll speed near an edge, where a tooltip bubble goes, and
// one-shot timers that run on the animation clock, so tests can step them by hand.

#include <QObject>
#include <QRectF>
#include <QTimer>

#include <array>
#include <functional>

namespace VLTDragSupport {

// The operation mask handed to the level with a drop.
enum DropMask { DropMove = 0, DropCopy = 1, DropLink = 2 };

// Ctrl copies, Ctrl+Shift links, anything else moves.
int dropMaskForModifiers(Qt::KeyboardModifiers modifiers);
Qt::DropAction dropActionForModifiers(Qt::KeyboardModifiers modifiers);

// Bands of 100, 50 and 25 points from either edge; their speeds add up to 100, 200 and 600
// points a second.
constexpr double AutoscrollBands[3] = {100, 50, 25};
// Points to scroll (positive: down) for the pointer at y between the edges minY and maxY
// (y down), dt seconds after the last update.
double autoscrollDelta(double y, double minY, double maxY, double dt);

// The bubble of a truncated title over the item frame target (y down), width wide.
QRectF tooltipFrame(const QRectF &target, double width, bool listMode);
// Keeps a bubble at x, width wide, within the screen's left and right edges.
double clampToScreen(double x, double width, double left, double right);

} // namespace VLTDragSupport

// One-shot timers that read the animation clock: each fires once the clock has passed its
// deadline. A real timer wakes them; a test with a manual clock calls runDue() after advancing.
class VLTClockTimers : public QObject {
public:
    enum Id { Tooltip, DragUpdate, Spring, Blink, TimerCount };

    VLTClockTimers();

    static double now();
    // (Re)starts the timer; fire runs once, after seconds.
    void start(Id id, double seconds, std::function<void()> fire);
    // (Re)starts the timer for the clock time when.
    void startAt(Id id, double when, std::function<void()> fire);
    void cancel(Id id);
    bool isActive(Id id) const { return entries_[id].active; }
    double deadline(Id id) const { return entries_[id].deadline; }
    // Fires every timer that is due, soonest first.
    void runDue();

private:
    void rearm();

    struct Entry {
        bool active = false;
        double deadline = 0;
        std::function<void()> fire;
    };
    std::array<Entry, TimerCount> entries_;
    QTimer wake_;
};
