/*
 * Lays out a description, the path of the notes folder and three buttons, and forwards the buttons
 * to the folder routes or the delegate. Choosing and resetting both hand the route's return value
 * to showFolder(), so after a cancelled panel or a failed switch the path control shows the folder
 * still in use, not the one asked for. No copy of the path is kept here as a setting; it is read
 * from the routes.
 */
#include "app/preferences/FolderSelectorViewController.h"

#include "app/preferences/NotesFolderRoutes.h"
#include "app/preferences/PathControl.h"
#include "platform/bundle/Bundle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FolderSelectorViewController::FolderSelectorViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto *description = new QLabel(documentFolderDescriptionLabel(), this);
    description->setWordWrap(true);
    description->setMaximumWidth(360);
    layout->addWidget(description);
    pathControl_ = new PathControl(this);
    layout->addWidget(pathControl_);

    auto *buttons = new QHBoxLayout;
    choose_ = new QPushButton(chooseFolderButtonTitle(), this);
    reset_ = new QPushButton(resetButtonTitle(), this);
    close_ = new QPushButton(closeButtonTitle(), this);
    close_->setDefault(true);
    buttons->addWidget(choose_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // The buttons go through the public methods, so calling choose(), resetDocumentsFolderPath()
    // or close() directly has the same effect as a click.
    connect(choose_, &QPushButton::clicked, this, [this] { choose(); });
    connect(reset_, &QPushButton::clicked, this, [this] { resetDocumentsFolderPath(); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });

    // Has to follow the creation of pathControl_, which showFolder() uses without a null check.
    showFolder(documentsFolderPath());
}

QString FolderSelectorViewController::documentsFolderPath() const
{
    return NotesFolderRoutes::currentFolder();
}

QString FolderSelectorViewController::documentFolderDescriptionLabel()
{
    return platform::localized(QStringLiteral("documentFolderDescriptionLabel"));
}

QString FolderSelectorViewController::closeButtonTitle()
{
    return platform::localized(QStringLiteral("Close"));
}

QString FolderSelectorViewController::chooseFolderButtonTitle()
{
    return platform::localized(QStringLiteral("changeButtonTitle"));
}

QString FolderSelectorViewController::resetButtonTitle()
{
    return platform::localized(QStringLiteral("resetButtonTitle"));
}

void FolderSelectorViewController::choose()
{
    // The panel is parented to the popover, so it stays above it.
    showFolder(NotesFolderRoutes::chooseFolder(this));
}

void FolderSelectorViewController::resetDocumentsFolderPath()
{
    showFolder(NotesFolderRoutes::reset());
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer closes the widget
// itself, while this one merely tells the delegate. Without a delegate nothing happens.
void FolderSelectorViewController::close()
{
    if (delegate_)
        delegate_->colorSetDidChange(this);
}

void FolderSelectorViewController::showFolder(const QString &folder)
{
    pathControl_->setPath(folder);
}
