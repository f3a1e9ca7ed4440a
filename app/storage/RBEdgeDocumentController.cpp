#include "app/storage/RBEdgeDocumentController.h"

#include "app/shell/AppGlobals.h"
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
}

void RBEdgeDocumentController::setHeaderSize(double size)
{
    RBDocumentController::setHeaderSize(size);
    // The catalogue comes to life with the first tab size.
    ThemeManager::sharedManager();
}
