#pragma once

// An ordinary decorated window (title bar, close and minimise buttons, opaque background) that
// still takes the window layer's level and desktop hints: for the program's own windows, such
// as the preference window and the theme manager.

#include "platform/windows/Window.h"

namespace platform {

class TitledWindow : public Window {
public:
    explicit TitledWindow(const QString &name)
        : Window(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                 | Qt::WindowMinimizeButtonHint)
    {
        setAttribute(Qt::WA_TranslucentBackground, false);
        setAttribute(Qt::WA_NoSystemBackground, false);
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        setAutoFillBackground(true);
        setObjectName(name);
    }
};

} // namespace platform
