/*
 * Runs a note whose content is a stack of browser levels rooted at one folder. Construction starts
 * the folder's watch, its access and the held location; loadNib builds the stack, and the sort and
 * style commands change the model, save, and then update what levels() returns. A change on disk
 * goes from the watcher through the latency timer to watchedItemChanged, and from there to
 * fileModifiedAtPath, which rewrites the model and replaces the root level. lastFolderURL_ holds
 * the path whose access was started last, so that a switch of folder can stop the right one.
 */
#include "app/browser/RBFolderWindowController.h"

#include "app/browser/VLTBackgroundView.h"
#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTNavigationController.h"
#include "app/browser/VLTScrollView.h"
#include "app/browser/VLTViewController.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/Xattr.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/themes/Theme.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/bookmarks/HeldLocation.h"
#include "platform/bundle/Bundle.h"
#include "platform/screens/ScreenList.h"
#include "platform/workspace/FileManager.h"

#include <QDebug>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The hover preview: a level without an icon cache, gone with its widget.
class FolderPreview final : public QWidget {
public:
    // Takes over the level. A level without a view simply leaves the preview empty.
    explicit FolderPreview(std::unique_ptr<VLTViewController> level) : level_(std::move(level))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (QWidget *view = level_->view())
            layout->addWidget(view);
    }
    // The level goes while this widget still stands; QWidget deletes its remaining children only
    // after this body and the members are done.
    ~FolderPreview() override { level_.reset(); }

private:
    std::unique_ptr<VLTViewController> level_;
};

// QFileInfo::exists follows links, so a link whose target is gone counts as missing.
bool exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Cuts at the last dot only: "/docs/Work.old.savedSearch" gives "Work.old".
QString titleFor(const QString &folder)
{
    return QFileInfo(folder).completeBaseName();
}

} // namespace

// Both timers report through lifetime() as the context object, so Qt drops the connections when
// that object goes and no lambda runs on a dead controller.
RBFolderWindowController::RBFolderWindowController(RBDocument *document)
    : RBWindowController(document), iconCache_(std::make_shared<VLTIconCache>())
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(IconCacheFlushDelayMs);
    QObject::connect(&flushTimer_, &QTimer::timeout, lifetime(), [this] { updateCollectionViewClearingIconCache(); });
    latency_.setSingleShot(true);
    // Seconds to milliseconds: 3.0 becomes 3000.
    latency_.setInterval(int(WatchLatency * 1000));
    QObject::connect(&latency_, &QTimer::timeout, lifetime(), [this] { watchedItemChanged(); });

    DataModel *m = model();
    const QString folder = m ? m->folderURL() : QString();
    updateEventStream();
    if (!folder.isEmpty())
        platform::Bookmark::startAccessing(folder);
    // Later stops use this stored path and not the model's, which may have changed by then; start
    // and stop have to name the same folder.
    lastFolderURL_ = folder;
    held_ = std::make_unique<platform::HeldLocation>(folder);
    if (NoteTabWindow *tab = headerWindow())
        tab->displayHeader();
    updateHeaderWindow();
    if (!folder.isEmpty())
        VLTViewController::preloadUTIDescriptionInFolder(QUrl::fromLocalFile(folder));
}

RBFolderWindowController::~RBFolderWindowController()
{
    // The watcher goes first, so no further change can start the latency timer during the
    // teardown.
    stream_.reset();
    if (!lastFolderURL_.isEmpty())
        platform::Bookmark::stopAccessing(lastFolderURL_);
    dropNavigationController();
}

void RBFolderWindowController::dropNavigationController()
{
    // The levels own their views: the stack takes them off its view before any of them goes.
    if (navigationController_)
        navigationController_->view()->setParent(nullptr);
    // Resetting an empty pointer does nothing, so unloadNib followed by the destructor may both
    // come here.
    navigationController_.reset();
}

// A snapshot of borrowed pointers: the stack keeps ownership, so the result must not be kept
// across a push, a pop or a new root. Entries of another controller type are left out, and without
// a stack the result is empty.
std::vector<VLTViewController *> RBFolderWindowController::levels() const
{
    std::vector<VLTViewController *> out;
    if (navigationController_)
        for (VLTNavigationControllerViewController *level : navigationController_->viewControllers())
            if (auto *browserLevel = dynamic_cast<VLTViewController *>(level))
                out.push_back(browserLevel);
    return out;
}

// An empty folder gives a level with an empty URL. The icon cache is handed on here, which is how
// the clearing methods of this class reach the icons of the stack.
std::unique_ptr<VLTViewController> RBFolderWindowController::makeRootLevel(const QString &folder)
{
    const QUrl url = folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder);
    return std::make_unique<VLTViewController>(url, document(), nullptr, iconCache_);
}

// Content.

void RBFolderWindowController::loadNib()
{
    DataModel *m = model();
    const QString folder = m ? m->folderURL() : QString();
    // A missing folder is only logged; the level is still built, so the note has content to show.
    if (!exists(folder))
        qWarning() << "*** Not Found ***";
    // An earlier stack is taken down before the new one is built, in case the content is loaded
    // again.
    dropNavigationController();
    navigationController_ = std::make_unique<VLTNavigationController>();
    // The content view is the browser's background, inside the note's outline; it frames the
    // stack's view, which stays the stack's.
    auto content = std::make_unique<VLTBackgroundView>();
    auto *layout = new QVBoxLayout(content.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the layout makes the content widget its Qt parent, which is why
    // dropNavigationController has to detach it before anything is deleted.
    layout->addWidget(navigationController_->view());
    navigationController_->pushViewController(makeRootLevel(folder), QRectF(0, 0, 0, 0));
    setContentView(std::move(content));
}

// The stack's view is a child of the content view, so it is detached before the base class does
// its part; a content view deleted first would delete it as well.
void RBFolderWindowController::unloadNib()
{
    dropNavigationController();
    RBWindowController::unloadNib();
}

// The grids reload only after the base class has built the window. With no content loaded,
// levels() is empty and the loop does nothing.
std::unique_ptr<NoteContentWindow> RBFolderWindowController::generateContentWindowInScreen(const platform::Screen &screen)
{
    std::unique_ptr<NoteContentWindow> window = RBWindowController::generateContentWindowInScreen(screen);
    for (VLTViewController *level : levels())
        if (VLTCollectionView *grid = level->collectionView())
            grid->reloadData();
    return window;
}

// Only the last level of the stack is asked, the one on top, and its tooltip goes at once, without
// a fade.
void RBFolderWindowController::animationDidEnd(platform::Animation *animation)
{
    const std::vector<VLTViewController *> stack = levels();
    if (!stack.empty())
        if (VLTCollectionView *grid = stack.back()->collectionView())
            grid->hideTooltipWithoutAnimation();
    RBWindowController::animationDidEnd(animation);
}

// Does two jobs: it moves the folder access when the model names another folder, then refreshes
// the label colours in the theme. The colours need the first step, since they are read from
// lastFolderURL_.
void RBFolderWindowController::checkContentsValidity()
{
    DataModel *m = model();
    if (!m)
        return;
    const QString folder = m->folderURL();
    // From "/a" to "/b" this stops "/a" and starts "/b"; from an empty path to "/b" it only
    // starts. An unchanged path touches nothing, which keeps starts and stops in pairs.
    if (lastFolderURL_ != folder) {
        if (!lastFolderURL_.isEmpty())
            platform::Bookmark::stopAccessing(lastFolderURL_);
        if (!folder.isEmpty())
            platform::Bookmark::startAccessing(folder);
        lastFolderURL_ = folder;
    }
    Theme *theme = m->theme();
    if (!theme)
        return;
    QVariantMap info = theme->userInfo();
    // Each colour is listed once, in order of first appearance: tags with the colours 6, 2 and 6
    // give 6, 2.
    QVariantList colors;
    if (!lastFolderURL_.isEmpty())
        for (const XattrTag &tag : Xattr::sharedXattr().tagsAtURL(lastFolderURL_)) {
            const QVariant color = qint64(tag.colorIndex());
            if (!colors.contains(color))
                colors.append(color);
        }
    // Without tags the key is removed and not stored as an empty list, so colours of an earlier
    // folder do not linger.
    if (colors.isEmpty())
        info.remove(QStringLiteral("labelColors"));
    else
        info.insert(QStringLiteral("labelColors"), colors);
    // The map changed above is a local copy, so it has to be set again to take effect.
    theme->setUserInfo(info);
}

// Menu.

QMenu *RBFolderWindowController::contextualMenu()
{
    RBWindowController::contextualMenu();
    DataModel *m = model();
    if (!m)
        return nullptr;
    // The menu has no parent and is returned as a plain pointer; nothing in this class deletes it.
    auto *menu = new QMenu(platform::localized(QStringLiteral("Contextual Menu")));
    const QObject *alive = lifetime();
    // A heading is an ordinary action that is disabled, so it shows text but cannot be chosen.
    auto heading = [menu](const char *key) {
        QAction *action = menu->addAction(platform::localized(QString::fromLatin1(key)));
        action->setEnabled(false);
    };
    // Tied to lifetime(): an entry chosen after the controller is gone calls nothing.
    auto command = [menu, alive](const char *key, std::function<void()> run) {
        QAction *action = menu->addAction(platform::localized(QString::fromLatin1(key)));
        QObject::connect(action, &QAction::triggered, alive, std::move(run));
        return action;
    };
    // Check marks are taken from the model while the menu is built and do not follow later
    // changes, so a new menu is needed for each showing.
    auto choice = [&](const char *key, bool checked, std::function<void()> run) {
        QAction *action = command(key, std::move(run));
        action->setCheckable(true);
        action->setChecked(checked);
    };

    if (m->folderURL().isEmpty()) {
        heading("This item no longer exists on this Mac");
        menu->addSeparator();
    }
    command("Close", [this] { removeNote(); });
    if (m->isExpanded())
        command("Collapse", [this] { collapse(); });
    else
        command("Expand", [this] { expand(); });
    menu->addSeparator();

    const QString key = m->sortKey();
    heading("Sort Order");
    choice("Name", key == QLatin1String("name"), [this] { sortByName(); });
    choice("Creation Date", key == QLatin1String("creationDate"), [this] { sortByCreationDate(); });
    // An empty key counts as modification date, so a note that was never sorted still shows one
    // mark.
    choice("Modification Date", key.isEmpty() || key == QLatin1String("modDate"), [this] { sortByModificationDate(); });
    choice("File Type", key == QLatin1String("filetype"), [this] { sortByFileType(); });
    menu->addSeparator();
    choice("Ascending", m->ascending(), [this] { sortInAscending(); });
    choice("Descending", !m->ascending(), [this] { sortInDescending(); });
    menu->addSeparator();
    heading("View Style");
    // The type is compared with 0 and 1 only; with another value neither entry is checked.
    choice("View Style Grid", m->folderStackType() == 0, [this] { folderStackGrid(); });
    choice("View Style List", m->folderStackType() == 1, [this] { folderStackList(); });
    menu->addSeparator();
    command("Reveal in Finder", [this] { revealInFinder(); });
    return menu;
}

void RBFolderWindowController::windowCursorDidStop(MovableView *view)
{
    // Without a folder previewContent returns null, so the base class is not even told that the
    // pointer rests.
    DataModel *m = model();
    if (m && !m->folderURL().isEmpty())
        RBWindowController::windowCursorDidStop(view);
}

std::unique_ptr<QWidget> RBFolderWindowController::previewContent()
{
    DataModel *m = model();
    const QString folder = m ? m->folderURL() : QString();
    if (folder.isEmpty())
        return nullptr;
    // Builds a level of its own outside the stack, so a preview works while the content is not
    // loaded and leaves the note's icon cache untouched. The caller owns the result.
    auto level = std::make_unique<VLTViewController>(QUrl::fromLocalFile(folder), document(), nullptr, nullptr);
    auto preview = std::make_unique<FolderPreview>(std::move(level));
    preview->resize(m->contentSize().toSize());
    return preview;
}

// Theme tag 1, which VLTBackgroundView paints nearly white, maps to 0; other tags map to 1.
int RBFolderWindowController::popoverAppearance() const
{
    return vltSelectedThemeTag == 1 ? 0 : 1;
}

// Sorting and the view style.

void RBFolderWindowController::sortTail()
{
    // The common end of the six sort commands. The model already has its new key or direction
    // here; it is marked dirty before save(), and the levels are sorted last.
    if (DataModel *m = model())
        m->setDirty(true);
    save();
    for (VLTViewController *level : levels())
        level->sort();
}

// Changes the key and leaves the direction alone. The key strings of these four methods are the
// ones contextualMenu compares, so a different spelling here would lose the check mark.
void RBFolderWindowController::sortByName()
{
    if (DataModel *m = model())
        m->setSortKey(QStringLiteral("name"));
    sortTail();
}

void RBFolderWindowController::sortByCreationDate()
{
    if (DataModel *m = model())
        m->setSortKey(QStringLiteral("creationDate"));
    sortTail();
}

void RBFolderWindowController::sortByModificationDate()
{
    if (DataModel *m = model())
        m->setSortKey(QStringLiteral("modDate"));
    sortTail();
}

void RBFolderWindowController::sortByFileType()
{
    if (DataModel *m = model())
        m->setSortKey(QStringLiteral("filetype"));
    sortTail();
}

// Changes the direction and leaves the key alone.
void RBFolderWindowController::sortInAscending()
{
    if (DataModel *m = model())
        m->setAscending(true);
    sortTail();
}

void RBFolderWindowController::sortInDescending()
{
    if (DataModel *m = model())
        m->setAscending(false);
    sortTail();
}

void RBFolderWindowController::folderStackGrid()
{
    setFolderStackType(0);
}

void RBFolderWindowController::folderStackList()
{
    setFolderStackType(1);
}

// Grid (0) or list (1): saved with the note, and every level of an open note follows.
void RBFolderWindowController::setFolderStackType(int type)
{
    DataModel *m = model();
    if (!m)
        return;
    m->setFolderStackType(type);
    m->setDirty(true);
    save();
    // A collapsed note only stores the type; there is no open browser to update.
    if (!m->isExpanded())
        return;
    for (VLTViewController *level : levels()) {
        // The grid gets its mode, then its cell size, then the reload, so that the reload works
        // with both new values.
        VLTCollectionView *grid = level->collectionView();
        if (grid)
            grid->setListMode(type == 1);
        level->updateCellSize();
        if (grid)
            grid->reloadData();
    }
}

void RBFolderWindowController::updateCollectionView()
{
    // A collapsed or missing model leaves the timer unarmed, so no flush is pending afterwards.
    DataModel *m = model();
    if (!m || !m->isExpanded())
        return;
    for (VLTViewController *level : levels())
        level->updateCellSize();
    // Starting a running timer restarts it: calls at 0, 400 and 800 ms give a single flush at 1800
    // ms.
    flushTimer_.start();
}

void RBFolderWindowController::updateCollectionViewClearingIconCache()
{
    // The cache is emptied even for a collapsed note, because the check for that comes later, in
    // updateCollectionView.
    iconCache_->clear();
    ++iconCacheFlushes_;
    updateCollectionView();
    // The timer updateCollectionView has just armed ends here: one call is one flush.
    flushTimer_.stop();
}

void RBFolderWindowController::revealInFinder()
{
    DataModel *m = model();
    const QString folder = m ? m->folderURL() : QString();
    if (!folder.isEmpty())
        platform::FileManager::showItem(folder);
}

// The watch of the folder's own location.

void RBFolderWindowController::updateEventStream()
{
    // Everything of the old watch is dropped first, so a change it had already noticed cannot be
    // judged against the new path. After an early return the note is simply unwatched.
    stream_.reset();
    latency_.stop();
    watchedPath_.clear();
    DataModel *m = model();
    const QString folder = m ? m->folderURL() : QString();
    if (!exists(folder)) {
        qWarning() << "*** Not Found ***";
        return;
    }
    // A folder's own name lives in the folder above it, which sees it renamed, moved away or
    // deleted; a saved-search file is watched itself too, for its rewrites.
    QStringList paths{QFileInfo(folder).absolutePath()};
    // For the folder "/docs/Work" only "/docs" is watched; for the file "/docs/Find.savedSearch"
    // both "/docs" and the file are.
    if (!QFileInfo(folder).isDir())
        paths << folder;
    stream_ = std::make_unique<QFileSystemWatcher>();
    // addPaths returns the paths it could not add. A single failure drops the whole watch, so a
    // half-working one does not pass for complete.
    if (!stream_->addPaths(paths).isEmpty()) {
        qWarning().noquote() << "cannot watch" << folder;
        stream_.reset();
        return;
    }
    // Set only once the watch stands, so watchedPath_ is filled exactly when a watcher exists.
    watchedPath_ = folder;
    // Batched: the first change opens the window, the rest of it comes along.
    auto changed = [this] {
        // A running timer is not restarted, unlike the flush timer, so steady changes cannot put
        // the check off: changes at 0, 1 and 2.5 s give one look at 3 s.
        if (!latency_.isActive())
            latency_.start();
    };
    QObject::connect(stream_.get(), &QFileSystemWatcher::directoryChanged, lifetime(), changed);
    QObject::connect(stream_.get(), &QFileSystemWatcher::fileChanged, lifetime(), changed);
}

void RBFolderWindowController::watchedItemChanged()
{
    // Changes inside the folder are the levels' business, those beside it nobody's: only the
    // folder itself moving or going away concerns the note.
    const std::optional<QString> now = held_ ? held_->currentPath() : std::nullopt;
    // canonicalFilePath is empty for a path that no longer exists. When "/docs/Work" becomes
    // "/docs/Plan", the held path is compared with an empty string, differs, and the note follows.
    // A new folder under the old name differs as well.
    if (now && *now == QFileInfo(watchedPath_).canonicalFilePath())
        return;
    fileModifiedAtPath(watchedPath_);
}

void RBFolderWindowController::fileModifiedAtPath(const QString &)
{
    // The path argument is not used: the new location comes from the held folder or the model.
    DataModel *m = model();
    if (!m)
        return;
    // Where the folder is now: the held folder when it still exists somewhere, else what the
    // bookmark finds.
    QString folder;
    if (std::optional<QString> moved = held_ ? held_->currentPath() : std::nullopt)
        folder = *moved;
    else
        folder = m->folderURL();
    // Found nowhere: the note keeps its old path, title and content.
    if (!exists(folder))
        return;
    if (folder != m->folderURL())
        m->setFolderURL(folder);

    if (Theme *theme = m->theme())
        theme->setTitle(titleFor(folder));
    m->setDirty(true);
    save();

    // Emptied before the new root is made, so the rebuilt browser starts without old icons.
    iconCache_->clear();
    ++rootRebuilds_;
    if (navigationController_) {
        // A short access just for building the root, closed again at once. The lasting one is
        // taken at the end, when lastFolderURL_ changes over.
        platform::Bookmark::startAccessing(folder);
        std::unique_ptr<VLTViewController> root = makeRootLevel(folder);
        platform::Bookmark::stopAccessing(folder);
        navigationController_->setRootViewController(std::move(root));
    }
    m->updateThemeUserInfo();
    themeDidChange();
    updateHeaderWindow();
    // Has to come after setFolderURL, because the watch reads its path from the model.
    updateEventStream();

    // Stops the old path and starts the new one, also when both are the same, so one start stays
    // open for the destructor to stop.
    if (!lastFolderURL_.isEmpty())
        platform::Bookmark::stopAccessing(lastFolderURL_);
    platform::Bookmark::startAccessing(folder);
    lastFolderURL_ = folder;
    held_ = std::make_unique<platform::HeldLocation>(folder);
}

// Removal.

void RBFolderWindowController::deleteNote(MovableView *)
{
    // On the next turn: the press that asks for it is still being handled by the tab view.
    QTimer::singleShot(0, lifetime(), [this] { removeNote(); });
}

void RBFolderWindowController::removeNote()
{
    showPoof([this] { poofAnimationEffectDidEnd(); });
}

void RBFolderWindowController::poofAnimationEffectDidEnd()
{
    // A guarded pointer, since the document may be destroyed while the note file is moved; it is
    // tested again before the close. That close names the base class explicitly and so bypasses an
    // override in RBDocument.
    QPointer<RBDocument> doc = document();
    if (!doc)
        return;
    // The note file goes to the Trash; the folder it shows stays where it is.
    moveNoteToTrash();
    // Still open after the move, so the note stays: tab and content get their full opacity back.
    if (!isClosed()) {
        if (NoteTabWindow *tab = headerWindow())
            tab->setAlphaValue(1);
        if (NoteContentWindow *content = contentWindow())
            content->setAlphaValue(1);
        return;
    }
    // The file is gone: the document closes without writing it again.
    if (doc)
        doc->platform::Document::close();
}
