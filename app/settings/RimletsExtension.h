#pragma once

// Screen functions that every placement goes through, in the program's coordinate space
// (origin bottom-left of the primary screen, y up).

#include "platform/screens/ScreenList.h"

#include <QRectF>

#include <limits>

// Edge codes of a note's tab.
enum : long {
    AnchorBottom = 0,
    AnchorTop = 1,
    AnchorLeft = 2,
    AnchorRight = 3,
    AnchorNone = std::numeric_limits<long>::max(),
};

namespace RimletsExtension {

QRectF edgyFrame(const platform::Screen &screen);
bool isMainScreen(const platform::Screen &screen);
platform::Screen mouseScreen();
double maximumScaleFactor();
bool dockIsHidden();

// The visible frame with a hidden dock's 4-point strip given back to the tabs.
QRectF correctedVisibleFrame(const platform::Screen &screen);

} // namespace RimletsExtension

bool isHorizontalAnchor(long anchor);
QRectF noteContentRect(const QRectF &rect);
