#pragma once

// Start-up and shutdown of the application: the settings service and the document
// controller (which opens every note), the status item and shortcuts, first-run and
// later-run steps, version bookkeeping and two one-time notices.

#include "platform/app/ApplicationDelegate.h"

#include <QStringList>

#include <memory>

class WelcomeWindowController;

class RBAppDelegate : public platform::ApplicationDelegate {
public:
    RBAppDelegate();
    ~RBAppDelegate() override;

    // Runs once the application object exists, before launching finishes.
    void awakeFromNib();

    void applicationDidFinishLaunching() override;
    void applicationDidChangeScreenParameters() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void applicationWillTerminate() override;

    // The related applications whose presence the compatibility notice reports.
    void setRelatedApplicationPaths(const QStringList &paths) { relatedApplicationPaths_ = paths; }

    // Status item and shortcuts.
    void activateStatusMenu();
    void popUpStatusItemMenu();
    void updateGlobalShortcut();
    void removeShortcutMonitors();

private:
    void showCompatibilityNotice(const QStringList &names);

    QStringList relatedApplicationPaths_;
    std::unique_ptr<WelcomeWindowController> welcomeWindowController_;
};
