#include "app/windows/RBWindowController.h"

#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/storage/RimletsExtension.h"
#include "app/themes/Theme.h"
#include "app/windows/TabStandInWindow.h"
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
    headerWindow_.reset();
}

void RBWindowController::showWindow()
{
    if (closed_)
        return;
    if (!headerWindow_)
        headerWindow_ = std::make_unique<TabStandInWindow>();
    layoutHeaderWindow();
    headerWindow_->show();
}

void RBWindowController::layoutHeaderWindow()
{
    DataModel *model = document_ ? document_->model() : nullptr;
    Theme *theme = model ? model->theme() : nullptr;
    if (!headerWindow_ || !theme)
        return;
    const long anchor = model->anchor();
    const QSizeF content = model->contentSize();
    const double hh = model->headerHeight();
    const QSizeF size = isHorizontalAnchor(anchor) ? QSizeF(content.width(), hh) : QSizeF(hh, content.height());
    headerWindow_->setImage(theme->createScaledImageForAnchor(anchor, 0));
    headerWindow_->setScreenFrame(QRectF(model->headerOrigin(), size));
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
void RBWindowController::hide()
{
    ++standInCalls_.hide;
    if (headerWindow_)
        headerWindow_->hide();
}

void RBWindowController::unhide()
{
    ++standInCalls_.unhide;
    if (headerWindow_ && !closed_)
        headerWindow_->show();
}

void RBWindowController::orderFront() { ++standInCalls_.orderFront; }
void RBWindowController::updateWindowLevel() { ++standInCalls_.updateWindowLevel; }

void RBWindowController::scaleChanged()
{
    ++standInCalls_.scaleChanged;
    layoutHeaderWindow();
}

void RBWindowController::themeDidChange()
{
    ++standInCalls_.themeDidChange;
    layoutHeaderWindow();
}

void RBWindowController::updateLayout()
{
    layoutHeaderWindow();
}

void RBWindowController::updateHeaderWindow()
{
    ++standInCalls_.updateHeaderWindow;
    layoutHeaderWindow();
}

QMenu *RBWindowController::contextualMenu()
{
    ++standInCalls_.contextualMenu;
    return nullptr;
}
