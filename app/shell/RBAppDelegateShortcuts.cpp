// The application delegate's shortcut monitors and the commands the four shortcuts run.
#include "app/shell/RBAppDelegate.h"

#include "app/preferences/PreferenceWindowController.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/GeneralPaneServices.h"
#include "app/settings/GlobalShortcutService.h"
#include "app/shell/RBEdgeClickSettingViewController.h"
#include "app/shell/RBShortcutMonitors.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"

// The first call builds the monitors, and each call then has them update. Until that first call
// shortcutMonitors() is null, which the pane service below has to allow for.
void RBAppDelegate::updateGlobalShortcut()
{
    if (!shortcutMonitors_) {
        // A command belongs to a shortcut by its position in this array alone, so reordering the
        // entries would make the shortcuts run each other's commands.
        shortcutMonitors_ = std::make_unique<RBShortcutMonitors>(std::array<RBShortcutMonitors::Command, RBShortcuts::Count>{
            [this] { bringToFront(); },
            [this] { expandAllWithoutActivating(); },
            [this] { openFindPanel(); },
            [this] { addNewNote(); },
        });
    }
    shortcutMonitors_->update();
}

// Keeps the monitors object, so a later updateGlobalShortcut can put it to use again without
// rebuilding the commands.
void RBAppDelegate::removeShortcutMonitors()
{
    if (shortcutMonitors_)
        shortcutMonitors_->remove();
}

// Takes the same route as a click on an edge strip, edgeClickedOn with empty contents, but with
// the stored default edge as the anchor. Without a document controller no note is made.
void RBAppDelegate::addNewNote()
{
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    if (!controller)
        return;
    const Theme *theme = ThemeManager::sharedManager().defaultCharacterTheme();
    const long anchor = long(platform::UserDefaults::standard().integerForKey(QStringLiteral("RBDefaultNewNoteAnchor")));
    controller->edgeClickedOn(anchor, {}, theme);
}

namespace {

// The Key Binding pane's view of the monitors.
class DelegateShortcutService final : public GlobalShortcutService {
public:
    // Holds a plain reference, so this service must not be used after the delegate is gone;
    // unregisterPaneServices withdraws it.
    explicit DelegateShortcutService(RBAppDelegate &delegate) : delegate_(delegate) {}

    void updateGlobalShortcut() override { delegate_.updateGlobalShortcut(); }
    bool isTrusted() const override
    {
        // The answer is whether hotkeys are available. It is false as long as the monitors have
        // not been built.
        RBShortcutMonitors *monitors = delegate_.shortcutMonitors();
        return monitors && monitors->hotkeys().isAvailable();
    }
    QList<platform::KeyCombination> takenCombinations() const override
    {
        RBShortcutMonitors *monitors = delegate_.shortcutMonitors();
        return monitors ? monitors->takenCombinations() : QList<platform::KeyCombination>();
    }
    // Suspending removes the shortcuts and resuming updates them on the same object. If the
    // monitors were never built, neither call builds them.
    void setSuspended(bool suspended) override
    {
        RBShortcutMonitors *monitors = delegate_.shortcutMonitors();
        if (!monitors)
            return;
        if (suspended)
            monitors->remove();
        else
            monitors->update();
    }

private:
    RBAppDelegate &delegate_;
};

} // namespace

void RBAppDelegate::registerPaneServices()
{
    // setShared receives a bare pointer, so the member keeps the service alive for as long as it
    // is registered.
    shortcutService_ = std::make_shared<DelegateShortcutService>(*this);
    GlobalShortcutService::setShared(shortcutService_.get());
    // The overlays are made at the first request and reused afterwards; a request while they are
    // on screen is ignored.
    GeneralPaneServices::setEdgeEditor([this] {
        if (!edgeOverlays_)
            edgeOverlays_ = std::make_unique<RBEdgeClickSettingOverlays>();
        if (!edgeOverlays_->isShown())
            edgeOverlays_->showOnEveryScreen();
    });
    GeneralPaneServices::setSmallMenuIconHandler([this](bool small) { setUsesSmallMenuIcon(small); });
    // toggleNoteOption only flips, so the comparison is needed: a request for "on" while the notes
    // are already on would otherwise turn them off.
    PreferenceWindowController::setNotesSwitchHandler([this](bool on) {
        if (on != notesFeatureEnabled)
            toggleNoteOption();
    });
}

// The handlers capture this object, so they must be cleared before it is destroyed.
void RBAppDelegate::unregisterPaneServices()
{
    PreferenceWindowController::setNotesSwitchHandler({});
    GeneralPaneServices::setSmallMenuIconHandler({});
    GeneralPaneServices::setEdgeEditor({});
    // Clears the shared service only if it is still ours, leaving one that somebody else has set
    // since. This has to come before the reset, which frees the object the shared pointer may
    // name.
    if (GlobalShortcutService::shared() == shortcutService_.get())
        GlobalShortcutService::setShared(nullptr);
    shortcutService_.reset();
}
