#pragma once

// Whether a mouse button is held right now, in any program: a drag from another program holds
// one while the pointer crosses our windows without giving them any button events.

#include <optional>

namespace platform {

bool anyMouseButtonPressed();
// Tests: fixes the answer; none asks the window server (or Qt, off X11) again.
void setFakeMouseButtonsPressed(std::optional<bool> pressed);

} // namespace platform
