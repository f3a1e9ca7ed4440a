#pragma once

// Hides the whole application while another program uses a presentation that hides the
// desktop's panels or dock (full screen), and unhides it afterwards.

#include "platform/presentation/PresentationOptions.h"

#include <QObject>

#include <memory>

// Options 5 exactly (auto-hide dock and auto-hide menu bar), or any with hide-menu-bar (8)
// or hide-dock (2), hide the application.
bool shouldHideForPresentationOptions(unsigned options);

class RBPresentationObserver : public QObject {
    Q_OBJECT
public:
    // Observes the given source (the system's when none is given).
    explicit RBPresentationObserver(std::unique_ptr<platform::PresentationObserver> source = {});
    ~RBPresentationObserver() override;

    // Reads the current options and hides or unhides the application.
    void observeValueForKeyPath();

private:
    std::unique_ptr<platform::PresentationObserver> source_;
};
