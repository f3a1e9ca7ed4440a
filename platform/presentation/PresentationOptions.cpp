/*
 * Turns what is known of the active window into option bits and chooses the observer, falling back
 * to a constant 0 when no X11 observer can be made.
 */
#include "platform/presentation/PresentationOptions.h"

#include "platform/presentation/X11PresentationObserver_p.h"

namespace platform {

unsigned presentationOptionsFor(const ActiveWindowState &state)
{
    if (!state.exists || state.isOwn || !state.isFullScreen)
        return 0;
    // Both bits are set together, 2 | 8 = 10.
    return PresentationOption::HideDock | PresentationOption::HideMenuBar;
}

namespace {

class NoPresentationObserver final : public PresentationObserver {
public:
    unsigned currentSystemPresentationOptions() const override { return 0; }
};

} // namespace

std::unique_ptr<PresentationObserver> PresentationObserver::create()
{
    if (std::unique_ptr<PresentationObserver> x11 = X11PresentationObserver::create())
        return x11;
    return std::make_unique<NoPresentationObserver>();
}

} // namespace platform
