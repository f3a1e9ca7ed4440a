#pragma once

// The system's presentation options: whether the program in front hides the desktop's panels.
// On X11 another program's active window in full-screen state counts as hiding the panels and
// the dock; the observer reports every change of the active window or of its state. Without
// X11 (the offscreen platform) nothing is ever reported and the options stay 0.

#include <QObject>

#include <functional>
#include <memory>

namespace platform {

namespace PresentationOption {
enum : unsigned {
    AutoHideDock = 1u << 0,
    HideDock = 1u << 1,
    AutoHideMenuBar = 1u << 2,
    HideMenuBar = 1u << 3,
};
} // namespace PresentationOption

// What is known of the active window.
struct ActiveWindowState {
    bool exists = false;       // some window is active
    bool isOwn = false;        // it belongs to this process
    bool isFullScreen = false;
};

// The options that state gives.
unsigned presentationOptionsFor(const ActiveWindowState &state);

class PresentationObserver : public QObject {
    Q_OBJECT
public:
    // The X11 observer when the application runs on X11, else one that reports nothing.
    static std::unique_ptr<PresentationObserver> create();

    virtual unsigned currentSystemPresentationOptions() const = 0;

Q_SIGNALS:
    // The options may have changed (observers read them again).
    void presentationOptionsChanged();
};

} // namespace platform
