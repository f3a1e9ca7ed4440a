/*
 * Lets the user grant access to files and folders and remembers them as bookmarks. Once the list
 * is loaded, a change made through the panel, a drop or the remove button takes the same path:
 * alter bookmarks_, write the whole list to the user defaults, rebuild the table. The table joins
 * the folders the provider reports with the bookmarks, each group under a header row.
 * numberOfRows() takes a snapshot of those folders that isGroupRow(), isSelectableRow() and
 * textOfRow() count from, so it has to run before them.
 */
#include "app/settings/RBAliasSolverWindowController.h"

#include "platform/bookmarks/Bookmark.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

std::function<QStringList()> &folderNotePathsProvider()
{
    // Being local to the function, the static is constructed on the first call, whichever code
    // makes it. Until a provider is set it is empty, and folderNotePaths() answers with an empty
    // list.
    static std::function<QStringList()> provider;
    return provider;
}

RBAliasSolverWindowController::Chooser &testChooser()
{
    static RBAliasSolverWindowController::Chooser chooser;
    return chooser;
}

// An empty string stands for a bookmark that does not resolve; the callers test for it before they
// use the path.
QString resolvedPath(const QByteArray &bookmark)
{
    const std::optional<platform::ResolvedBookmark> resolved = platform::Bookmark::resolve(bookmark);
    return resolved ? resolved->path : QString();
}

QString abbreviatingWithTilde(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the comparison, so with the home folder "/home/a" the path
    // "/home/a/Doc" becomes "~/Doc", while "/home/ab" stays as it is.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// The table of the window: takes dragged file names.
class GrantTable : public QTableWidget {
public:
    explicit GrantTable(RBAliasSolverWindowController *controller) : controller_(controller)
    {
        setAcceptDrops(true);
        // Drag events of a scroll area arrive at its viewport, which hands them on to the handlers
        // below, so the viewport has to accept drops as well.
        viewport()->setAcceptDrops(true);
        setDropIndicatorShown(false);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { acceptIfFiles(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { acceptIfFiles(event); }
    void dropEvent(QDropEvent *event) override
    {
        if (controller_ && controller_->acceptDrop(event->mimeData()))
            event->acceptProposedAction();
    }

private:
    // Enter and move events both derive from QDropEvent, so one helper serves the two. It checks
    // just for URLs; acceptDrop() later picks out those that are local files.
    static void acceptIfFiles(QDropEvent *event)
    {
        if (event->mimeData() && event->mimeData()->hasUrls())
            event->acceptProposedAction();
        else
            event->ignore();
    }

    // Becomes null by itself when the controller is destroyed, which dropEvent() tests before the
    // call.
    QPointer<RBAliasSolverWindowController> controller_;
};

} // namespace

RBAliasSolverWindowController &RBAliasSolverWindowController::sharedController()
{
    // Made on the heap and not deleted here, so its window is not torn down among the static
    // objects at exit, when the QApplication may already be gone.
    static RBAliasSolverWindowController *shared = new RBAliasSolverWindowController();
    return *shared;
}

RBAliasSolverWindowController::RBAliasSolverWindowController()
{
    loadBookmarks();
}

RBAliasSolverWindowController::~RBAliasSolverWindowController()
{
    // The window has no parent that would delete it. If it was never built the pointer is null,
    // and deleting null does nothing.
    delete window_.data();
}

void RBAliasSolverWindowController::loadBookmarks()
{
    // Emptied first, so that a second load replaces the list and does not double it. A stored
    // value that is not byte data, or does not decode to a list, leaves it empty; within a list,
    // entries of another type are skipped.
    bookmarks_.clear();
    const QVariant stored = platform::UserDefaults::standard().objectForKey(bookmarksDefaultsKey());
    if (stored.typeId() == QMetaType::QByteArray) {
        const std::optional<QVariant> list = platform::readPlist(stored.toByteArray());
        if (list && list->typeId() == QMetaType::QVariantList) {
            for (const QVariant &entry : list->toList()) {
                if (entry.typeId() == QMetaType::QByteArray)
                    bookmarks_.append(entry.toByteArray());
            }
        }
    }
    // A bookmark that does not resolve stays in the list, where its row reads "Unknown", but there
    // is no path to start access for.
    for (const QByteArray &bookmark : std::as_const(bookmarks_)) {
        const QString path = resolvedPath(bookmark);
        if (!path.isEmpty())
            platform::Bookmark::startAccessing(path);
    }
}

void RBAliasSolverWindowController::writeBookmarks()
{
    QVariantList list;
    for (const QByteArray &bookmark : std::as_const(bookmarks_))
        list.append(bookmark);
    const std::optional<QByteArray> encoded = platform::writePlist(list, platform::PlistFormat::Binary);
    if (!encoded)
        return;   // the stored value stays as it was
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setObject(bookmarksDefaultsKey(), *encoded);
    defaults.synchronize();
}

bool RBAliasSolverWindowController::covers(const QString &granted, const QString &path)
{
    // An unresolved bookmark arrives here as an empty path. Without this test the empty folder
    // would turn into the prefix "/" further down and cover every absolute path.
    if (granted.isEmpty() || path.isEmpty())
        return false;
    // Cleaning drops a trailing slash and resolves "." and "..", so "/home/a/Doc/" and
    // "/home/a/Doc" compare equal. The root keeps its slash, which is why the prefix below adds
    // one only when it is missing.
    const QString folder = QDir::cleanPath(granted);
    const QString item = QDir::cleanPath(path);
    if (item == folder)
        return true;
    // A grant ends at a path separator: "/home/a/Doc" does not cover "/home/a/Documents".
    return item.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

QString RBAliasSolverWindowController::bookmarkedURLForPath(const QString &path) const
{
    // Goes through the list in stored order and resolves each bookmark anew, so when both a folder
    // and a file inside it are granted, the earlier entry wins, not the closer one.
    for (const QByteArray &bookmark : bookmarks_) {
        const QString granted = resolvedPath(bookmark);
        if (covers(granted, path))
            return granted;
    }
    return {};
}

void RBAliasSolverWindowController::appendBookmarksFor(const QStringList &paths, bool startAccess)
{
    for (const QString &path : paths) {
        const std::optional<QByteArray> bookmark = platform::Bookmark::create(path);
        // One path without a bookmark does not stop the others. Paths already in the list are not
        // filtered out, so granting an item again adds a further entry.
        if (!bookmark)
            continue;
        bookmarks_.append(*bookmark);
        if (startAccess)
            platform::Bookmark::startAccessing(path);
    }
    writeBookmarks();
    reloadData();
}

void RBAliasSolverWindowController::removeRows(const QList<int> &rows)
{
    const int n = int(folderNotePaths().size());
    QList<int> indexes;
    for (int row : rows) {
        // Turns a table row into a list index by taking off the n folder rows and the two headers:
        // with three folder rows, row 5 is bookmark 0. Headers and folder rows give a negative
        // index and are dropped, as are repeated rows.
        const int index = row - n - 2;
        if (index >= 0 && index < bookmarks_.size() && !indexes.contains(index))
            indexes.append(index);
    }
    // Highest index first, because each removal shifts the entries after it. For 1 and 3, removing
    // 3 leaves 1 in place; the other way round, the second removal would hit what used to be entry
    // 4.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    const QList<QByteArray> before = bookmarks_;
    for (int index : indexes)
        bookmarks_.removeAt(index);
    // Access stops only for data that has left the list altogether, so removing one of two
    // identical entries keeps the access the remaining one relies on. The copy taken before the
    // removal supplies the data to resolve.
    for (const QByteArray &bookmark : before) {
        if (bookmarks_.contains(bookmark))
            continue;
        const QString path = resolvedPath(bookmark);
        if (!path.isEmpty())
            platform::Bookmark::stopAccessing(path);
    }
    writeBookmarks();
    reloadData();
}

void RBAliasSolverWindowController::removeFile()
{
    if (!tableView_)
        return;
    // The row numbers are copied out before removeRows() runs, since that call ends in a rebuild
    // which clears the selection.
    QList<int> rows;
    const QModelIndexList selected = tableView_->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    removeRows(rows);
}

void RBAliasSolverWindowController::addFileAt(const QString &path)
{
    const QString startFolder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
    // The translated text marks the place of the file name with "%@", which QString::arg() does
    // not know, hence the plain replacement. Without a path there is no name to show and the title
    // stays empty.
    const QString message = path.isEmpty()
        ? QString()
        : platform::localized(QStringLiteral("Select File to allow %@")).replace(QStringLiteral("%@"), QFileInfo(path).fileName());
    std::optional<QStringList> chosen;
    // A chooser set by a test takes the place of the dialog and gets the same start folder and
    // message.
    if (testChooser()) {
        chosen = testChooser()(startFolder, message);
    } else {
        QFileDialog dialog(window(), message, startFolder);
        // Folders and files together, several at once: only Qt's own dialog offers that.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setLabelText(QFileDialog::Accept, platform::localized(QStringLiteral("Select")));
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles();
    }
    // Cancelling counts as an empty choice: no bookmark is added, though the list is still written
    // and the table rebuilt.
    appendBookmarksFor(chosen.value_or(QStringList()), true);
}

QString RBAliasSolverWindowController::accessibleFoldersDetailedDescription() const
{
    return platform::localized(QStringLiteral("accessibleFoldersDetailedDescription"));
}

QStringList RBAliasSolverWindowController::folderNotePaths() const
{
    return folderNotePathsProvider() ? folderNotePathsProvider()() : QStringList();
}

// Two is added for the header rows. With three folders and two bookmarks there are seven rows:
// header 0, folders 1 to 3, header 4, bookmarks 5 and 6. The snapshot member is mutable because
// this const method refreshes it.
int RBAliasSolverWindowController::numberOfRows() const
{
    folderPathsShown_ = folderNotePaths();
    return int(folderPathsShown_.size() + bookmarks_.size() + 2);
}

bool RBAliasSolverWindowController::isGroupRow(int row) const
{
    // With no folders the two headers are rows 0 and 1, directly under each other.
    return row == 0 || row == folderPathsShown_.size() + 1;
}

bool RBAliasSolverWindowController::isSelectableRow(int row) const
{
    // The same range of rows gets the selectable flag in reloadData(), so a change to the row
    // layout has to be made in both places.
    const int first = int(folderPathsShown_.size()) + 2;
    return row >= first && row < first + bookmarks_.size();
}

// Expects a row of zero or more. The tests run from the top of the table down, so each one can
// rely on the earlier groups being ruled out; a row past the last bookmark gives an empty string.
QString RBAliasSolverWindowController::textOfRow(int row) const
{
    const int n = int(folderPathsShown_.size());
    if (row == 0)
        return platform::localized(QStringLiteral("RBAliasSolverWindowController_VLT"));
    if (row <= n)
        return abbreviatingWithTilde(folderPathsShown_.at(row - 1));
    if (row == n + 1)
        return platform::localized(QStringLiteral("RBAliasSolverWindowController_AdditionalItems"));
    const int index = row - n - 2;
    if (index < 0 || index >= bookmarks_.size())
        return {};
    const QString path = resolvedPath(bookmarks_.at(index));
    return path.isEmpty() ? platform::localized(QStringLiteral("Unknown")) : abbreviatingWithTilde(path);
}

bool RBAliasSolverWindowController::acceptDrop(const QMimeData *data)
{
    QStringList paths;
    if (data) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
    }
    // Null data or a drop without local files ends here with an empty list, which adds nothing.
    // Access is not started for dropped items, unlike those chosen in the panel.
    appendBookmarksFor(paths, false);
    return true;
}

QWidget *RBAliasSolverWindowController::window() const
{
    // The window is built on the first request even through this const getter, so the cast is
    // needed to reach loadWindow().
    const_cast<RBAliasSolverWindowController *>(this)->loadWindow();
    return window_;
}

void RBAliasSolverWindowController::loadWindow()
{
    if (window_)
        return;
    auto *window = new QWidget(nullptr, Qt::Window);
    // Closing hides the window and keeps it with its table, so openWindow() can show the same one
    // again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(platform::localized(QStringLiteral("RBAliasSolverTitle")));
    auto *layout = new QVBoxLayout(window);
    auto *description = new QLabel(accessibleFoldersDetailedDescription(), window);
    description->setWordWrap(true);
    layout->addWidget(description);
    auto *table = new GrantTable(this);
    table->setColumnCount(1);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setIconSize(QSize(16, 16));
    layout->addWidget(table, 1);
    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("+"), window);
    auto *remove = new QPushButton(QStringLiteral("-"), window);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The controller is the context object of both connections, so they end when it is destroyed.
    connect(add, &QPushButton::clicked, this, [this] { addFile(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeFile(); });
    window->resize(480, 360);
    // Both pointers are set before the first fill, because reloadData() returns at once while
    // there is no table.
    window_ = window;
    tableView_ = table;
    reloadData();
}

void RBAliasSolverWindowController::reloadData()
{
    if (!tableView_)
        return;
    // Has to come first: it refreshes the folder snapshot that n, textOfRow() and isGroupRow() use
    // below.
    const int rows = numberOfRows();
    const int n = int(folderPathsShown_.size());
    // Rows may stand for other entries after the rebuild, so an old selection must not carry over
    // to them.
    tableView_->clearSelection();
    tableView_->setRowCount(rows);
    // Loaded once, at the first rebuild, and shared by the folder rows from then on.
    static const QIcon folderNoteIcon(platform::Bundle::main().pathForResource(QStringLiteral("VLTMenuIconNormal"), QStringLiteral("svg")));
    QFileIconProvider icons;
    for (int row = 0; row < rows; ++row) {
        auto *item = new QTableWidgetItem(textOfRow(row));
        if (isGroupRow(row)) {
            // Enabled but not selectable: the header is drawn normally yet cannot become part of a
            // selection that removeFile() reads.
            item->setFlags(Qt::ItemIsEnabled);
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            item->setForeground(Qt::darkGray);
        } else if (row <= n) {
            // With no flags at all the row is greyed out and cannot be selected, as these folders
            // come from the provider and cannot be removed here.
            item->setFlags(Qt::NoItemFlags);
            item->setIcon(folderNoteIcon);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // value() gives empty data for an index outside the list, where at() would not allow
            // it. An entry without a path gets no icon.
            const QString path = resolvedPath(bookmarks_.value(row - n - 2));
            if (!path.isEmpty())
                item->setIcon(icons.icon(QFileInfo(path)));
        }
        // The table takes ownership of the item and deletes the one that was in the cell before.
        tableView_->setItem(row, 0, item);
    }
}

void RBAliasSolverWindowController::openWindow()
{
    loadWindow();
    QWidget *window = window_;
    if (const QScreen *screen = QApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // Changing a window flag hides a visible window in Qt, so this has to come before show().
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->show();
    window->raise();
    window->activateWindow();
    // Brings in folders that were opened or closed since the window was last filled.
    reloadData();
}

void RBAliasSolverWindowController::setFolderNotePathsProvider(std::function<QStringList()> provider)
{
    folderNotePathsProvider() = std::move(provider);
}

void RBAliasSolverWindowController::setChooserForTesting(Chooser chooser)
{
    testChooser() = std::move(chooser);
}
