/*
 * Works out which part of a screen note tabs may use, which screen the mouse is on and whether a
 * dock takes up space. The y axis points up, so a rectangle's y is its bottom edge on screen.
 * edgyFrame() and dockIsHidden() both build on correctedVisibleFrame().
 */
#include "app/settings/RimletsExtension.h"

#include "platform/defaults/UserDefaults.h"

#include <algorithm>

namespace RimletsExtension {

QRectF correctedVisibleFrame(const platform::Screen &screen)
{
    const QRectF f = screen.frame;
    QRectF v = screen.visibleFrame;
    // A dock that hides itself leaves exactly 4 points; the comparisons are exact on purpose.
    if (v.y() == 4 && f.y() != 4) {
        v.setY(0); // keeps the top edge, so the height grows by 4
    }
    if (v.x() == 4 && f.x() != 4) {
        v.setX(0);
    }
    // A strip on the right moves the far edge, so the width grows and x stays.
    if ((f.x() + f.width()) - (v.x() + v.width()) == 4)
        v.setWidth(v.width() + 4);
    return v;
}

QRectF edgyFrame(const platform::Screen &screen)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // The whole frame is used only when RBFloatOnTop is not zero and RBEdgeBelowMenuBar is off.
    if (defaults.integerForKey(QStringLiteral("RBFloatOnTop")) != 0
        && !defaults.boolForKey(QStringLiteral("RBEdgeBelowMenuBar")))
        return screen.frame;
    return correctedVisibleFrame(screen);
}

bool isMainScreen(const platform::Screen &screen)
{
    const platform::Screen first = platform::ScreenList::primary();
    return first.isValid() && first == screen;
}

platform::Screen mouseScreen()
{
    const QPointF p = platform::ScreenList::mouseLocation();
    const QList<platform::Screen> screens = platform::ScreenList::screens();
    for (const platform::Screen &s : screens) {
        // One point of margin catches a pointer on the outer edge: a frame from 0 to 1920 takes x
        // from -1 up to, not including, 1921. Where grown frames overlap, the earlier screen wins.
        const QRectF grown = s.frame.adjusted(-1, -1, 1, 1);
        // Left and bottom boundaries inside, right and top outside.
        if (p.x() >= grown.x() && p.x() < grown.x() + grown.width()
            && p.y() >= grown.y() && p.y() < grown.y() + grown.height())
            return s;
    }
    return screens.isEmpty() ? platform::Screen{} : screens.first();
}

double maximumScaleFactor()
{
    // Starting at 1.0 gives a usable factor even with no screens.
    double factor = 1.0;
    for (const platform::Screen &s : platform::ScreenList::screens())
        factor = std::max(factor, s.backingScaleFactor);
    return factor;
}

bool dockIsHidden()
{
    const platform::Screen first = platform::ScreenList::primary();
    if (!first.isValid())
        return false;
    const QRectF f = first.frame;
    const QRectF v = correctedVisibleFrame(first);
    // The top edge is not compared, so space reserved there does not count as a dock.
    return v.y() == f.y() && v.x() + v.width() == f.x() + f.width() && v.x() == f.x();
}

} // namespace RimletsExtension

bool isHorizontalAnchor(long anchor)
{
    // As unsigned, a negative code becomes huge, so only AnchorBottom and AnchorTop pass.
    return static_cast<unsigned long>(anchor) < 2;
}

QRectF noteContentRect(const QRectF &rect)
{
    // Takes 10 points off each side: 200 by 100 becomes 180 by 80.
    return QRectF(rect.x() + 10, rect.y() + 10, rect.width() - 20, rect.height() - 20);
}
