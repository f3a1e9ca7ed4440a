/*
 * Builds and runs the context menu for a set of item records. The constructor keeps the records
 * that have a usable local path and builds the menu from them; popUp() ties the object's life to
 * the hiding of that menu. The actions reach view and level through weak pointers, as either may
 * go first. Trash moves run on a worker thread and report back through a watcher that can outlive
 * the menu object. The dots work in one of two modes, fixed at construction: tags, found by title,
 * or labels, found by colour.
 */
#include "app/browser/VLTItemMenu.h"

#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTItemInfoPanel.h"
#include "app/browser/VLTLevelActions.h"
#include "app/browser/VLTQuickLookWindow.h"
#include "app/browser/VLTViewController.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/Xattr.h"
#include "app/textnote/TextNoteContextMenu.h"
#include "platform/bundle/Bundle.h"
#include "platform/workspace/FileManager.h"
#include "platform/xattr/FileLabels.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QWidgetAction>
#include <QtConcurrent/QtConcurrentRun>

namespace {

std::optional<bool> &tagsAvailableOverride()
{
    static std::optional<bool> available;
    return available;
}

std::function<bool(const QString &)> &trasher()
{
    static std::function<bool(const QString &)> function;
    return function;
}

// The desktop's Trash: ".../Trash/files" or a top folder's ".Trash-UID/files".
bool isTrashFilesFolder(const QString &folder)
{
    // Both the folder and its parent must match: /home/u/.local/share/Trash/files gives files and
    // Trash, while /work/files fails on its parent.
    const QFileInfo files(folder);
    const QString trash = QFileInfo(files.absolutePath()).fileName();
    return files.fileName() == QLatin1String("files")
           && (trash == QLatin1String("Trash") || trash.startsWith(QLatin1String(".Trash")));
}

// QFile::moveToTrash, but a file Qt put anywhere except a Trash (it falls back to the working
// folder when the Trash cannot be made) goes back where it was.
bool trashFile(const QString &path)
{
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    // Qt's success is not enough: the place it reports decides whether the file counts as trashed.
    const QFileInfo placed(inTrash);
    if (isTrashFilesFolder(placed.absolutePath()))
        return true;
    // Even when the file is put back the result is false, because it did not reach a Trash;
    // moveToTrash() then lists it as failed.
    if (!QFile::rename(placed.absoluteFilePath(), path)) {
        qWarning().noquote() << "A file meant for the Trash is at" << placed.absoluteFilePath();
        return false;
    }
    // The info record lies beside the files folder: for /x/files/a.txt it is
    // /x/info/a.txt.trashinfo. Left there, it would describe a file that has gone back.
    QFile::remove(QFileInfo(placed.absolutePath()).absolutePath() + QStringLiteral("/info/") + placed.fileName()
                  + QStringLiteral(".trashinfo"));
    return false;
}

bool tagsAvailable()
{
    return tagsAvailableOverride().value_or(Xattr::finderTagAvailable());
}

// An empty result stands for no URL or one that is not a local file. The constructor drops such
// records, so later methods use the path of a kept record without checking it.
QString pathOf(const VLTItemRecord &record)
{
    return record.url && record.url->isLocalFile() ? record.url->toLocalFile() : QString();
}

// The colour numbers the cells show for a file: its tags' colours, each once.
QList<int> tagColors(const QString &path)
{
    QList<int> colors;
    for (const XattrTag &tag : Xattr::sharedXattr().tagsAtURL(path)) {
        // A tag with colour index 0 adds nothing: tags with the indexes 6, 0 and 6 give a list
        // holding just 6.
        const int color = int(tag.colorIndex());
        if (color != 0 && !colors.contains(color))
            colors << color;
    }
    return colors;
}

// The label number of a dot's colour; none when it is not a label colour.
std::optional<int> labelNumberForColor(const QColor &color)
{
    // A dot carries a colour and no label number, so this searches labelColor() backwards; the
    // lowest number wins if two labels share a colour.
    for (int number = 0; number < platform::FileLabels::LabelCount; ++number) {
        if (platform::FileLabels::labelColor(number) == color)
            return number;
    }
    return std::nullopt;
}

} // namespace

void VLTItemMenu::setTagsAvailableForTesting(std::optional<bool> available)
{
    tagsAvailableOverride() = available;
}

void VLTItemMenu::setTrasherForTesting(std::function<bool(const QString &path)> function)
{
    trasher() = std::move(function);
}

void VLTItemMenu::setShowPropertiesForTesting(std::function<bool(const QString &path)> showProperties)
{
    VLTItemInfoPanel::setShowPropertiesForTesting(std::move(showProperties));
}

void VLTItemMenu::popUp(VLTCollectionView *view, VLTViewController *level, const Records &items,
                        const QPoint &globalPos)
{
    // The view is the parent, so the object also goes if the view is destroyed while the menu is
    // open.
    auto *itemMenu = new VLTItemMenu(view, level, items, view);
    QMenu *menu = itemMenu->menu();
    if (!menu) {
        delete itemMenu;
        return;
    }
    // Actions run after the menu hides, in the same event; the object goes once they are done.
    QObject::connect(menu, &QMenu::aboutToHide, itemMenu, &QObject::deleteLater);
    menu->popup(globalPos);
}

VLTItemMenu::VLTItemMenu(VLTCollectionView *view, VLTViewController *level, const Records &items, QObject *parent)
    : QObject(parent)
    , view_(view)
    , level_(level)
    , tags_(tagsAvailable())
{
    // After this filter items_ holds non-null records with a local path, in the order given, which
    // is what the actions rely on when they dereference them.
    for (const std::shared_ptr<VLTItemRecord> &record : items) {
        if (!record || record->special.value_or(0) == 1 || !record->url
            || RevealInFinder::isRevealInFinder(*record->url) || pathOf(*record).isEmpty())
            continue;
        items_.append(record);
    }
    if (!items_.isEmpty())
        build();
}

VLTItemMenu::~VLTItemMenu() = default;

QStringList VLTItemMenu::paths() const
{
    QStringList list;
    for (const std::shared_ptr<VLTItemRecord> &record : items_)
        list << pathOf(*record);
    return list;
}

QString VLTItemMenu::firstPath() const
{
    return items_.isEmpty() ? QString() : pathOf(*items_.first());
}

void VLTItemMenu::build()
{
    menu_ = std::make_unique<QMenu>();
    menu_->setTitle(QStringLiteral("Contextual Menu"));
    const bool single = items_.size() == 1;

    connect(menu_->addAction(platform::localized(QStringLiteral("Open"))), &QAction::triggered, this,
            &VLTItemMenu::open);
    if (single) {
        QMenu *openWith = menu_->addMenu(QStringLiteral("Open With"));
        const QString path = firstPath();
        // Filled when the submenu is about to show, so the entries are not gathered for a submenu
        // nobody opens; clearing first prevents doubled entries on a second opening.
        connect(openWith, &QMenu::aboutToShow, openWith, [openWith, path] {
            openWith->clear();
            TextNoteContextMenu::fillOpenWithMenu(openWith, path);
        });
    }
    menu_->addSeparator();
    connect(menu_->addAction(platform::localized(QStringLiteral("Move to Trash"))), &QAction::triggered, this,
            [this] { moveToTrash(); });
    menu_->addSeparator();
    if (single)
        connect(menu_->addAction(platform::localized(QStringLiteral("Get Info"))), &QAction::triggered, this,
                &VLTItemMenu::getInfo);
    connect(menu_->addAction(platform::localized(QStringLiteral("Reveal in Finder"))), &QAction::triggered, this,
            &VLTItemMenu::reveal);
    connect(menu_->addAction(platform::localized(QStringLiteral("Quick Look"))), &QAction::triggered, this,
            &VLTItemMenu::quickLook);
    menu_->addSeparator();

    if (tags_) {
        QAction *caption = menu_->addAction(platform::localized(QStringLiteral("Tags:")));
        caption->setEnabled(false);
    }
    // setDefaultWidget() below hands this view to the action, which the menu owns, so labelView_
    // must not be deleted here or used after the menu is gone.
    labelView_ = new HLWColorLabelMenuItemView(QRectF(0, 0, 190, tags_ ? 45 : 55));
    if (tags_) {
        Xattr &xattr = Xattr::sharedXattr();
        QStringList titles = xattr.finderFavoriteTags();
        // The Finder's own list keeps an empty first entry for this dot.
        const QString removeAll = platform::localized(QStringLiteral("Remove All Tags"));
        // Index 0 has to be the removal entry, since applyLabel() and currentlySelectedLabels()
        // treat 0 specially. An empty title followed by Red becomes Remove All Tags and Red, and
        // so does Red alone; Red is at 1 both ways.
        if (!titles.isEmpty() && titles.first().isEmpty())
            titles.first() = removeAll;
        else
            titles.prepend(removeAll);
        QList<QColor> colors;
        for (const QString &name : titles)
            colors << platform::FileLabels::labelColor(name == removeAll ? 0 : xattr.labelColorIndexForTag(name));
        labelView_->setDisableHeader(true);
        labelView_->setLabelTitles(titles);
        labelView_->setColors(colors);
    } else {
        labelView_->setShowMavericksTagHelp(true);
    }
    labelView_->setDelegate(this);
    auto *dots = new QWidgetAction(menu_.get());
    dots->setText(QStringLiteral("Label"));
    dots->setDefaultWidget(labelView_);
    connect(dots, &QAction::triggered, this, [this, dots] {
        if (HLWColorLabelMenuItemView *chosen = HLWColorLabelMenuItemView::fromAction(dots))
            applyLabel(chosen->selectedLabel());
    });
    menu_->addAction(dots);
    menu_->addSeparator();
}

void VLTItemMenu::open()
{
    if (!level_)
        return;
    bool folderOpened = false;
    for (const std::shared_ptr<VLTItemRecord> &record : std::as_const(items_)) {
        const QString path = pathOf(*record);
        VLTItemInfo info{record, {}};
        const long index = long(level_->images().indexOf(record));
        // A record that is not found among the level's images is still opened, with itemFrame left
        // at its default.
        if (view_ && index >= 0)
            info.itemFrame = view_->frameForItemAtIndex(index);
        const QFileInfo file(path);
        // A package is a directory on disk but opens like a file. Further folders are skipped
        // while files still open: folder A, folder B and c.txt open A and c.txt.
        if (file.isDir() && !VLTLevelActions::isPackage(path)) {
            // One level can be pushed at a time.
            if (!folderOpened)
                level_->openFolder(path, info);
            folderOpened = true;
        } else {
            level_->openFile(path, info);
        }
    }
}

void VLTItemMenu::getInfo()
{
    const QString path = firstPath();
    if (!path.isEmpty())
        VLTItemInfoPanel::show(path, view_);
}

void VLTItemMenu::reveal()
{
    for (const QString &path : paths())
        platform::FileManager::showItem(path);
}

void VLTItemMenu::quickLook()
{
    if (!items_.isEmpty())
        VLTQuickLookWindow::show(view_, items_.first());
}

void VLTItemMenu::moveToTrash(std::function<void(const QStringList &, const QStringList &)> completion)
{
    const QStringList list = paths();
    if (list.isEmpty())
        return;
    // Copied on the calling thread, so the worker does not read the shared override while it may
    // be replaced.
    const std::function<bool(const QString &)> trash = trasher();
    auto *watcher = new QFutureWatcher<QList<bool>>(qApp);
    // The menu object may be deleted before the work is done, so the handler captures these weak
    // pointers and the path list, not this.
    QPointer<VLTCollectionView> view = view_;
    QPointer<VLTViewController> level = level_;
    connect(watcher, &QFutureWatcher<QList<bool>>::finished, watcher, [watcher, list, view, level, completion] {
        const QList<bool> results = watcher->result();
        watcher->deleteLater();
        QStringList trashed;
        QStringList failed;
        // Results come in the order of list; value() reads a missing one as false, so its path
        // counts as failed.
        for (qsizetype i = 0; i < list.size(); ++i)
            (results.value(i) ? trashed : failed) << list.at(i);
        if (!failed.isEmpty()) {
            QApplication::beep();
            for (const QString &path : std::as_const(failed))
                qWarning().noquote() << "Could not move to the Trash:" << path;
        }
        if (!trashed.isEmpty()) {
            VLTCollectionViewDelegate *refresh = level ? level.data() : view ? view->levelDelegate() : nullptr;
            if (refresh) {
                // Each folder is reported once: /a/x, /a/y and /b/z lead to two refreshes, for /a
                // and /b.
                QStringList folders;
                for (const QString &path : std::as_const(trashed)) {
                    const QString folder = QFileInfo(path).absolutePath();
                    if (!folders.contains(folder))
                        folders << folder;
                }
                for (const QString &folder : std::as_const(folders))
                    refresh->fileModifiedAtPath(folder);
            }
            if (view)
                view->hideHighlightFrame();
        }
        if (completion)
            completion(trashed, failed);
    });
    // Set after the connection is made, so that a quick finish is not missed. The lambda holds its
    // own copies and uses no member of the menu object.
    watcher->setFuture(QtConcurrent::run([list, trash] {
        QList<bool> results;
        for (const QString &path : list)
            results << (trash ? trash(path) : trashFile(path));
        return results;
    }));
}

void VLTItemMenu::reloadCells()
{
    if (view_)
        view_->reloadData();
}

void VLTItemMenu::applyLabel(long index)
{
    if (!labelView_ || index < 0 || items_.isEmpty())
        return;
    const QStringList list = paths();
    if (tags_) {
        Xattr &xattr = Xattr::sharedXattr();
        if (index == 0) {
            for (const QString &path : list)
                xattr.removeAllTags(path);
        } else {
            // value() gives an empty string for an index past the end, and the call then ends with
            // no change.
            const QString name = labelView_->labelTitles().value(index);
            if (name.isEmpty())
                return;
            // The first item decides: a tag it has goes from every item, else it is added to all.
            const bool present = xattr.tagsAtURL(list.first()).contains(XattrTag(name, 0));
            // The choice is settled before the loop, because the loop changes the first item's own
            // tags and asking again would turn the choice round for the items after it.
            const XattrTag tag(name, xattr.labelColorIndexForTag(name));
            for (const QString &path : list) {
                if (present)
                    xattr.removeTag(tag, path);
                else if (!xattr.tagsAtURL(path).contains(tag))
                    xattr.addTag(tag, path);
            }
        }
        // The colours are read back from the files, so the cells show what was stored even where a
        // change did not take.
        for (const std::shared_ptr<VLTItemRecord> &record : std::as_const(items_))
            record->colors = tagColors(pathOf(*record));
        reloadCells();
        return;
    }

    // Without tags, the dot's colour is turned into a label number; a colour that belongs to no
    // label changes nothing.
    const std::optional<int> number = labelNumberForColor(labelView_->colors().value(index));
    if (!number)
        return;
    for (const std::shared_ptr<VLTItemRecord> &record : std::as_const(items_)) {
        const QString path = pathOf(*record);
        platform::Error error;
        if (!platform::FileLabels::setLabelNumber(path, *number, &error)) {
            qWarning().noquote() << QStringLiteral("An error occurred: %1").arg(error.description);
            continue;
        }
        const std::optional<int> now = platform::FileLabels::labelNumber(path);
        if (!now)
            continue;
        // Label 0 leaves the record's colours absent instead of storing a list that holds 0.
        if (*now != 0)
            record->colors = QList<int>{*now};
        else
            record->colors.reset();
    }
    reloadCells();
}

// The first item alone is consulted, in line with applyLabel(), where its tags decide between
// adding and removing.
std::optional<QList<int>> VLTItemMenu::currentlySelectedLabels(HLWColorLabelMenuItemView *view)
{
    const QString path = firstPath();
    if (!view || path.isEmpty())
        return std::nullopt;
    if (tags_) {
        const QStringList titles = view->labelTitles();
        QList<int> chosen;
        for (const XattrTag &tag : Xattr::sharedXattr().tagsAtURL(path)) {
            const int index = int(titles.indexOf(tag.name()));
            // indexOf() gives -1 for a tag outside the shown titles, and 0 is the removal dot, so
            // neither is marked. With the titles Remove All Tags, Red and Blue, a file tagged Blue
            // and Home yields 2.
            if (index > 0 && !chosen.contains(index))
                chosen << index;
        }
        return chosen;
    }
    platform::Error error;
    const std::optional<int> number = platform::FileLabels::labelNumber(path, &error);
    if (!number) {
        qWarning().noquote() << QStringLiteral("An error occurred: %1").arg(error.description);
        return std::nullopt;
    }
    if (*number == 0)
        return std::nullopt;
    const int index = int(view->colors().indexOf(platform::FileLabels::labelColor(*number)));
    if (index < 0)
        return std::nullopt;
    return QList<int>{index};
}

void VLTItemMenu::mavericksTagHelp()
{
    PreferenceController::sharedPreferenceController().openFinderPreferences();
}
