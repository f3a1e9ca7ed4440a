/*
 * Runs one level of the browser: a folder or a saved search, held as a list of records behind a
 * grid. loadIcons fills images_ from records handed in, a folder listing or query placeholders,
 * and sort orders a folder's list. The grid then asks for cells, and a cell whose record has no
 * icon starts a loader that works on a queue and finishes on the main thread. Folder events lead
 * to fileModifiedAtPath, which merges the changes into images_ and byName_. Opening, dropping and
 * moving through the stack are passed to the level's actions.
 */
#include "app/browser/VLTViewController.h"

#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTLevelActions.h"
#include "app/browser/VLTScrollView.h"
#include "app/controls/WQCollectionViewCell.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/Xattr.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/windows/RBWindowController.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/folderevents/FolderEvents.h"
#include "platform/folderlisting/FolderListing.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/screens/ScreenList.h"
#include "platform/search/MetadataQuery.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "platform/ui/Alert.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QSet>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace {

const QString IncludeRevealKey = QStringLiteral("RBIncludeRevealInFinder");
const QString DimSmartFolderIconKey = QStringLiteral("RBDimSmartFolderIcon");

// A left chevron in colour, for a back button whose images are missing.
QIcon backArrowIcon(const QColor &colour)
{
    QPixmap pixmap(QSize(16, 16));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(10.5, 3), QPointF(5, 8), QPointF(10.5, 13)}));
    painter.end();
    return QIcon(pixmap);
}

// Type descriptions by MIME type name, for the whole run. Main thread only, or under
// typeCachesLock.
QHash<QString, QString> &utiDescriptionCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

const QMimeDatabase &mimeDatabase()
{
    static const QMimeDatabase database;
    return database;
}

// What the type of an entry depends on: its kind and its name's extension.
QString typeKeyOf(const platform::FolderEntry &entry)
{
    // A file name cannot contain a slash, so this key cannot meet an extension.
    if (entry.isFolder)
        return QStringLiteral("/");
    // "photo.JPG" gives "jpg". A name without a dot, or with its one dot in front, is a key of its
    // own, because there the whole name may decide the type.
    const qsizetype dot = entry.name.lastIndexOf(u'.');
    return dot > 0 ? entry.name.mid(dot + 1).toLower() : entry.name;
}

// Held by other threads while they use the type caches below; the main thread is then
// waiting for them.
std::mutex &typeCachesLock()
{
    static std::mutex lock;
    return lock;
}

QDateTime fromMSecs(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// The entry's name, dates and place among the items.
void setNameAndDates(VLTItemRecord &record, const platform::FolderEntry &entry)
{
    record.modDate = fromMSecs(entry.modifiedMSecs);
    // Stays unset when the file system gives no creation date; compareRecords copes with that.
    if (entry.createdMSecs)
        record.creationDate = fromMSecs(*entry.createdMSecs);
    record.name = entry.name;
    record.special = 0;
}

// The type of an entry by its name alone, cached by extension. Main thread only, or under
// typeCachesLock.
QString mimeNameOf(const platform::FolderEntry &entry)
{
    if (entry.isFolder)
        return QStringLiteral("inode/directory");
    static QHash<QString, QString> bySuffix;
    const QString key = typeKeyOf(entry);
    auto it = bySuffix.constFind(key);
    if (it == bySuffix.constEnd()) {
        // The name alone is matched, so no file is opened. The type found for the first file with
        // an extension then serves the others with the same key, and a name that matches nothing
        // counts as plain binary data.
        const QList<QMimeType> types = mimeDatabase().mimeTypesForFileName(entry.name);
        it = bySuffix.insert(key, types.isEmpty() ? QStringLiteral("application/octet-stream") : types.first().name());
    }
    return *it;
}

QString typeDescription(const QString &mimeName)
{
    QHash<QString, QString> &cache = utiDescriptionCache();
    auto it = cache.constFind(mimeName);
    if (it == cache.constEnd()) {
        const QString comment = mimeDatabase().mimeTypeForName(mimeName).comment();
        // A type without a description is shown by its own name, and that is cached too.
        it = cache.insert(mimeName, comment.isEmpty() ? mimeName : comment);
    }
    return *it;
}

bool includesReveal()
{
    return platform::UserDefaults::standard().boolForKey(IncludeRevealKey);
}

// Leaves out hidden files and the file in which macOS keeps a folder's custom icon. The first
// listing and the refresh must both use this test, or hidden files would turn up as new items.
bool isShownName(const QString &name)
{
    return !name.startsWith(u'.') && name != QLatin1String("Icon\r");
}

QList<int> tagColors(const QString &path)
{
    QList<int> colors;
    for (const XattrTag &tag : Xattr::sharedXattr().tagsAtURL(path)) {
        const int color = int(tag.colorIndex());
        // Index 0 stands for no colour and repeats are dropped, so indexes 6, 0, 2, 6 give 6, 2.
        if (color != 0 && !colors.contains(color))
            colors << color;
    }
    return colors;
}

// The desktop's icon for a type, at a pixel size. Themed icons belong to the main thread.
QImage workspaceIcon(const QString &mimeName, const QSize &pixelSize)
{
    Q_ASSERT(platform::MainQueue::isMainThread());
    static QHash<QString, QImage> icons;
    // The size is part of the key, so a change of screen scale does not bring back icons of the
    // old size. The table has no lock, which is why the main thread is asserted above.
    const QString key = mimeName + u'@' + QString::number(pixelSize.width()) + u'x' + QString::number(pixelSize.height());
    auto it = icons.constFind(key);
    if (it != icons.constEnd())
        return *it;
    const QMimeType type = mimeDatabase().mimeTypeForName(mimeName);
    // Tried in turn: the theme's icon for the type, its generic icon, and below that the system's
    // plain file or folder icon.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) {
        static QFileIconProvider provider;
        icon = provider.icon(mimeName == QLatin1String("inode/directory") ? QFileIconProvider::Folder
                                                                           : QFileIconProvider::File);
    }
    QImage image = icon.pixmap(pixelSize).toImage();
    if (image.size() != pixelSize && !image.isNull())
        image = image.scaled(pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return *icons.insert(key, image);
}

// A picture of the program's own, at a size; kept for the run, since every cell that waits for
// its icon shows the same one. Main thread only.
QImage namedImage(const QString &name, const QSize &size = {})
{
    static QHash<QString, QImage> made;
    const QString key = name + u'@' + QString::number(size.width()) + u'x' + QString::number(size.height());
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QImage image = ThemeImageDecoding::resourceImage(name, 1.0);
    // A missing picture becomes a transparent one, so callers need not test for null.
    if (image.isNull()) {
        image = QImage(size.isValid() ? size : QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    } else if (size.isValid()) {
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    made.insert(key, image);
    return image;
}

// The process-wide "Icon Loading Queue": a few threads, so that many requests do not thrash
// the disk.
platform::DispatchQueue &iconLoadingQueue()
{
    static platform::DispatchQueue queue(QStringLiteral("Icon Loading Queue"), 4);
    return queue;
}

platform::ThumbnailCache &thumbnailCache()
{
    static platform::ThumbnailCache cache;
    return cache;
}

// Whether path lies inside folder, by path components.
bool isInside(const QString &path, const QString &folder)
{
    // Whole components are compared: "/a/bc" is not inside "/a/b", though it starts with the same
    // characters. The folder itself counts as inside.
    const QStringList inner = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    const QStringList outer = QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts);
    if (inner.size() < outer.size())
        return false;
    return std::equal(outer.begin(), outer.end(), inner.begin());
}

QString comparablePath(const QString &path)
{
    // Resolves symbolic links, so two ways to the same folder compare equal. A path that does not
    // exist has no canonical form and is just tidied.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Read when a stream is made, so a change applies to streams started afterwards.
double watchLatency = VLTViewController::WatchLatency;

} // namespace

void VLTViewController::setWatchLatencyForTesting(double seconds)
{
    // Zero or less restores the default.
    watchLatency = seconds > 0 ? seconds : WatchLatency;
}

VLTViewController::VLTViewController(const QUrl &folderURL, RBDocument *document,
                                     std::shared_ptr<Records> contentsOfDirectory,
                                     std::shared_ptr<VLTIconCache> iconCache)
    : folderURL_(folderURL), document_(document), iconCache_(iconCache),
      contentsOfDirectory_(std::move(contentsOfDirectory))
{
    if (folderURL_.isEmpty())
        qWarning() << "_folderURL is nil";
    // isRoot_ has to be settled before loadView, which gives the root level neither a title nor a
    // back button.
    if (!folderURL_.isEmpty() && document && document->model()) {
        const QString root = document->model()->folderURL();
        isRoot_ = !root.isEmpty() && comparablePath(root) == comparablePath(folderURL_.toLocalFile());
    }
    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(ReloadDelayMs);
    connect(&reloadTimer_, &QTimer::timeout, this, &VLTViewController::reloadTimerFired);
    // The forwarding methods call through actions_ without a check, so it must exist before
    // loadView connects the back button to one of them.
    actions_ = std::make_unique<VLTLevelActions>(*this);
    loadView();
    platform::NotificationCenter::defaultCenter().addObserver(
        RBVLTColorThemeDidChangeNotification, nullptr, [this](const platform::Notification &) { updateColorTheme(); },
        this);
}

VLTViewController::~VLTViewController()
{
    // Everything that could call back goes first: the observer, then the stream and the timer.
    // After that nothing starts a refresh on a level that is partly taken down.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (isSavedSearch())
        setBookmarkOpen(false);
    stream_.reset();
    reloadTimer_.stop();
    actions_.reset();
    if (collectionView_) {
        // The grid holds plain pointers to this level, which have to be cleared before the view is
        // destroyed.
        collectionView_->setDataSource(nullptr);
        collectionView_->setLevelDelegate(nullptr);
    }
    view_.reset();
}

// Fills the type caches ahead of time, so that a later listing finds its descriptions ready. It
// takes no lock and so belongs to the main thread. A folder that cannot be listed adds nothing.
void VLTViewController::preloadUTIDescriptionInFolder(const QUrl &folderURL)
{
    if (folderURL.isEmpty())
        return;
    const auto entries = platform::listFolder(folderURL.toLocalFile());
    for (const platform::FolderEntry &entry : entries.value_or(QList<platform::FolderEntry>()))
        typeDescription(mimeNameOf(entry));
}

RBDocument *VLTViewController::document() const
{
    return document_;
}

QLabel *VLTViewController::titleField() const
{
    return titleField_;
}

QToolButton *VLTViewController::backButton() const
{
    return backButton_;
}

QLabel *VLTViewController::missingLabel() const
{
    return missingLabel_;
}

VLTScrollView *VLTViewController::scrollView() const
{
    return scrollView_;
}

QString VLTViewController::folderPath() const
{
    return folderURL_.toLocalFile();
}

bool VLTViewController::isSavedSearch() const
{
    // Goes by the suffix alone. Many methods branch on this: a saved search gets its items from a
    // query and not from a listing.
    return QFileInfo(folderURL_.path()).suffix() == QLatin1String("savedSearch");
}

bool VLTViewController::listMode() const
{
    return document_ && document_->model() && document_->model()->folderStackType() == 1;
}

bool VLTViewController::canAcceptDroppingFile() const
{
    return !isSavedSearch();
}

QWidget *VLTViewController::view()
{
    return view_.get();
}

QSize VLTViewController::iconPixelSize()
{
    // The largest scale among the screens is used, so an icon stays sharp on whichever one shows
    // the window. The result is rounded up: a width of 45 at a scale of 1.25 gives 57 pixels.
    double scale = 1.0;
    for (const platform::Screen &screen : platform::ScreenList::screens())
        scale = std::max(scale, screen.backingScaleFactor);
    const int side = int(std::ceil(WQCollectionViewCell::iconWidth() * scale));
    return QSize(side, side);
}

// The view, as the interface file of the level lays it out.
class VLTViewController::ViewLayout : public QObject {
public:
    explicit ViewLayout(VLTViewController &level) : level_(level) {}

    // With a title the scroll view starts 30 points down: a 300 x 300 view leaves it 300 x 270.
    // The lower limit of 0 keeps a tiny view from giving negative sizes.
    void layout() const
    {
        QWidget *view = level_.view_.get();
        const int top = level_.titleField_ ? 30 : 0;
        if (level_.scrollView_)
            level_.scrollView_->setGeometry(0, top, view->width(), std::max(0, view->height() - top));
        if (level_.titleField_)
            level_.titleField_->setGeometry(40, 5, std::max(0, view->width() - 80), 30);
        if (level_.backButton_)
            level_.backButton_->setGeometry(10, 2, 33, 26);
        if (level_.missingLabel_)
            level_.missingLabel_->setGeometry(view->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == level_.view_.get() && event->type() == QEvent::Resize)
            layout();
        // The view still handles its own resize.
        return false;
    }

private:
    VLTViewController &level_;
};

// Builds the whole level in a fixed order: the grid, the watch, the list, the watch on the
// subfolders, and then the title or the missing message.
void VLTViewController::loadView()
{
    view_ = std::make_unique<QWidget>();
    view_->resize(300, 300);
    dimInaccessibleIcon_ = platform::UserDefaults::standard().boolForKey(DimSmartFolderIconKey);

    scrollView_ = new VLTScrollView(view_.get());
    auto *grid = new VLTCollectionView;
    grid->setDataSource(this);
    grid->setLevelDelegate(this);
    // The scroll area takes ownership, so the grid goes away with view_ and collectionView_ merely
    // refers to it.
    scrollView_->setWidget(grid);
    // The scroll area fills its widget; the browser's background shows through the items.
    grid->setAutoFillBackground(false);
    collectionView_ = grid;

    if (isSavedSearch())
        setBookmarkOpen(true);
    grid->setAllowsSelection(false);
    grid->setCellSize(QSizeF(WQCollectionViewCell::viewWidth(), WQCollectionViewCell::viewHeight()));
    grid->setListMode(listMode());
    // The folder is watched before it is listed, so that nothing made meanwhile is missed;
    // its subfolders are watched from the listing rather than by reading it again.
    startEventStream(true);
    // Emptied first, because loadIcons fills it only after a listing that succeeded. With records
    // handed in it stays unset, and the stream is told so below.
    listedSubfolders_.reset();
    loadIcons();
    if (stream_) {
        platform::Error error;
        if (!stream_->watchSubfolders(std::exchange(listedSubfolders_, std::nullopt), &error)) {
            qWarning().noquote() << "*** not found ***" << error.description;
            // Without a stream the level still works; it just gets no refresh from folder events.
            stream_.reset();
        }
    }

    // The root level gets neither of these, a deeper level gets a title and a back button, and a
    // level without a folder shows a message.
    if (!folderURL_.isEmpty() && !isRoot_) {
        titleField_ = new QLabel(view_.get());
        titleField_->setAlignment(Qt::AlignCenter);
        titleField_->setAttribute(Qt::WA_TranslucentBackground);
        titleField_->setText(QFileInfo(folderPath()).fileName());
        backButton_ = new QToolButton(view_.get());
        backButton_->setAutoRaise(true);
        backButton_->setFocusPolicy(Qt::NoFocus);
        connect(backButton_, &QToolButton::clicked, this, &VLTViewController::back);
        // Sets the title's font and colour and the button's icon, so both must exist by now.
        updateColorTheme();
    } else if (folderURL_.isEmpty()) {
        missingLabel_ = new QLabel(view_.get());
        missingLabel_->setAlignment(Qt::AlignCenter);
        missingLabel_->setWordWrap(true);
        missingLabel_->setStyleSheet(QStringLiteral("color: lightgray; background: transparent;"));
        missingLabel_->setText(platform::localized(QStringLiteral("This item no longer exists on this Mac Description")));
    }
    layout_ = std::make_unique<ViewLayout>(*this);
    view_->installEventFilter(layout_.get());
    // The filter sees later resizes alone, so the first layout is done by hand.
    layout_->layout();
}

void VLTViewController::updateColorTheme()
{
    const bool white = vltSelectedThemeTag == 1;
    if (titleField_) {
        QFont font = titleField_->font();
        font.setPointSize(13);
        font.setBold(!white);
        titleField_->setFont(font);
        QPalette palette = titleField_->palette();
        palette.setColor(QPalette::WindowText,
                         white ? palette.color(QPalette::Disabled, QPalette::WindowText) : QColor(Qt::lightGray));
        titleField_->setPalette(palette);
    }
    if (backButton_) {
        const QImage normal = ThemeImageDecoding::resourceImage(white ? QStringLiteral("WhiteBackButton") : QStringLiteral("NavigationBack"), 1.0);
        const QImage pressed = ThemeImageDecoding::resourceImage(
            white ? QStringLiteral("WhiteBackButtonSelected") : QStringLiteral("NavigationBackSelected"), 1.0);
        if (normal.isNull()) {
            // Stands in for a missing image, in the same colour as the title.
            backButton_->setIcon(backArrowIcon(
                white ? backButton_->palette().color(QPalette::Disabled, QPalette::WindowText) : QColor(Qt::lightGray)));
        } else {
            QIcon icon(QPixmap::fromImage(normal));
            if (!pressed.isNull())
                icon.addPixmap(QPixmap::fromImage(pressed), QIcon::Active);
            backButton_->setIcon(icon);
        }
    }
    // The reuse identifier of a cell contains the theme tag, so reloading brings cells made for
    // the new look.
    if (collectionView_)
        collectionView_->reloadData();
}

void VLTViewController::setBookmarkOpen(bool open)
{
    // Access to the granted folders needs no starting here; the list is kept as the record of
    // what this level holds.
    if (!open)
        openedBookmarksForSmartFolder_.clear();
}

// ---- The list --------------------------------------------------------------------------

void VLTViewController::fillAttributes(VLTItemRecord &record, const platform::FolderEntry &entry) const
{
    // Uses the shared type caches without the lock, so this is for the main thread. The parallel
    // part of loadIcons does the same work under typeCachesLock.
    record.filetype = typeDescription(mimeNameOf(entry));
    setNameAndDates(record, entry);
}

VLTViewController::Record VLTViewController::revealRecord() const
{
    // Made anew on each call, so its icon fits the theme tag of the moment.
    auto reveal = std::make_shared<VLTItemRecord>(VLTItemRecord::revealItem());
    reveal->icon = namedImage(vltSelectedThemeTag == 1 ? QStringLiteral("WhiteRevealInFinder")
                                                       : QStringLiteral("RevealInFinder"));
    reveal->name = platform::localized(QStringLiteral("Reveal in Finder"));
    return reveal;
}

// Makes images_ anew from one of three sources. A folder's list is also sorted here and shown in
// the grid; a saved search keeps the order of its query.
void VLTViewController::loadIcons()
{
    if (folderURL_.isEmpty()) {
        images_.clear();
        return;
    }
    if (isSavedSearch()) {
        const QString key = document_ && document_->model() ? document_->model()->sortKey() : QString();
        // A new sort key needs a new query, and so does the first call, when no key is stored.
        // This call then leaves images_ alone; searchUpdated comes back here with the results, and
        // by then the keys match.
        if (!querySortKey_ || *querySortKey_ != key) {
            startQuery();
            return;
        }
        if (!contentsOfDirectory_)
            return;
        Records list;
        list.reserve(contentsOfDirectory_->size() + 1);
        // Placeholders stand in query order; a descending note shows them the other way round.
        const bool ascending = !document_ || !document_->model() || document_->model()->ascending();
        if (ascending)
            list = *contentsOfDirectory_;
        else
            std::reverse_copy(contentsOfDirectory_->begin(), contentsOfDirectory_->end(), std::back_inserter(list));
        // Added after the reversal, so it is last in either direction.
        if (includesReveal())
            list << revealRecord();
        images_ = std::move(list);
        return;
    }

    Records list;
    if (contentsOfDirectory_) {
        // The list is copied but its records are shared, so icons already loaded into them show at
        // once.
        list = *contentsOfDirectory_;
    } else {
        bool failed = false;
        QString why;
        QStringList subfolders;
        const QList<platform::FolderEntry> entries = listFolder(&failed, &why, &subfolders);
        if (!failed)
            listedSubfolders_ = std::move(subfolders);
        if (failed) {
            platform::Alert::runModal({platform::localized(QStringLiteral("The folder cannot be listed")), why,
                                       {platform::localized(QStringLiteral("OK"))}});
            // Empties the list, so that items of an earlier listing do not stay on screen.
            images_.clear();
            return;
        }
        // A large folder's records are made on a few threads; type names are shared between
        // them under a lock, each thread keeping those it has seen. Colours are read when the
        // item is first drawn.
        std::vector<Record> made(size_t(entries.size()));
        const QString folder = folderPath() + u'/';
        platform::applyInParallel(made.size(), 1024, [&](size_t first, size_t last) {
            QHash<QString, QString> seen;
            for (size_t i = first; i < last; ++i) {
                const platform::FolderEntry &entry = entries[qsizetype(i)];
                auto record = std::make_shared<VLTItemRecord>();
                record->url = QUrl::fromLocalFile(folder + entry.name);
                const QString key = typeKeyOf(entry);
                auto type = seen.constFind(key);
                // The lock is taken once per new key in a block: a block of a thousand .jpg files
                // takes it for the first one alone.
                if (type == seen.constEnd()) {
                    const std::lock_guard<std::mutex> lock(typeCachesLock());
                    type = seen.insert(key, typeDescription(mimeNameOf(entry)));
                }
                record->filetype = *type;
                setNameAndDates(*record, entry);
                made[i] = std::move(record);
            }
        });
        // Held weakly by the level, so the cache may be gone by now.
        const std::shared_ptr<VLTIconCache> cache = iconCache_.lock();
        list.reserve(entries.size() + 1);
        for (Record &record : made) {
            // With an empty cache the path of each record need not be built.
            if (cache && cache->count() > 0) {
                if (auto icon = cache->object(record->url->toLocalFile()))
                    record->icon = *icon;
            }
            list << std::move(record);
        }
    }
    if (includesReveal())
        list << revealRecord();
    images_ = std::move(list);
    // The refresh's table of names is made once the level is up.
    byName_.clear();
    byNameStale_ = true;
    platform::MainQueue::async([this] { ensureByName(); }, this);
    sort();
}

void VLTViewController::ensureByName()
{
    // A second call after the table is made does nothing.
    if (!byNameStale_)
        return;
    byNameStale_ = false;
    byName_.reserve(images_.size());
    for (const Record &record : std::as_const(images_)) {
        // The table is compared with the names found in the folder, so the special item and
        // records without a URL stay out.
        if (record->special.value_or(0) != 1 && record->url)
            byName_.insert(record->name, record);
    }
}

QList<platform::FolderEntry> VLTViewController::listFolder(bool *failed, QString *why, QStringList *subfolders) const
{
    platform::Error error;
    std::optional<QList<platform::FolderEntry>> entries = platform::listFolder(folderPath(), &error);
    *failed = !entries;
    // On failure the subfolder list is left untouched and the caller gets an empty list of
    // entries.
    if (!entries) {
        if (why)
            *why = error.description;
        return {};
    }
    // Done before the hidden names are removed, so hidden subfolders are reported too. Links to
    // folders are left out.
    for (const platform::FolderEntry &entry : std::as_const(*entries)) {
        if (entry.isFolder && !entry.isSymLink)
            subfolders->append(entry.name);
    }
    entries->removeIf([](const platform::FolderEntry &entry) { return !isShownName(entry.name); });
    return std::move(*entries);
}

namespace {

// Gives a negative, zero or positive number for an ascending order; recordOrder turns it round for
// a descending one.
int compareRecords(VLTItemRecord &a, VLTItemRecord &b, const QString &key)
{
    // Folded names compared plainly order as the names compared without case, many times faster.
    if (key == QLatin1String("name"))
        return QString::compare(a.foldedName(), b.foldedName(), Qt::CaseSensitive);
    if (key == QLatin1String("filetype"))
        return QString::compare(a.filetype.value_or(QString()), b.filetype.value_or(QString()));
    // A key that is none of the names above or "creationDate" falls back to the modification date.
    const std::optional<QDateTime> &x = key == QLatin1String("creationDate") ? a.creationDate : a.modDate;
    const std::optional<QDateTime> &y = key == QLatin1String("creationDate") ? b.creationDate : b.modDate;
    if (!x || !y)
        return int(bool(x)) - int(bool(y));
    return *x < *y ? -1 : (*y < *x ? 1 : 0);
}

// Where a list of count items splits into runs of about perRun items for a few threads, at most
// eight: the first edge 0, the last count.
std::vector<size_t> runBounds(size_t count, size_t perRun)
{
    // 5000 items at 1024 per run make 4 runs with the edges 0, 1250, 2500, 3750 and 5000. 20000
    // items would make 19 and are held to 8 runs of 2500, while a short list is a single run.
    const size_t runs = std::clamp<size_t>(count / perRun, 1, 8);
    std::vector<size_t> bounds;
    for (size_t r = 0; r <= runs; ++r)
        bounds.push_back(count * r / runs);
    return bounds;
}

// Whether the records are in order, looked at on a few threads for a long list: each
// comparison reaches into two records.
bool isInOrder(const VLTViewController::Records &records,
               const std::function<bool(const VLTViewController::Record &, const VLTViewController::Record &)> &before)
{
    // Each run is looked at by one thread alone (a comparison may fold a name into its record),
    // the pairs across the runs afterwards on this one.
    const std::vector<size_t> bounds = runBounds(size_t(records.size()), 2048);
    const size_t runs = bounds.size() - 1;
    // Several threads may clear this at the same time, hence the atomic.
    std::atomic<bool> inOrder = true;
    platform::applyInParallel(runs, 1, [&](size_t first, size_t last) {
        for (size_t r = first; r < last; ++r) {
            const auto from = records.cbegin() + qsizetype(bounds[r]);
            const auto to = records.cbegin() + qsizetype(bounds[r + 1]);
            if (std::is_sorted_until(from, to, before) != to)
                inOrder = false;
        }
    });
    // A run can be in order by itself and still start below the end of the one before, so the two
    // records at each inner edge are compared.
    for (size_t r = 1; r < runs && inOrder; ++r) {
        const qsizetype at = qsizetype(bounds[r]);
        if (at > 0 && before(records[at], records[at - 1]))
            inOrder = false;
    }
    return inOrder;
}

} // namespace

QString VLTViewController::sortKey() const
{
    DataModel *model = document_ ? document_->model() : nullptr;
    const QString key = model ? model->sortKey() : QString();
    // Ordinary folders sort by modification date when the document gives no key.
    return key.isEmpty() ? QStringLiteral("modDate") : key;
}

bool VLTViewController::sortsAscending() const
{
    DataModel *model = document_ ? document_->model() : nullptr;
    return model ? model->ascending() : true;
}

std::function<bool(const VLTViewController::Record &, const VLTViewController::Record &)>
VLTViewController::recordOrder() const
{
    // The key and the direction are captured by value, so the order cannot change in the middle of
    // a sort when the document's settings do.
    return [key = sortKey(), ascending = sortsAscending()](const Record &a, const Record &b) {
        const int sa = a->special.value_or(0);
        const int sb = b->special.value_or(0);
        // Compared before the direction comes in, so the special item stays last in a descending
        // list too.
        if (sa != sb)
            return sa < sb;
        const int order = compareRecords(*a, *b, key);
        // Equal records give false both ways, as the standard sorts require; being stable, the
        // sort then keeps their present order.
        return ascending ? order < 0 : order > 0;
    };
}

void VLTViewController::sort()
{
    sortAndReload(false);
}

// Pass true only when images_ is known to follow recordOrder; the check and the sort are then both
// skipped and the grid is just reloaded.
void VLTViewController::sortAndReload(bool inOrder)
{
    if (isSavedSearch()) {
        // The query has already put the results in order, so the list is made again from them, or
        // a new query is started for a changed key.
        loadIcons();
        if (collectionView_)
            collectionView_->reloadData();
        return;
    }
    const QString key = sortKey();
    const bool ascending = sortsAscending();
    const std::function<bool(const Record &, const Record &)> before = recordOrder();
    // A refresh mostly finds the list in order already.
    if (!inOrder && !isInOrder(images_, before)) {
        if (key == QLatin1String("name")) {
            // The first units of each folded name are packed into integers in the same order,
            // so most comparisons never reach the strings.
            struct Keyed {
                int special;
                std::array<quint64, 4> prefix;
                QString folded;
                Record record;
            };
            std::vector<Keyed> keyed(size_t(images_.size()));
            // Has to give the same order as recordOrder does for names, or the next check would
            // find the list out of order and sort it again.
            const auto keyedBefore = [ascending](const Keyed &a, const Keyed &b) {
                if (a.special != b.special)
                    return a.special < b.special;
                // Different prefixes settle the comparison. Equal ones mean that the first 16
                // units agree, and the full names decide.
                const int order = a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1)
                                                       : QString::compare(a.folded, b.folded, Qt::CaseSensitive);
                return ascending ? order < 0 : order > 0;
            };
            // A large list is folded and sorted in runs on a few threads, and the runs merged
            // in pairs; merging neighbours keeps the sort stable.
            std::vector<size_t> bounds = runBounds(keyed.size(), 1024);
            platform::applyInParallel(bounds.size() - 1, 1, [&](size_t first, size_t last) {
                for (size_t r = first; r < last; ++r) {
                    for (size_t i = bounds[r]; i < bounds[r + 1]; ++i) {
                        // The const view keeps the list from detaching, which must not happen
                        // while several threads read it.
                        const Record &record = std::as_const(images_)[qsizetype(i)];
                        const QString folded = record->foldedName();
                        std::array<quint64, 4> prefix{};
                        // Four UTF-16 units go into each integer, the first in the highest bits,
                        // so comparing integers compares units in turn. In "abcde", a to d fill
                        // the first integer and e takes the top of the second. Short names are
                        // padded with zeros, so "ab" comes before "abc".
                        for (qsizetype u = 0; u < std::min<qsizetype>(folded.size(), 16); ++u)
                            prefix[size_t(u / 4)] |= quint64(folded[u].unicode()) << (48 - 16 * (u % 4));
                        keyed[i] = {record->special.value_or(0), prefix, folded, record};
                    }
                    std::stable_sort(keyed.begin() + qsizetype(bounds[r]), keyed.begin() + qsizetype(bounds[r + 1]),
                                     keyedBefore);
                }
            });
            // Each round halves the number of runs. Five runs with the edges 0, 1024, 2048, 3072,
            // 4096 and 5120 become 0, 2048, 4096, 5120, then 0, 4096, 5120, and at last 0, 5120.
            while (bounds.size() > 2) {
                const size_t pairs = (bounds.size() - 1) / 2;
                platform::applyInParallel(pairs, 1, [&](size_t first, size_t last) {
                    for (size_t p = first; p < last; ++p)
                        std::inplace_merge(keyed.begin() + qsizetype(bounds[2 * p]),
                                           keyed.begin() + qsizetype(bounds[2 * p + 1]),
                                           keyed.begin() + qsizetype(bounds[2 * p + 2]), keyedBefore);
                });
                std::vector<size_t> merged;
                for (size_t i = 0; i < bounds.size(); i += 2)
                    merged.push_back(bounds[i]);
                // With an odd number of runs the last one has no partner; its end is carried over
                // to the next round.
                if (merged.back() != bounds.back())
                    merged.push_back(bounds.back());
                bounds = std::move(merged);
            }
            // The records are moved back, so keyed is of no use after this.
            for (qsizetype i = 0; i < images_.size(); ++i)
                images_[i] = std::move(keyed[size_t(i)].record);
        } else {
            std::stable_sort(images_.begin(), images_.end(), before);
        }
    }
    if (collectionView_)
        collectionView_->reloadData();
}

void VLTViewController::reloadIconsAndReloadData()
{
    loadIcons();
    if (collectionView_)
        collectionView_->reloadData();
}

void VLTViewController::updateCellSize()
{
    if (!collectionView_)
        return;
    collectionView_->setCellSize(QSizeF(WQCollectionViewCell::viewWidth(), WQCollectionViewCell::viewHeight()));
    // In list mode a cell is a row as wide as the grid and 21 high, replacing the size set just
    // above.
    if (listMode())
        collectionView_->setCellSize(QSizeF(collectionView_->width(), 21));
    collectionView_->hideHighlightFrame();
    // Goes through the timer, so a run of size changes ends in one rebuild.
    scheduleReload(PendingReload::Rebuild);
}

void VLTViewController::scheduleReload(PendingReload kind)
{
    pendingReload_ = kind;
    // Starting a running timer begins the wait again, so the reload comes after the last request.
    // Many icons that finish close together cost one reload.
    reloadTimer_.start();
}

void VLTViewController::reloadTimerFired()
{
    // Cleared before the work, because drawing cells can start loaders that schedule the next
    // reload.
    const PendingReload kind = std::exchange(pendingReload_, PendingReload::None);
    if (kind == PendingReload::Rebuild)
        reloadIconsAndReloadData();
    else if (kind == PendingReload::Reload && collectionView_)
        collectionView_->reloadData();
}

// ---- Saved searches ----------------------------------------------------------------------

void VLTViewController::startQuery()
{
    if (!document_)
        return;
    // Stored before the search starts, so that loadIcons finds a matching key when the results
    // arrive and does not start yet another query.
    querySortKey_ = document_->model() ? document_->model()->sortKey() : QString();
    ++queryStarts_;
    QPointer<VLTViewController> self(this);
    document_->searchSmartFolder(folderPath(), [self](platform::MetadataQuery *query) {
        // The level may be gone when the results arrive, which the guarded pointer tells.
        if (self && query)
            self->searchUpdated(query->results());
    });
}

// Keeps the results and makes one placeholder for each, in the same order, so position i means the
// same item in both. The details are loaded when a cell is drawn. Missing results give an empty
// list.
void VLTViewController::searchUpdated(std::shared_ptr<const SearchResults> results)
{
    searchResults_ = std::move(results);
    auto placeholders = std::make_shared<Records>();
    const qsizetype count = searchResults_ ? qsizetype(searchResults_->size()) : 0;
    placeholders->reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        placeholders->append(std::make_shared<VLTItemRecord>(VLTItemRecord::placeholder()));
    contentsOfDirectory_ = std::move(placeholders);
    reloadIconsAndReloadData();
}

qsizetype VLTViewController::queryIndexForCell(long index) const
{
    const bool ascending = !document_ || !document_->model() || document_->model()->ascending();
    if (ascending)
        return index;
    const qsizetype count = images_.size();
    const bool lastIsSpecial = !images_.isEmpty() && images_.last()->special.value_or(0) == 1;
    // With five results and the special item there are six records: cell 0 maps to result 4 and
    // cell 4 to result 0. Without the special item the count is five, and cell 0 maps to 4 again.
    return lastIsSpecial ? count - index - 2 : count - index - 1;
}

// ---- Cells -----------------------------------------------------------------------------

unsigned long VLTViewController::numberOfCellsInCollectionView(WQCollectionView *)
{
    return static_cast<unsigned long>(images_.size());
}

QVariant VLTViewController::itemForIndex(WQCollectionView *, long index)
{
    if (const Record record = recordAtIndex(index))
        return record->dictionary();
    return {};
}

VLTViewController::Record VLTViewController::recordAtIndex(long index) const
{
    // An index outside the list gives null, which the callers turn into an empty value or no cell.
    if (index < 0 || index >= images_.size())
        return nullptr;
    return images_.at(index);
}

std::unique_ptr<WQCollectionViewCellBase> VLTViewController::cellForIndex(WQCollectionView *grid, long index)
{
    const Record record = recordAtIndex(index);
    if (!record)
        return nullptr;
    const QSize pixelSize = iconPixelSize();
    // Cells made for another theme tag are not reused, because their look is set once, when they
    // are made.
    const QString identifier = QStringLiteral("Cell-%1").arg(vltSelectedThemeTag);
    std::unique_ptr<WQCollectionViewCellBase> reused = grid->dequeueReusableCellWithIdentifier(identifier);
    // The cast gives null for a cell of another class, which reused then destroys. When it
    // succeeds, reused has to let go at once, or both pointers would delete the cell.
    std::unique_ptr<WQCollectionViewCell> cell(dynamic_cast<WQCollectionViewCell *>(reused.get()));
    if (cell) {
        (void)reused.release();
    } else {
        cell = std::make_unique<WQCollectionViewCell>(identifier);
        cell->setYosemiteMode(vltSelectedThemeTag == 1);
    }
    // A loader can finish after the level is gone, so the callback holds a guarded pointer.
    QPointer<VLTViewController> self(this);
    const auto armReload = [self] {
        if (self)
            self->scheduleReload(PendingReload::Reload);
    };
    auto colorsOf = [](const VLTItemRecord &r) {
        QVariantList colors;
        for (int c : r.colors.value_or(QList<int>()))
            colors << c;
        return colors;
    };

    if (isSavedSearch()) {
        // A search record gets its URL from the loader, so a set URL means that it has been
        // loaded.
        if (record->url) {
            cell->setText(record->name);
            if (dimInaccessibleIcon_)
                cell->setInaccessible(record->inaccessible.value_or(false));
            cell->setLabelColors(colorsOf(*record));
            cell->setImage(record->icon.value_or(QImage()));
        } else {
            cell->setImage(namedImage(QStringLiteral("LoadingIcon")));
            cell->setText(QString());
            loadMDItemAsynchronously(queryIndexForCell(index), pixelSize, record, armReload);
        }
        cell->setListMode(listMode());
        return cell;
    }

    const bool special = record->special.value_or(0) == 1;
    // Tags are read when an item is first drawn and kept in the record. The refresh resets them to
    // have them read again.
    if (!special && !record->colors && record->url)
        record->colors = tagColors(record->url->toLocalFile());
    cell->setText(special ? platform::localized(QStringLiteral("Reveal in Finder"))
                          : (record->url ? record->url->fileName() : record->name));
    cell->setLabelColors(colorsOf(*record));
    cell->setListMode(listMode());
    if (record->icon) {
        cell->setImage(*record->icon);
    } else {
        const int side = int(WQCollectionViewCell::iconWidth());
        cell->setImage(namedImage(QStringLiteral("LoadingIcon"), QSize(side, side)));
        // Loading starts when a cell is asked for, so items that have not been drawn cost nothing.
        // Drawing the cell again meanwhile does not start a second load.
        if (record->url)
            loadIconAsynchronously(*record->url, pixelSize, record, armReload);
    }
    return cell;
}

// ---- Loaders ---------------------------------------------------------------------------

void VLTViewController::loadIconAsynchronously(const QUrl &url, const QSize &pixelSize, const Record &record,
                                               std::function<void()> completion)
{
    // loading_ holds record addresses. The closures below keep the record alive, so its address
    // cannot be reused while it is listed there.
    if (!record || loading_.contains(record.get()))
        return;
    loading_.insert(record.get());
    const bool original = platform::UserDefaults::standard().boolForKey(QStringLiteral("RBGetOriginalIcon"));
    const QString path = url.toLocalFile();
    struct Made {
        QImage thumbnail;
        QString mimeName;
    };
    // Handed to the queue once the level has been drawn: the loaders would otherwise compete
    // with the first paint.
    platform::MainQueue::async(
        [this, path, original, pixelSize, record, url, completion = std::move(completion)]() mutable {
            platform::runThenOnMain(
                iconLoadingQueue(),
                [path, original, pixelSize]() {
                    QString source = path;
                    const QFileInfo info(path);
                    // With the original icon asked for, a link shows its target's picture. A
                    // broken link has no canonical path and keeps its own.
                    if (original && info.isSymLink()) {
                        const QString target = info.canonicalFilePath();
                        if (!target.isEmpty())
                            source = target;
                    }
                    Made made;
                    const int side = std::max(pixelSize.width(), pixelSize.height());
                    made.thumbnail = thumbnailCache().thumbnail(source, side);
                    // The type is needed just for the fallback icon. Its name is found here, but
                    // the icon is made on the main thread, where workspaceIcon has to run.
                    if (made.thumbnail.isNull())
                        made.mimeName = mimeDatabase().mimeTypeForFile(source).name();
                    return made;
                },
                [self = QPointer<VLTViewController>(this), record, url, pixelSize,
                 completion = std::move(completion)](Made made) {
                    if (!self)
                        return;
                    self->loading_.remove(record.get());
                    const QImage icon =
                        made.thumbnail.isNull() ? workspaceIcon(made.mimeName, pixelSize) : made.thumbnail;
                    record->icon = icon;
                    record->name = url.fileName();
                    // Stored under the local path, the same key that loadIcons looks up.
                    if (const std::shared_ptr<VLTIconCache> cache = self->iconCache_.lock())
                        cache->insert(url.toLocalFile(), icon);
                    if (completion)
                        completion();
                },
                platform::DispatchContext(this));
        },
        this);
}

void VLTViewController::loadMDItemAsynchronously(qsizetype index, const QSize &pixelSize, const Record &record,
                                                 std::function<void()> completion)
{
    // The special item's cell maps to -1 in a descending list and is turned away here, as is a
    // record that is already being loaded.
    if (!record || index < 0 || index >= images_.size() || loading_.contains(record.get()))
        return;
    // The snapshot the placeholders were made from: the index always means the same result.
    const std::shared_ptr<const SearchResults> results = searchResults_;
    if (!results || index >= qsizetype(results->size())) {
        qWarning().noquote() << "VLTViewController" << "loadMDItemAsynchronously" << 767;
        return;
    }
    loading_.insert(record.get());
    // Copied now, so that one setting holds for the whole load.
    const bool dim = dimInaccessibleIcon_;
    struct Made {
        QString path;
        QString name;
        std::optional<int> label;
        QImage thumbnail;
        QString mimeName;
        bool inaccessible = false;
    };
    platform::runThenOnMain(
        iconLoadingQueue(),
        [results, index, pixelSize]() {
            const platform::FileAttributes &item = (*results)[size_t(index)];
            Made made;
            made.path = item.path;
            // A result without a path is shown as denied below.
            if (made.path.isEmpty())
                return made;
            made.name = item.displayName.isEmpty() ? QFileInfo(item.path).fileName() : item.displayName;
            made.label = item.label;
            made.thumbnail = thumbnailCache().thumbnail(made.path, std::max(pixelSize.width(), pixelSize.height()));
            if (made.thumbnail.isNull())
                made.mimeName = mimeDatabase().mimeTypeForFile(made.path).name();
            // Tested on the worker, to keep file access off the main thread.
            made.inaccessible = !QFileInfo(made.path).isReadable();
            return made;
        },
        [self = QPointer<VLTViewController>(this), record, pixelSize, dim, completion = std::move(completion)](Made made) {
            if (!self)
                return;
            self->loading_.remove(record.get());
            if (made.path.isEmpty()) {
                record->icon = namedImage(QStringLiteral("AccessDenied"), pixelSize);
                record->name = platform::localized(QStringLiteral("Access Denied"));
                // Having a URL makes the record count as loaded, so cellForIndex does not ask for
                // it again.
                record->url = QUrl(QStringLiteral("accessdenied:"));
                if (dim)
                    record->inaccessible = true;
            } else {
                // The label's colour comes first, then the tags' without repeats: label 6 with
                // tags 2 and 6 gives 6, 2.
                QList<int> colors;
                if (made.label && *made.label != 0)
                    colors << *made.label;
                for (int c : tagColors(made.path)) {
                    if (!colors.contains(c))
                        colors << c;
                }
                const QImage icon = made.thumbnail.isNull() ? workspaceIcon(made.mimeName, pixelSize) : made.thumbnail;
                record->icon = icon;
                record->name = made.name;
                record->url = QUrl::fromLocalFile(made.path);
                record->colors = colors;
                if (dim)
                    record->inaccessible = made.inaccessible;
                if (const std::shared_ptr<VLTIconCache> cache = self->iconCache_.lock())
                    cache->insert(made.path, icon);
            }
            if (completion)
                completion();
        },
        platform::DispatchContext(this));
}

// ---- Watching and refresh --------------------------------------------------------------

void VLTViewController::updateEventStream()
{
    startEventStream(false);
}

void VLTViewController::startEventStream(bool folderOnly)
{
    // The old stream goes first, so a start that fails or does not apply leaves none behind.
    stream_.reset();
    const QString path = folderPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qWarning() << "*** not found ***";
        return;
    }
    // A saved search is a file: its query watches its scopes itself.
    if (!QFileInfo(path).isDir())
        return;
    stream_ = std::make_unique<platform::FolderEvents>(path, watchLatency);
    // One refresh per batch: every path of it would end in the same list.
    connect(stream_.get(), &platform::FolderEvents::eventsArrived, this,
            [this](const QList<platform::FolderEvent> &batch) {
                fileModifiedAtPath(batch.isEmpty() ? QString() : batch.first().path);
            });
    platform::Error error;
    // loadView asks for the folder alone and adds the subfolders from its listing;
    // updateEventStream lets the stream do the whole start itself.
    if (!(folderOnly ? stream_->startFolderOnly(&error) : stream_->start(&error))) {
        qWarning().noquote() << "*** not found ***" << error.description;
        stream_.reset();
    }
}

// Merges what changed into the list and does not rebuild it, so the records of items still there
// keep their loaded icons. The path is not used: the whole folder is compared.
void VLTViewController::fileModifiedAtPath(const QString &)
{
    if (folderURL_.isEmpty())
        return;
    // The event does not say whose content changed, so the cached icons are all dropped.
    if (const std::shared_ptr<VLTIconCache> cache = iconCache_.lock())
        cache->clear();
    if (isSavedSearch()) {
        // The live query keeps the results; the list is made again from them.
        reloadIconsAndReloadData();
        return;
    }

    // An event can come before the queued call has made the table.
    ensureByName();
    // Names alone tell what came and went; only new items are looked at.
    QStringList fresh = platform::listFolderNames(folderPath()).value_or(QStringList());
    fresh.removeIf([](const QString &name) { return !isShownName(name); });
    const QString folder = folderPath() + u'/';
    // Each fresh name looked up among the records by name, on a few threads for a large
    // folder: a folder of thousands of items costs a few milliseconds, not a comparison of
    // every pair. Names in a folder are distinct, so when every record was found nothing went.
    const QHash<QString, Record> &byName = byName_;
    const QStringList &names = fresh;
    // One slot per name, so the threads do not share any; a slot left null marks a new name.
    std::vector<const VLTItemRecord *> found(size_t(names.size()), nullptr);
    platform::applyInParallel(found.size(), 2048, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            const auto it = byName.constFind(names[qsizetype(i)]);
            if (it != byName.cend())
                found[i] = it->get();
        }
    });
    std::vector<const VLTItemRecord *> kept;
    kept.reserve(found.size());
    for (const VLTItemRecord *record : found) {
        if (record)
            kept.push_back(record);
    }
    QSet<const VLTItemRecord *> gone;
    // With a, b and c in the table and a, c and d in the folder, two records are kept. Two is less
    // than three, so the table is searched and b is found gone, while d has an empty slot and is
    // added below.
    if (qsizetype(kept.size()) < byName_.size()) {
        const QSet<const VLTItemRecord *> keptSet(kept.cbegin(), kept.cend());
        for (auto it = byName_.cbegin(); it != byName_.cend(); ++it) {
            if (!keptSet.contains(it.value().get()))
                gone.insert(it.value().get());
        }
    }
    // Records without a URL are not in the table and cannot be matched, so they go as well.
    for (const Record &record : std::as_const(images_)) {
        if (record->special.value_or(0) != 1 && !record->url)
            gone.insert(record.get());
    }
    const QSize pixelSize = iconPixelSize();
    QPointer<VLTViewController> self(this);
    Records added;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        if (found[size_t(i)])
            continue;
        const QString &name = fresh[i];
        const QString path = folder + name;
        const std::optional<platform::FolderEntry> entry = platform::folderEntry(folderPath(), name);
        // The item may have gone again since the names were read.
        if (!entry)
            continue;
        auto record = std::make_shared<VLTItemRecord>();
        record->url = QUrl::fromLocalFile(path);
        record->icon = workspaceIcon(mimeNameOf(*entry), pixelSize);
        record->colors = tagColors(path);
        fillAttributes(*record, *entry);
        added << record;
    }
    if (!gone.isEmpty()) {
        images_.removeIf([&](const Record &record) { return gone.contains(record.get()); });
        byName_.removeIf([&](const auto &it) { return gone.contains(it.value().get()); });
    }
    // Keeps the table in step with images_, which the next refresh relies on.
    for (const Record &record : std::as_const(added))
        byName_.insert(record->name, record);
    // New records go where the sort would put them, so a list in order stays in order and
    // need not be sorted again; otherwise before the special item, which stays last.
    const auto before = recordOrder();
    const bool inOrder = isInOrder(images_, before);
    if (inOrder) {
        for (const Record &record : std::as_const(added)) {
            // Goes after its equals, as a stable sort would put it: with dates 1, 3 and 5, a new 3
            // lands at index 2.
            const auto at = std::upper_bound(images_.cbegin(), images_.cend(), record, before);
            images_.insert(at - images_.cbegin(), record);
        }
    } else {
        qsizetype at = images_.size();
        if (at > 0 && images_.last()->special.value_or(0) == 1)
            --at;
        for (const Record &record : std::as_const(added))
            images_.insert(at++, record);
    }
    // The type's icon first; the thumbnail replaces it with a reload at once.
    for (const Record &record : std::as_const(added)) {
        loadIconAsynchronously(*record->url, pixelSize, record, [self] {
            // Reloads directly, without the timer's delay.
            if (self && self->collectionView_)
                self->collectionView_->reloadData();
        });
    }
    // Nothing added or removed: labels or tags changed. Every item reads its colours again,
    // when it is drawn next.
    if (added.isEmpty() && gone.isEmpty()) {
        for (const Record &record : std::as_const(images_)) {
            // cellForIndex reads the tags of a record whose colours are unset.
            if (record->special.value_or(0) != 1)
                record->colors.reset();
        }
    }
    sortAndReload(inOrder);
}

// Brings the records in line when the level's folder path no longer matches theirs: each keeps its
// file name and gets the present folder in front.
void VLTViewController::checkContentsValidity()
{
    const qsizetype n = images_.size();
    // There must be at least one ordinary item, so the special item raises the limit to two.
    if (n < (includesReveal() ? 2 : 1))
        return;
    if (isSavedSearch())
        return;
    // One record is enough to tell, since those of a folder share its path. The special item sorts
    // last, so the first one is ordinary.
    const Record first = images_.first();
    if (!first->url)
        return;
    if (isInside(first->url->toLocalFile(), folderPath()))
        return;
    qWarning() << "*** changed ***";
    const QString folder = folderPath();
    for (const Record &record : std::as_const(images_)) {
        if (record->special.value_or(0) == 1 || !record->url)
            continue;
        // With the folder now at "/a/new", a record for "/a/old/x.txt" becomes "/a/new/x.txt".
        record->url = QUrl::fromLocalFile(folder + u'/' + record->url->fileName());
    }
    if (document_) {
        // The check is passed on only if the document's controller is of this class.
        if (auto *controller = dynamic_cast<RBWindowController *>(document_->windowController()))
            controller->checkContentsValidity();
    }
}

// ---- Forwarded to the actions ----------------------------------------------------------

void VLTViewController::openFolder(const QString &path, const VLTItemInfo &info)
{
    actions_->openFolder(path, info);
}

void VLTViewController::openFile(const QString &path, const VLTItemInfo &info)
{
    actions_->openFile(path, info);
}

void VLTViewController::dropFiles(const QStringList &paths, const std::optional<QString> &onto, int operationMask)
{
    actions_->dropFiles(paths, onto, operationMask);
}

void VLTViewController::closeViewControllers(int n)
{
    actions_->closeViewControllers(n);
}

void VLTViewController::back()
{
    // Reached from the back button's click too.
    actions_->back();
}

std::optional<QRectF> VLTViewController::didAppearFromPop()
{
    return actions_->didAppearFromPop();
}

void VLTViewController::willDisappearFromPop()
{
    actions_->willDisappearFromPop();
}

void VLTViewController::didAppearByPush()
{
    actions_->didAppearByPush();
}
