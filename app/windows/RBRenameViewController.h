#pragma once

// The content of the rename popover: a header, the name field and the Cancel and Rename
// buttons. It only collects the new name and tells its delegate (the note's window controller)
// what the user chose; checking the name and renaming the file are the delegate's.

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// A text field that turns Return into a click on returnButton (even when the field has an
// action of its own) and Escape into a click on cancelButton. A key whose button is not set
// does nothing.
class MyTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit MyTextField(QWidget *parent = nullptr);

    void setReturnButton(QAbstractButton *button) { returnButton_ = button; }
    QAbstractButton *returnButton() const { return returnButton_; }
    void setCancelButton(QAbstractButton *button) { cancelButton_ = button; }
    QAbstractButton *cancelButton() const { return cancelButton_; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QAbstractButton> returnButton_;
    QPointer<QAbstractButton> cancelButton_;
};

// Both calls are optional: a delegate that does not answer one (answers...() false) receives
// nothing for it.
class RBRenameViewControllerDelegate {
public:
    virtual ~RBRenameViewControllerDelegate() = default;
    virtual bool answersRenameTo() const { return true; }
    virtual void renameTo(const QString &name) { (void)name; }
    virtual bool answersRenameCancelled() const { return true; }
    virtual void renameCancelled() {}
};

class RBRenameViewController : public QWidget {
    Q_OBJECT
public:
    explicit RBRenameViewController(QWidget *parent = nullptr);
    ~RBRenameViewController() override;

    MyTextField *field() const { return field_; }

    // Not owned; the delegate clears it before it goes away.
    void setDelegate(RBRenameViewControllerDelegate *delegate) { delegate_ = delegate; }
    RBRenameViewControllerDelegate *delegate() const { return delegate_; }

    // The name shown (selected) in the field: the note file's name without its extension.
    void setFilename(const QString &filename);
    QString filename() const { return filename_; }

    QString cancelLabel() const;
    QString renameLabel() const;
    QString renameHeader() const;

    QPushButton *renameButton() const { return renameButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

    // Once the popover is on screen: the field takes the keyboard and its window becomes the
    // active one, so that typing goes straight into it.
    void popoverDidShow();

public Q_SLOTS:
    void rename();
    void cancel();

private:
    MyTextField *field_ = nullptr;
    QLabel *header_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *renameButton_ = nullptr;
    RBRenameViewControllerDelegate *delegate_ = nullptr;
    QString filename_;
};
