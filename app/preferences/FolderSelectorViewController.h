#pragma once

// The popover content in which the user sees, changes and resets the notes folder. It stays
// open until its Close button; the notes pane, its delegate, then closes it.

#include <QString>
#include <QWidget>

class PathControl;
class QPushButton;

class FolderSelectorViewController;

class FolderSelectorViewControllerDelegate {
public:
    virtual ~FolderSelectorViewControllerDelegate() = default;
    // The user is done; the owner closes the popover.
    virtual void colorSetDidChange(FolderSelectorViewController *controller) { Q_UNUSED(controller); }
};

class FolderSelectorViewController : public QWidget {
public:
    explicit FolderSelectorViewController(QWidget *parent = nullptr);

    // Not owned.
    FolderSelectorViewControllerDelegate *delegate() const { return delegate_; }
    void setDelegate(FolderSelectorViewControllerDelegate *delegate) { delegate_ = delegate; }

    QString documentsFolderPath() const;
    static QString documentFolderDescriptionLabel();
    static QString closeButtonTitle();
    static QString chooseFolderButtonTitle();
    static QString resetButtonTitle();

    // The three buttons' actions. The path shown afterwards is the folder in use.
    void choose();
    void resetDocumentsFolderPath();
    void close();

    PathControl *pathControl() const { return pathControl_; }
    QPushButton *chooseButton() const { return choose_; }
    QPushButton *resetButton() const { return reset_; }
    QPushButton *closeButton() const { return close_; }

private:
    void showFolder(const QString &folder);

    FolderSelectorViewControllerDelegate *delegate_ = nullptr;
    PathControl *pathControl_ = nullptr;
    QPushButton *choose_ = nullptr;
    QPushButton *reset_ = nullptr;
    QPushButton *close_ = nullptr;
};
