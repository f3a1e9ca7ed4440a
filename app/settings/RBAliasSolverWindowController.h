#pragma once

// The folders and files the user granted access to, kept across launches as a binary property
// list of bookmark data in the user default "RBAliasSolverWindowControllerBookmarks", and the
// window that lists them beneath the folders of the folder notes. Main thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <functional>
#include <optional>

class QMimeData;

class RBAliasSolverWindowController : public QObject {
    Q_OBJECT
public:
    static QString bookmarksDefaultsKey() { return QStringLiteral("RBAliasSolverWindowControllerBookmarks"); }

    // Made on first use: reads the granted list and starts access to every entry.
    static RBAliasSolverWindowController &sharedController();
    ~RBAliasSolverWindowController() override;

    // The resolved path of the first granted item that is the path itself or a folder holding
    // it; empty when none is.
    QString bookmarkedURLForPath(const QString &path) const;
    // Whether a granted path covers path: equal, or a folder above it.
    static bool covers(const QString &granted, const QString &path);

    void openWindow();
    // Asks for folders or files to grant, starting in the folder of path (if any).
    void addFileAt(const QString &path);
    void addFile() { addFileAt(QString()); }
    // Removes the selected granted rows.
    void removeFile();
    QString accessibleFoldersDetailedDescription() const;

    const QList<QByteArray> &bookmarks() const { return bookmarks_; }
    // Appends a bookmark of every path that has one; startAccess for those chosen in the panel.
    void appendBookmarksFor(const QStringList &paths, bool startAccess);
    // Removes the granted entries shown in the given table rows and stops access to them.
    void removeRows(const QList<int> &rows);
    // Reads the list again from the user defaults (as a new launch would).
    void loadBookmarks();

    // The table: group header, folder-note rows, group header, granted rows.
    int numberOfRows() const;
    bool isGroupRow(int row) const;
    bool isSelectableRow(int row) const;
    QString textOfRow(int row) const;
    // A drop of file names on the table; always accepted.
    bool acceptDrop(const QMimeData *data);
    void reloadData();
    QWidget *window() const;
    QTableWidget *tableView() const { return tableView_; }

    // The folders of the open folder notes, in the document controller's order; the layer
    // that knows folder notes sets it.
    static void setFolderNotePathsProvider(std::function<QStringList()> provider);
    // Tests: answers the open panel (the chosen paths, nothing when cancelled).
    using Chooser = std::function<std::optional<QStringList>(const QString &startFolder, const QString &message)>;
    static void setChooserForTesting(Chooser chooser);

private:
    RBAliasSolverWindowController();
    void writeBookmarks();
    void loadWindow();
    QStringList folderNotePaths() const;

    QList<QByteArray> bookmarks_;
    QPointer<QWidget> window_;
    QPointer<QTableWidget> tableView_;
    mutable QStringList folderPathsShown_;
};
