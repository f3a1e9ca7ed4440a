/*
 * Builds the window-server backend on the first call and keeps it until exit; when
 * X11WindowSystem::create() gives null, requests go to the do-nothing one.
 */
#include "platform/windows/WindowSystem_p.h"

#include "platform/windows/X11WindowSystem_p.h"

#include <memory>

namespace platform {

WindowSystem &WindowSystem::current()
{
    static const std::unique_ptr<WindowSystem> system = []() -> std::unique_ptr<WindowSystem> {
        if (X11WindowSystem *x11 = X11WindowSystem::create())
            return std::unique_ptr<WindowSystem>(x11);
        return std::make_unique<NullWindowSystem>();
    }();
    return *system;
}

} // namespace platform
