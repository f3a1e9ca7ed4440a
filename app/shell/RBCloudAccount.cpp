/*
 * Listens for changes of the cloud identity and takes the notes folder out of the cloud once no
 * identity is left. The document controller is looked up at each notification, so observe may run
 * before one exists.
 */
#include "app/shell/RBCloudAccount.h"

#include "app/storage/RBEdgeDocumentController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/ubiquity/CloudContainer.h"

namespace RBCloudAccount {

void observe(const void *owner)
{
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::UbiquityIdentityDidChangeNotification, nullptr,
        [](const platform::Notification &) { iCloudAccountDidChange(RBEdgeDocumentController::sharedDocumentController()); }, owner);
}

void iCloudAccountDidChange(RBDocumentController *controller)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QString usesCloud = QStringLiteral("RBDefaultUsesICloud");
    // Any token that is not empty leaves the folder alone, even one of a different account.
    if (!controller || !defaults.boolForKey(usesCloud) || !platform::CloudContainer::ubiquityIdentityToken().isEmpty())
        return;
    controller->moveDocumentsFolderPathTo(QString());
    // With the setting cleared, further notifications return early and do not move the folder
    // again.
    defaults.setBool(usesCloud, false);
    defaults.synchronize();
}

} // namespace RBCloudAccount
