#pragma once

// Start-up and shutdown of the application: the settings service and the document
// controller (which opens every note), the status item and shortcuts, first-run and
// later-run steps, version bookkeeping and two one-time notices. No quit drops an edit: a quit
// someone asked for saves every note first and, for notes that cannot be written, lets the
// user keep running or save copies elsewhere; a quit nobody can answer (a signal) writes
// recovery copies, which the next start names.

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
    bool applicationShouldTerminate() override;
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
    void keepRecoveryCopies();
    void showRecoveredNotes();

    QStringList relatedApplicationPaths_;
    std::unique_ptr<WelcomeWindowController> welcomeWindowController_;
    // The user has seen what could not be saved and chose to quit.
    bool quitReviewed_ = false;
};
