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
#include <vector>

class MySearchField;
class RBActivationNotices;
class RBPresentationObserver;
struct RBMenuItem;
class RBShortcutMonitors;
class RBEdgeClickSettingOverlays;
class GlobalShortcutService;
class RBStatusMenuController;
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
    void applicationDidBecomeActive() override;
    bool applicationShouldTerminate() override;
    void applicationWillTerminate() override;

    // The related applications whose presence the compatibility notice reports.
    void setRelatedApplicationPaths(const QStringList &paths) { relatedApplicationPaths_ = paths; }

    // Status item and shortcuts.
    void activateStatusMenu();
    void popUpStatusItemMenu();
    void updateGlobalShortcut();
    void removeShortcutMonitors();
    RBShortcutMonitors *shortcutMonitors() const { return shortcutMonitors_.get(); }
    // A new text note at the default edge ("RBDefaultNewNoteAnchor") of the screen under the mouse.
    void addNewNote();

    // Status menu, Dock menu and window actions (RBAppDelegateMenus.cpp).
    RBStatusMenuController *statusMenuController() const { return statusMenu_.get(); }
    void setUsesSmallMenuIcon(bool small);
    // The Dock menu's items; no panel on this platform shows them, the status menu holds the same.
    std::vector<RBMenuItem> applicationDockMenu() const;
    void expandAll();
    void expandAllWithoutActivating();
    void bringToFront();
    void showApp();
    void showDocuments();
    void showPreferences();
    void findNotes();
    // The stand-alone search window; its Escape on an empty field ends it.
    void openFindPanel();
    void searchShouldEnd(MySearchField *field);
    // The actions a later start may ask for ("--action NAME"), and running one.
    static QStringList desktopActions();
    bool performDesktopAction(const QString &action);

    // Notices, the release-note check and the text-notes switch (RBAppDelegateNotices.cpp).
    RBActivationNotices *activationNotices();
    void checkForUpdate();
    void toggleNoteOption();
    // The presentation-options observer, the cloud account observer and the folder-note rows of
    // the granted-access window; start-up calls it once.
    void observeSystemState();
    // The status menu's link items open their pages.
    void connectLinkActions();

private:
    void showCompatibilityNotice(const QStringList &names);
    void keepRecoveryCopies();
    void showRecoveredNotes();

    // What the preference panes reach of the shell: the shortcut monitors, the edge overlays,
    // the menu icon and the text-notes switch (RBAppDelegateShortcuts.cpp).
    void registerPaneServices();
    void unregisterPaneServices();

    QStringList relatedApplicationPaths_;
    std::shared_ptr<GlobalShortcutService> shortcutService_;
    std::unique_ptr<RBEdgeClickSettingOverlays> edgeOverlays_;
    std::unique_ptr<WelcomeWindowController> welcomeWindowController_;
    std::unique_ptr<RBShortcutMonitors> shortcutMonitors_;
    std::unique_ptr<RBStatusMenuController> statusMenu_;
    std::unique_ptr<RBActivationNotices> activationNotices_;
    std::unique_ptr<RBPresentationObserver> presentationObserver_;
    // The user has seen what could not be saved and chose to quit.
    bool quitReviewed_ = false;
};
