#include "app/storage/RBEdgeDocumentController.h"

#include "app/shell/AppGlobals.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/Xattr.h"
#include "app/windows/RBWindowController.h"
#include "platform/notifications/NotificationCenter.h"
#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"

namespace {
RBEdgeDocumentController *sharedInstance = nullptr;
} // namespace

RBEdgeDocumentController *RBEdgeDocumentController::sharedDocumentController()
{
    if (!sharedInstance) {
        // Registered before start(): notes opened during start-up ask for it again.
        sharedInstance = new RBEdgeDocumentController;
        sharedInstance->start();
    }
    return sharedInstance;
}

RBEdgeDocumentController::RBEdgeDocumentController() = default;

void RBEdgeDocumentController::start()
{
    RBDocumentController::start();
    vltSelectedThemeTag = long(platform::UserDefaults::standard().integerForKey(QStringLiteral("RBVLTThemeSelectedTag")));
    platform::NotificationCenter::defaultCenter().addObserver(
        XattrDidChangeNotification, nullptr, [this](const platform::Notification &) { xattrDidChange(); }, this);
}

void RBEdgeDocumentController::xattrDidChange()
{
    // Tag dots on tabs and in browsers follow the new colours.
    for (RBDocument *doc : noteDocuments()) {
        if (doc->model() && doc->model()->isExpanded())
            doc->updateCollectionView();
        if (doc->windowController())
            doc->windowController()->updateHeaderWindow();
    }
}

void RBEdgeDocumentController::setHeaderSize(double size)
{
    RBDocumentController::setHeaderSize(size);
    // The catalogue comes to life with the first tab size.
    ThemeManager::sharedManager();
}
