#pragma once

// The theme manager window: the list of character-theme collections, each with its icon, its
// title and an on switch, in the order menus offer them, which the user changes by dragging
// rows. Collection folders are imported from a folder chooser or by a drop of folders on the
// list. A custom collection's details button opens a popover to give it a new name or move it
// to the Trash. The list saves its order whenever a change of selection ends.

#include "app/themes/ThemeManager.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QLineEdit;
class QMimeData;
class QPushButton;
class QStackedWidget;
class QTableView;
class QWidget;
class TZRTVArrayController;

namespace platform {
class Window;
}

class ThemeManagerWindowController : public QObject {
    Q_OBJECT
public:
    // Made on first use, on the shared catalogue; lives until the process ends.
    static ThemeManagerWindowController &shared();

    // The window on a catalogue; it takes over the collections' popover requests while it
    // lives.
    explicit ThemeManagerWindowController(ThemeManager &manager, QObject *parent = nullptr);
    ~ThemeManagerWindowController() override;

    platform::Window *window() const { return window_.get(); }
    QTableView *tableView() const { return table_; }
    TZRTVArrayController *arrayController() const { return arrayController_; }
    QWidget *popover() const { return popover_; }
    CharacterThemeEntry *editingEntry() const { return editingEntry_; }

    // Brings the window to the front and activates it.
    void showWindow();

    // The folder chooser; the chosen folder is imported.
    void importTheme();
    // Imports one collection folder; a failure is shown in an alert.
    bool importFileAtPath(const QString &path);

    // The dragged paths that are collection folders; a drop is taken when there is one.
    static QStringList collectionPathsInDrop(const QMimeData *data);
    // Imports every collection folder of a drop; whether one was imported.
    bool performFileDrop(const QMimeData *data);

    // The details of entry beside sender (a row's details button).
    void showPopover(CharacterThemeEntry *entry, QWidget *sender);
    // Turns the details into the name field, filled with the collection's name.
    void rename();
    // Gives the collection of the details the typed name; a failure is shown in an alert.
    void performRename(const QString &text);
    void deleteEditingEntry();
    void showHelp(QWidget *sender);
    void closePopover();

    void downloadThemeEditor();
    void createTheme();
    void openWebsite();

    // The name field of the rename popover.
    QLineEdit *renameField() const { return renameField_; }

private:
    void buildWindow();
    void buildPopover();
    void reloadList();
    void rebuildDetailButtons();
    void applyListOrder();
    void showPopoverPage(int page, QWidget *sender, bool transient);
    void alert(const QString &message) const;

    ThemeManager &manager_;
    std::unique_ptr<platform::Window> window_;
    QTableView *table_ = nullptr;
    TZRTVArrayController *arrayController_ = nullptr;
    QWidget *popover_ = nullptr;
    QStackedWidget *popoverPages_ = nullptr;
    QPushButton *renameButton_ = nullptr;
    QPushButton *shareButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QLineEdit *renameField_ = nullptr;
    QPointer<CharacterThemeEntry> editingEntry_;
    QPointer<QWidget> popoverAnchor_;
    QSize initialDetailViewControllerSize_;
    QSize initialRenameViewControllerSize_;
    QSize initialHelpViewControllerSize_;
    // The list content is being replaced, so its selection change is no reordering.
    bool isReloading_ = false;
    // The catalogue is taking the list's own new order.
    bool applyingOrder_ = false;
};
