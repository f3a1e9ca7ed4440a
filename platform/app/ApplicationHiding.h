#pragma once

// Hiding the whole application: every visible top-level window of the process (menus and
// tooltips aside) disappears, and comes back where it was when the application is unhidden.
// Main thread only.

namespace platform::ApplicationHiding {

void hide();
void unhide();
bool isHidden();

} // namespace platform::ApplicationHiding
