// The application delegate's activation notices, release-note check, text-notes switch, the
// observers of the system's presentation and of the cloud account, and the menus' links.
#include "app/shell/RBAppDelegate.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/RBAliasSolverWindowController.h"
#include "app/shell/RBActivationNotices.h"
#include "app/shell/RBApplication.h"
#include "app/shell/RBCloudAccount.h"
#include "app/shell/RBEdgeClickManager.h"
#include "app/shell/RBPresentationObserver.h"
#include "app/shell/RBStatusMenu.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/app/SystemVersion.h"

#include <cmath>

// Made on first use, so becoming active and checking for an update may come in either order and
// still share one object. The result is never null and stays owned by the delegate.
RBActivationNotices *RBAppDelegate::activationNotices()
{
    if (!activationNotices_)
        activationNotices_ = std::make_unique<RBActivationNotices>();
    return activationNotices_.get();
}

void RBAppDelegate::applicationDidBecomeActive()
{
    activationNotices()->applicationDidBecomeActive();
}

void RBAppDelegate::checkForUpdate()
{
    activationNotices()->checkForUpdate();
}

// Flips the switch first, because the strip rebuild below reads it. Callers that want a definite
// state must compare before calling, as the preference pane's handler does.
void RBAppDelegate::toggleNoteOption()
{
    // The status menu reads the switch at every opening.
    notesFeatureEnabled = !notesFeatureEnabled;
    PreferenceController::sharedPreferenceController().updateToolbar();
    // Whether a strip takes only drops is fixed when it is built, so the strips have to be built
    // again for the new setting to reach them.
    RBEdgeClickManager::sharedManager().screenUpdated();
}

void RBAppDelegate::observeSystemState()
{
    if (!presentationObserver_)
        presentationObserver_ = std::make_unique<RBPresentationObserver>();
    // Rounding down first makes this a test for 1000 or later: 999.95 becomes 999 and fails,
    // 1000.3 becomes 1000 and passes.
    if (std::floor(platform::SystemVersion::foundationVersionNumber()) > 999.9)
        RBCloudAccount::observe(this);
    // The callback captures nothing and looks the controller up at each call, so it lists the
    // notes present at that moment and does not depend on this object's lifetime.
    RBAliasSolverWindowController::setFolderNotePathsProvider([] {
        QStringList paths;
        if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController()) {
            for (RBDocument *document : controller->noteDocuments()) {
                // The model is tested before its folder is read because it may be null. Folder
                // notes without a folder address are left out of the list.
                if (document->fileType() == FolderDocumentType && document->model() && !document->model()->folderURL().isEmpty())
                    paths.append(document->model()->folderURL());
            }
        }
        return paths;
    });
}

// Has an effect only after activateStatusMenu has made the menu.
void RBAppDelegate::connectLinkActions()
{
    if (!statusMenu_)
        return;
    const std::pair<QString, void (*)()> links[] = {{RBMenuAction::ShowHelp, &RBApplication::showHelp},
                                                    {RBMenuAction::ShowMacAppStore, &RBApplication::showMacAppStore},
                                                    {RBMenuAction::ShowWebsite, &RBApplication::showWebsite}};
    for (const auto &[action, open] : links) {
        // A handler already set for an item is kept, so calling this again changes nothing.
        if (!statusMenu_->hasHandler(action))
            statusMenu_->setHandler(action, open);
    }
}
