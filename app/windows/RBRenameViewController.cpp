/*
 * Collects a new note name in a small form and passes the choice to a delegate. Return and Escape
 * are caught in the text field and become clicks on the two buttons, so keyboard and mouse take
 * the same path through the clicked signals to rename() and cancel().
 */
#include "app/windows/RBRenameViewController.h"

#include "platform/bundle/Bundle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Key_Return is the main key, Key_Enter the one on the keypad.
bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

MyTextField::MyTextField(QWidget *parent)
    : QLineEdit(parent)
{
}

// Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press, which
// keyPressEvent() then handles, instead of triggering a shortcut.
bool MyTextField::event(QEvent *event)
{
    // Return and Escape are the field's own, whatever shortcut the window has for them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isReturn(key) || key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void MyTextField::keyPressEvent(QKeyEvent *event)
{
    // Handled here, before the field's own returnPressed and editingFinished.
    if (isReturn(event)) {
        // The pointer is a QPointer and turns null if the button is destroyed; the key is
        // swallowed all the same.
        if (returnButton_)
            returnButton_->click();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (cancelButton_)
            cancelButton_->click();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

RBRenameViewController::RBRenameViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RBRenameViewController"));
    header_ = new QLabel(renameHeader(), this);
    field_ = new MyTextField(this);
    field_->setMinimumWidth(220);
    cancelButton_ = new QPushButton(cancelLabel(), this);
    renameButton_ = new QPushButton(renameLabel(), this);
    // Without a focus policy the buttons leave the keyboard in the field when they are clicked.
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    renameButton_->setFocusPolicy(Qt::NoFocus);
    renameButton_->setDefault(true);
    field_->setReturnButton(renameButton_);
    field_->setCancelButton(cancelButton_);
    connect(renameButton_, &QPushButton::clicked, this, &RBRenameViewController::rename);
    connect(cancelButton_, &QPushButton::clicked, this, &RBRenameViewController::cancel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(renameButton_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addWidget(header_);
    layout->addWidget(field_);
    layout->addLayout(buttons);
}

RBRenameViewController::~RBRenameViewController() = default;

// The whole name is selected so that typing replaces it.
void RBRenameViewController::setFilename(const QString &filename)
{
    filename_ = filename;
    field_->setText(filename_);
    field_->selectAll();
}

QString RBRenameViewController::cancelLabel() const
{
    return platform::localized(QStringLiteral("Cancel"));
}

QString RBRenameViewController::renameLabel() const
{
    return platform::localized(QStringLiteral("Rename Button Title"));
}

QString RBRenameViewController::renameHeader() const
{
    return platform::localized(QStringLiteral("renameHeader"));
}

// Needs the window on screen: it is raised and activated before the field takes focus, since keys
// go to the active window.
void RBRenameViewController::popoverDidShow()
{
    QWidget *window = this->window();
    window->raise();
    window->activateWindow();
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
}

void RBRenameViewController::rename()
{
    // Ends editing first, as leaving the field would.
    field_->clearFocus();
    // The text is passed as typed, without trimming or checks. With no delegate, or one that
    // declines, nothing happens.
    if (delegate_ && delegate_->answersRenameTo())
        delegate_->renameTo(field_->text());
}

void RBRenameViewController::cancel()
{
    if (delegate_ && delegate_->answersRenameCancelled())
        delegate_->renameCancelled();
}
