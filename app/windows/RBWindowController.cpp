#include "app/windows/RBWindowController.h"

#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "platform/document/DocumentController.h"

#include <QDebug>

RBWindowController::RBWindowController(RBDocument *document)
    : document_(document)
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    auto saveNote = [this](const platform::Notification &) { save(); };
    center.addObserver(platform::ApplicationWillResignActiveNotification, nullptr, saveNote, this);
    center.addObserver(platform::ApplicationWillTerminateNotification, nullptr, saveNote, this);
}

RBWindowController::~RBWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void RBWindowController::save()
{
    RBDocument *doc = document_;
    if (!doc || !doc->model() || !doc->model()->isDirty())
        return;
    if (auto *controller = dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController()))
        controller->saveThisDocument(doc);
    else
        doc->model()->setDirty(false);
}

void RBWindowController::close()
{
    closed_ = true;
}

void RBWindowController::expand()
{
    expandWithoutMakingKeyWindow(false);
}

void RBWindowController::expandWithoutMakingKeyWindow(bool)
{
    if (document_ && document_->model())
        document_->model()->setExpanded(true);
}

void RBWindowController::collapse()
{
    if (!document_ || !document_->model())
        return;
    if (document_->model()->isDirty())
        save();
    document_->model()->setExpanded(false);
}

void RBWindowController::collapeWithRefreshing() { collapse(); }
void RBWindowController::hide() { ++standInCalls_.hide; }
void RBWindowController::unhide() { ++standInCalls_.unhide; }
void RBWindowController::orderFront() { ++standInCalls_.orderFront; }
void RBWindowController::updateWindowLevel() { ++standInCalls_.updateWindowLevel; }
void RBWindowController::scaleChanged() { ++standInCalls_.scaleChanged; }
void RBWindowController::themeDidChange() { ++standInCalls_.themeDidChange; }
void RBWindowController::updateLayout() {}
void RBWindowController::updateHeaderWindow() { ++standInCalls_.updateHeaderWindow; }

QMenu *RBWindowController::contextualMenu()
{
    ++standInCalls_.contextualMenu;
    return nullptr;
}
