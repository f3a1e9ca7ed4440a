#pragma once

// The puff of smoke shown where an item goes away: a small cloud that swells and fades for a
// quarter of a second in a window of its own that takes no clicks. Where nothing can be shown
// (no screen) only the end is reported, on the next turn of the event loop.

#include <QPointF>
#include <QSizeF>

#include <functional>

namespace platform {

class DisappearingItemEffect {
public:
    static constexpr double Duration = 0.25;

    // centre in the program's screen space (points, y up); done runs once when it ends.
    static void show(QPointF centre, QSizeF size, std::function<void()> done);
};

} // namespace platform
