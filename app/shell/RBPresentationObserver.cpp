#include "app/shell/RBPresentationObserver.h"

#include "platform/app/ApplicationHiding.h"
#include "platform/presentation/PresentationOptions.h"

bool shouldHideForPresentationOptions(unsigned options)
{
    using namespace platform::PresentationOption;
    return options == (AutoHideDock | AutoHideMenuBar) || (options & HideMenuBar) || (options & HideDock);
}

RBPresentationObserver::RBPresentationObserver(std::unique_ptr<platform::PresentationObserver> source)
    : source_(source ? std::move(source) : platform::PresentationObserver::create())
{
    connect(source_.get(), &platform::PresentationObserver::presentationOptionsChanged, this,
            &RBPresentationObserver::observeValueForKeyPath);
}

RBPresentationObserver::~RBPresentationObserver() = default;

void RBPresentationObserver::observeValueForKeyPath()
{
    if (shouldHideForPresentationOptions(source_->currentSystemPresentationOptions()))
        platform::ApplicationHiding::hide();
    else
        platform::ApplicationHiding::unhide();
}
