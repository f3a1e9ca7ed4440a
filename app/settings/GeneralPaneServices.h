#pragma once

// What the General pane asks of the shell above it: the status icon's size and the overlays
// for choosing the click-to-create edges. The shell registers the handlers at start-up; until
// then the calls do nothing.

#include <functional>

namespace GeneralPaneServices {

// Shows one edge overlay per screen; the first Done stores every screen's mask and rebuilds
// the strips.
void setEdgeEditor(std::function<void()> editor);
void editEdges();

void setSmallMenuIconHandler(std::function<void(bool)> handler);
void setUsesSmallMenuIcon(bool small);

} // namespace GeneralPaneServices
