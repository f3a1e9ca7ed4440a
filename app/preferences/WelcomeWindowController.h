#pragma once

// The first-run welcome window.
//
// The window's pages come with the preference panes; until then it only records that the
// welcome was given.
class WelcomeWindowController {
public:
    WelcomeWindowController() = default;
    void centerWindow() {}
    void showWindow();
    bool isShown() const { return shown_; }

private:
    bool shown_ = false;
};
