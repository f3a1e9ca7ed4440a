// The application delegate's shortcut monitors and the commands the four shortcuts run.
#include "app/shell/RBAppDelegate.h"

#include "app/shell/RBShortcutMonitors.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"

void RBAppDelegate::updateGlobalShortcut()
{
    if (!shortcutMonitors_) {
        shortcutMonitors_ = std::make_unique<RBShortcutMonitors>(std::array<RBShortcutMonitors::Command, RBShortcuts::Count>{
            [this] { bringToFront(); },
            [this] { expandAllWithoutActivating(); },
            [this] { openFindPanel(); },
            [this] { addNewNote(); },
        });
    }
    shortcutMonitors_->update();
}

void RBAppDelegate::removeShortcutMonitors()
{
    if (shortcutMonitors_)
        shortcutMonitors_->remove();
}

void RBAppDelegate::addNewNote()
{
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    if (!controller)
        return;
    const Theme *theme = ThemeManager::sharedManager().defaultCharacterTheme();
    const long anchor = long(platform::UserDefaults::standard().integerForKey(QStringLiteral("RBDefaultNewNoteAnchor")));
    controller->edgeClickedOn(anchor, {}, theme);
}
