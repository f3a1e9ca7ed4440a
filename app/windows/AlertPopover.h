#pragma once

// Alerts shown in a popover above a widget instead of in a modal window. One is on screen at a
// time: a new one displaces the one shown, which comes back once the newer one is answered
// (last in, first out). The completion gets the result code of the button pressed.

#include "platform/ui/Alert.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class NotePopover;

class AlertPopover {
public:
    // Result codes by button position: 1000 for the first button, 1001, 1002 and so on.
    static constexpr int FirstButtonReturn = 1000;
    static constexpr int SecondButtonReturn = 1001;
    static constexpr int ThirdButtonReturn = 1002;

    using Completion = std::function<void(int result)>;

    // Shows the alert above view's rectangle. An alert without buttons gets an OK button. The
    // completion is called once, when a button is pressed; a displaced alert's is kept for when
    // it comes back. An alert whose view has gone when its turn comes is dropped uncalled.
    static void runAsPopover(const platform::AlertSpec &alert, QWidget *view, Completion completion);

    // The popover of the alert on screen, nullptr when none.
    static NotePopover *shownPopover();
    static int waitingCount();
    // Takes every alert down without calling their completions.
    static void discardAll();
};
