/*
 * Keeps the set of open notes in step with the files in a notes folder and a second folder for
 * folder notes. start() settles and locks both folders, moves in notes from older places and hands
 * over to openDocuments(), which opens what it lists through openPaths() and then starts the
 * folder watch. Each delivered watch batch leads to fileModifiedAtPath(), which compares the notes
 * folder with the open documents and reverts, forgets or opens notes. Saves go through
 * saveThisDocument(), whose shared timer later takes file versions. The members are used on the
 * main thread; workers only read files and look up the cloud container.
 */
#include "app/storage/RBDocumentController.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/Q4Manager.h"
#include "app/settings/RBLinks.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/SettingsTable.h"
#include "app/settings/SupportFolder.h"
#include "app/storage/DataModel.h"
#include "app/storage/NoteFileText.h"
#include "app/storage/RBDocument.h"
#include "app/themes/Theme.h"
#include "framework/RBPath.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/app/SystemVersion.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/document/FileNames.h"
#include "platform/document/FileVersions.h"
#include "platform/folderevents/FolderEvents.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/RtfWriter.h"
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ui/Alert.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <tuple>
#include <vector>
#include <cmath>

namespace {

// The value under this key is a bookmark in bytes, not a plain path: moveDocumentsFolderPathTo()
// stores it and start() resolves it.
const QString KeyDocumentsFolder = QStringLiteral("RBDocumentControllerDocumentsFolderPath");

// Bundle identifiers of this application's editions and of its sibling, and the folder name of
// its cloud container, which name the folders earlier versions kept notes in.
const QString FreeEditionId = QStringLiteral("com.pellmoor.skerrit.free");
const QString VeltrinId = QStringLiteral("com.pellmoor.veltrin");
const QString VeltrinFreeId = QStringLiteral("com.pellmoor.veltrin.free");
const QString CloudContainerName = QStringLiteral("iCloud~com~pellmoor~skerrit");

// The same folder however it is spelt: symbolic links, "..", a trailing slash.
QString canonical(const QString &path)
{
    const QFileInfo info(path);
    const QString c = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so such a path is only made
    // absolute and tidied, and symbolic links in it stay unresolved.
    return c.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : c;
}

// True for the folder itself as well as for what lies below it. The slash is added before the
// prefix test so that "/a/Notes2" does not count as inside "/a/Notes"; the root folder already
// ends in one.
bool isInside(const QString &path, const QString &folder)
{
    const QString p = canonical(path);
    const QString f = canonical(folder);
    return p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

void showError(const QString &message)
{
    qWarning().noquote() << message;
    platform::Alert::runModal({message, QString(), {QStringLiteral("OK")}});
}

// False for folder notes, which have no text; callers use this to leave them out of text search,
// the comparison with the notes folder and the choice between RTF and RTFD.
bool isTextType(const QString &type)
{
    return type == RTFDocumentType || type == RTFDDocumentType;
}

QString localized(const char *key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Why a note file could not be opened, in a few words; empty when it has gone meanwhile,
// which the folder watch follows.
QString openFailureReason(const QString &path, const platform::Error &error)
{
    const QFileInfo info(path);
    // A dangling symbolic link does not exist for QFileInfo either, but it is still an entry in
    // the folder, so it goes on to get a reason instead of passing as a file that has gone.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (error.code == platform::FileReadNoPermissionError)
        return localized("Note Reason Permission Denied");
    // Pipes, sockets and devices end here, and so does a dangling link, which is neither a file
    // nor a folder.
    if (!info.isFile() && !info.isDir())
        return localized("Note Reason Not A Regular File");
    if (error.code == platform::FileNoSuchFileError)
        return localized("Note Reason No Such File");
    return error.description.isEmpty() ? localized("Note Reason Unreadable") : error.description;
}

// Why the text of an opened note could not be read.
QString unreadableTextReason(const QString &path, const QString &why)
{
    const QFileInfo info(path);
    // A folder named like a plain RTF file gets its own reason, ahead of whatever the reader said.
    if (info.isDir() && info.suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0)
        return localized("Note Reason Folder Not RTF");
    return why.isEmpty() ? localized("Note Reason Unreadable") : why;
}

// The notice lists this many files; the log names every one.
constexpr int NoticeListLimit = 20;

void showUnopenedNotice(const QList<RBDocumentController::OpenFailure> &failures)
{
    QStringList lines;
    // QList::first(n) needs n to be within the size, hence the minimum. With 25 failures, 20 lines
    // are listed and a last line counts the other 5. Path and reason go in through one arg() call,
    // so a "%2" inside a file name is not taken for a placeholder.
    for (const RBDocumentController::OpenFailure &failure : failures.first(std::min<qsizetype>(failures.size(), NoticeListLimit)))
        lines.append(localized("Note Not Opened %1 %2").arg(failure.path, failure.reason));
    if (failures.size() > NoticeListLimit)
        lines.append(localized("Notes Not Opened More %1").arg(failures.size() - NoticeListLimit));
    platform::Alert::runModal({localized("Notes Not Opened"),
                               localized("Notes Not Opened %@").replace(QStringLiteral("%@"), lines.join(QLatin1Char('\n'))),
                               {localized("OK")}});
}

// Room left between two tabs placed side by side, in points.
constexpr double TabGap = 8;

// Saves finish on the main thread, in this version before saveToURL returns; one that finishes
// later is waited for.
void waitUntil(const std::function<bool()> &done)
{
    // The condition is tested first, so a save that has already finished lets no events through.
    // Otherwise each pass sleeps until an event arrives, which means that whatever makes the
    // condition true must run from this thread's event loop.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// The places along one edge of one screen for tabs of one length: from where a new note's
// tab stands, steps of one tab and a gap to the edge's end, then from the edge's start up to
// it; and how many tabs stand on each.
struct RBDocumentController::EdgePlaces {
    long anchor = AnchorNone;
    bool horizontal = true;
    qsizetype screen = 0;
    qsizetype screenCount = 0;
    double density = 1;
    double tab = 0;
    double start = 0;
    double length = 0;
    // The centre of the model's own tab, in the coordinates of the edge; this is place 0, and
    // place k has its centre at home + k * step.
    double home = 0;
    double step = 0;
    // Places run from first (zero or negative) to last. The starting values 0 and -1 describe an
    // empty range, so an object that forModel() leaves early is invalid.
    int first = 0;
    int last = -1;
    // Tabs counted on each place; place k is at index k - first.
    QList<int> standing;

    // A note stored for a screen that is no longer connected counts as standing on screen 0.
    static qsizetype screenOf(const DataModel &m, qsizetype count)
    {
        return m.screenIndex() < quint64(count) ? qsizetype(m.screenIndex()) : 0;
    }
    // The tab's length along the edge, as sizeForAnchor gives it, without asking for the
    // screens for every note.
    double tabLength(const DataModel &m) const
    {
        Theme *theme = m.theme();
        if (!theme)
            return 0;
        // The image is measured in pixels and the edge in points, so the size is divided by the
        // density, then capped by the content. An image 400 pixels wide at density 2 gives 200
        // points, or 150 if the content is only 150 wide.
        const QImage image = theme->headerImageForAnchor(anchor);
        const QSizeF content = m.contentSize();
        return horizontal ? std::min(image.width() / density, content.width()) : std::min(image.height() / density, content.height());
    }
    // The stored location is a fraction of the edge and is clamped to 0..1. With start 0 and
    // length 1000, a location of 0.25 gives a centre at 250.
    double centreOf(const DataModel &m) const
    {
        return start + std::clamp(horizontal ? m.location().x() : m.location().y(), 0.0, 1.0) * length;
    }
    // Place 0 has to be in the range, so the object is also invalid when the tab at its own
    // location would stick out past an end of the edge.
    bool isValid() const { return first <= 0 && last >= 0; }

    // Laid out for the model's tab on its edge; invalid when no tab of it fits there.
    static EdgePlaces forModel(const DataModel &model)
    {
        // The early returns leave the range empty, so callers need only isValid() to learn that
        // there is no screen, no anchor or no tab length.
        EdgePlaces p;
        const QList<platform::Screen> screens = platform::ScreenList::screens();
        p.anchor = model.anchor();
        if (screens.isEmpty() || p.anchor == AnchorNone)
            return p;
        p.horizontal = isHorizontalAnchor(p.anchor);
        p.screenCount = screens.size();
        p.screen = screenOf(model, p.screenCount);
        p.density = RimletsExtension::maximumScaleFactor();
        p.tab = p.tabLength(model);
        if (p.tab <= 0)
            return p;
        const QRectF edge = RimletsExtension::edgyFrame(screens.at(p.screen));
        p.start = p.horizontal ? edge.x() : edge.y();
        p.length = p.horizontal ? edge.width() : edge.height();
        p.home = p.centreOf(model);
        p.step = p.tab + TabGap;
        // Half a tab is kept free at both ends so that each place holds a whole tab. With start 0,
        // length 1000, tab 100 and home 250 the step is 108: last is floor(700 / 108) = 6 and
        // first is -floor(200 / 108) = -1, giving eight places with centres from 142 to 898.
        p.last = int(std::floor((p.start + p.length - p.tab / 2 - p.home) / p.step));
        p.first = -int(std::floor((p.home - p.start - p.tab / 2) / p.step));
        if (p.isValid())
            p.standing = QList<int>(p.last - p.first + 1, 0);
        return p;
    }
    // Compares the values the places are worked out from; first, last and step follow from them.
    // The counts are left out, since the point is to reuse counts already made for the same
    // places.
    bool sameAs(const EdgePlaces &o) const
    {
        return anchor == o.anchor && screen == o.screen && screenCount == o.screenCount && tab == o.tab && start == o.start
               && length == o.length && home == o.home;
    }
    // Counts the tab of a note on this edge and screen on every place it covers.
    void add(const DataModel &m)
    {
        // Detached notes take no room on an edge, and notes on another edge or screen cannot be in
        // the way.
        if (!isValid() || m.anchor() != anchor || m.isDetached() || screenOf(m, screenCount) != screen)
            return;
        const double centre = centreOf(m);
        // Two tabs overlap when their centres are closer than half the sum of their lengths.
        const double reach = (tabLength(m) + tab) / 2;
        // The bounds are strict, so tabs that merely touch do not count. With home 250, step 108
        // and tab 100, another tab of 100 centred at 300 reaches 100 to each side: from is
        // floor(-50 / 108) + 1 = 0 and to is ceil(150 / 108) - 1 = 1, so the places at 250 and 358
        // are taken.
        const int from = std::max(first, int(std::floor((centre - reach - home) / step)) + 1);
        const int to = std::min(last, int(std::ceil((centre + reach - home) / step)) - 1);
        for (int k = from; k <= to; ++k)
            ++standing[k - first];
    }
    // The first free place; on a full edge, the first of those with the fewest tabs.
    int best() const
    {
        int chosen = 0;
        int fewest = -1;
        for (int i = 0; i <= last - first; ++i) {
            // Walks 0 up to last, then first up to -1. With first -2 and last 3 the order is 0, 1,
            // 2, 3, -2, -1.
            const int k = i <= last ? i : first + (i - last - 1);
            // The strict comparison keeps the earliest place among equals, and a place with no tab
            // ends the search at once.
            if (fewest < 0 || standing[k - first] < fewest) {
                chosen = k;
                fewest = standing[k - first];
                if (fewest == 0)
                    break;
            }
        }
        return chosen;
    }
};

RBDocumentController::RBDocumentController()
{
    // One timer serves all notes. saveThisDocument() starts it again after each successful save,
    // so versions are taken once 20 seconds have passed without another save.
    versionTimer_.setSingleShot(true);
    versionTimer_.setInterval(20000);
    QObject::connect(&versionTimer_, &QTimer::timeout, this, [this] { versioning(); });
    // A quit does not wait for the reading of a large note.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { cancelBackgroundReads(); });
    // Held as a replaceable function; versioning() asks it. The platform's own lifecycle object
    // decides when there is one, Qt's application state otherwise.
    applicationIsActive = [] {
        if (platform::ApplicationLifecycle *life = platform::ApplicationLifecycle::current())
            return life->isActive();
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
}

RBDocumentController::~RBDocumentController()
{
    // The flags are raised so that reads still under way can stop early, and the observer goes
    // because its callback holds this object.
    cancelBackgroundReads();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Decides which notes openPaths() and fileModifiedAtPath() read on a worker first. A path without
// a valid stamp is answered with false, so it takes the ordinary way of opening and fails there
// with a reason. Folder notes are left out whatever their size.
bool RBDocumentController::readsInBackground(const QString &path, const platform::DiskStamp &stamp)
{
    return stamp.isValid() && stamp.size >= NoteFileText::LargeNoteBytes
           && QFileInfo(path).suffix().compare(QStringLiteral("rbvlt"), Qt::CaseInsensitive) != 0;
}

// Reads a note on a worker, then offers the result and calls the follow-up on the main thread.
// While a read of the same path is running, a second request is dropped together with its
// follow-up.
void RBDocumentController::readInBackground(const QString &path, std::function<void()> then)
{
    if (backgroundReads_.contains(path))
        return;
    // The flag is shared by the map, the worker and the main-thread step, so it outlives the map
    // entry that cancelBackgroundReads() clears.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    backgroundReads_.insert(path, cancelled);
    qInfo().noquote() << "reading the large note" << path << "in the background";
    platform::runThenOnMain(
        platform::DispatchQueue::global(),
        [path, cancelled] { return NoteFileText::read(path, cancelled.get()); },
        [this, path, cancelled, then = std::move(then)](NoteFileText read) {
            // After a cancel a newer read of the same path may have its own entry, so the entry is
            // removed only if it still carries this read's flag. It goes before the follow-up
            // runs, because the follow-up may need to start another read if the file has changed
            // again.
            if (backgroundReads_.value(path) == cancelled)
                backgroundReads_.remove(path);
            // A cancelled read may be incomplete, and during a quit no further note is to be
            // opened; in both cases the follow-up is not called.
            if (cancelled->load() || platform::ApplicationLifecycle::terminationRequested())
                return;
            // The offer has to come before the follow-up: that calls openPaths() or
            // fileModifiedAtPath(), which look for an offered read and would otherwise start a new
            // background read for the same file.
            NoteFileText::offer(path, std::move(read));
            then();
            // A read nothing took is not kept.
            NoteFileText::takeOffered(path);
        },
        this);
}

void RBDocumentController::cancelBackgroundReads()
{
    // The workers hold their own share of each flag, so they still see it raised after the map is
    // cleared.
    for (const std::shared_ptr<std::atomic<bool>> &cancelled : std::as_const(backgroundReads_))
        cancelled->store(true);
    backgroundReads_.clear();
}

QString RBDocumentController::applicationSupportFolderPath()
{
    return SupportFolder::path(Q4Manager().bundleName());
}

QString RBDocumentController::folderStacksFolderPath()
{
    return SupportFolder::path(QStringLiteral("%1 Folders").arg(Q4Manager().bundleName()));
}

QString RBDocumentController::customThemesFolderPath()
{
    return SupportFolder::customThemes();
}

QString RBDocumentController::userHomeFolderPath()
{
    return QDir::homePath();
}

// Returns the first candidate that lies outside both note folders, so that recovered copies are
// not opened as notes. The support folder is preferred to the state folder, and a note folder not
// set yet rules nothing out.
QString RBDocumentController::recoveredNotesFolderPath() const
{
    const QString name = QStringLiteral("%1 Recovered").arg(Q4Manager().bundleName());
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QStringList candidates = {SupportFolder::path(name), state + QLatin1Char('/') + name};
    for (const QString &candidate : candidates) {
        const bool inNotes = !documentsFolderPath_.isEmpty() && isInside(candidate, documentsFolderPath_);
        const bool inFolderNotes = !vltFolderPath_.isEmpty() && isInside(candidate, vltFolderPath_);
        if (!inNotes && !inFolderNotes)
            return candidate;
    }
    // Both lie inside the notes folder (the home folder itself): its listing never looks into
    // folders, so the copies are at least never taken for notes.
    return candidates.first();
}

QStringList RBDocumentController::supportedExtensions()
{
    return {QStringLiteral("rtf"), QStringLiteral("rtfd"), QStringLiteral("rbvlt")};
}

// Ignores case and looks at the ending of the whole name, so "NOTE.RTF" counts. The same test
// serves the escaped names in undecodableNotes().
bool RBDocumentController::isNoteFileName(const QString &name)
{
    const QString lower = name.toLower();
    for (const QString &extension : supportedExtensions()) {
        if (lower.endsWith(extension))
            return true;
    }
    return false;
}

// Builds a new list on each call, so callers may close or open documents while they walk through
// it.
QList<RBDocument *> RBDocumentController::noteDocuments() const
{
    QList<RBDocument *> out;
    for (platform::Document *doc : documents()) {
        if (auto *note = qobject_cast<RBDocument *>(doc))
            out.append(note);
    }
    return out;
}

// The order matters: the folders are settled, then locked, then filled from older places, then
// opened. If another process owns one of them, this returns before the migration, the observer and
// the folder watch are set up, and no note is opened.
void RBDocumentController::start()
{
    const QString defaultFolder = applicationSupportFolderPath();
    QDir().mkpath(defaultFolder);

    QString folder = defaultFolder;
    const QByteArray bookmark = platform::UserDefaults::standard().dataForKey(KeyDocumentsFolder);
    // The default folder stays in use when no bookmark is stored, when it cannot be resolved, when
    // the chosen folder is missing and cannot be made, and when something other than a folder is
    // at its path.
    if (!bookmark.isEmpty()) {
        if (const std::optional<platform::ResolvedBookmark> chosen = platform::Bookmark::resolve(bookmark)) {
            platform::Bookmark::startAccessing(chosen->path);
            const QFileInfo info(chosen->path);
            if (!info.exists())
                folder = QDir().mkpath(chosen->path) ? chosen->path : defaultFolder;
            else if (info.isDir())
                folder = chosen->path;
        }
    }
    documentsFolderPath_ = folder;
    vltFolderPath_ = folderStacksFolderPath();
    QDir().mkpath(vltFolderPath_);
    // Nothing is moved in, opened or written before this process owns both folders.
    if (!takeFolders())
        return;
    migrateLegacyFolders();

    // Set before any note is opened.
    setHeaderSize(double(SettingsTable::headerWindowSize()));

    platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationWillResignActiveNotification, nullptr,
        [this](const platform::Notification &) { applicationWillResignActive(); }, this);
    openDocuments();
}

bool RBDocumentController::takeFolders()
{
    // Gives false only when another process holds the lock, and remembers which folder that was.
    auto take = [this](const QString &path, platform::FolderLock &slot) {
        platform::FolderLock lock = platform::FolderLock::acquire(path);
        if (lock.isHeldElsewhere()) {
            folderHeldElsewhere_ = lock.path();
            qWarning().noquote() << "another running process owns" << lock.path() << "- no note is opened";
            return false;
        }
        // A folder that cannot be locked at all (a file system without locks) is used as before.
        if (!lock.isHeld())
            qWarning().noquote() << "cannot lock" << path << ":" << lock.error().description;
        slot = lock;
        return true;
    };
    // The second folder is not tried when the first is held elsewhere.
    return take(documentsFolderPath_, documentsFolderLock_) && take(vltFolderPath_, vltFolderLock_);
}

void RBDocumentController::setHeaderSize(double size)
{
    headerSize_ = size;
}

// Moves entries one by one, each to a free name in the target, so nothing already there is
// replaced. It stops at the first failure and leaves the earlier entries moved; the caller has to
// cope with a half-moved folder. The failure text is optional.
bool RBDocumentController::moveEntriesOf(const QString &source, const QString &target, bool skipHidden, QString *failure,
                                         bool noteFilesOnly)
{
    // The System filter brings in dangling links and special files, which QDir would otherwise
    // leave out.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (!skipHidden)
        filters |= QDir::Hidden;
    const QDir dir(source);
    if (!dir.exists()) {
        if (failure)
            *failure = QStringLiteral("The folder \"%1\" cannot be read.").arg(source);
        return false;
    }
    for (const QString &name : dir.entryList(filters, QDir::Name)) {
        if (noteFilesOnly && !isNoteFileName(name))
            continue;
        const RBPath::FreePathResult moved = RBPath::moveToFirstFreePath(dir.filePath(name), target + QLatin1Char('/') + name);
        if (!moved) {
            if (failure)
                *failure = QStringLiteral("\"%1\" could not be moved: %2").arg(name, moved.errorString);
            return false;
        }
    }
    return true;
}

// Collects notes from the folders of older editions into the current ones. It runs at each start:
// sources that do not exist are skipped, and one emptied earlier has nothing left to give. It must
// run after takeFolders(), since it writes into both folders.
void RBDocumentController::migrateLegacyFolders()
{
    const QString home = userHomeFolderPath();
    auto container = [&home](const QString &id, const QString &folder) {
        return home + QStringLiteral("/Library/Containers/") + id + QStringLiteral("/Data/Library/Application Support/") + folder;
    };
    const QString appId = Q4Manager().bundleID();
    struct Group { QStringList sources; QString target; };
    QList<Group> groups;
    // Text notes are gathered only when that feature is on; the folder notes below are gathered in
    // either case.
    if (notesFeatureEnabled) {
        groups.append({{container(FreeEditionId, QStringLiteral("Skerrit Free")),
                        container(appId, QStringLiteral("Skerrit")),
                        container(VeltrinId, QStringLiteral("Veltrin")),
                        container(VeltrinFreeId, QStringLiteral("Veltrin Free")),
                        home + QStringLiteral("/Library/Mobile Documents/") + CloudContainerName + QStringLiteral("/Documents"),
                        home + QStringLiteral("/Library/Application Support/Skerrit"),
                        home + QStringLiteral("/Library/Application Support/Skerrit Free")},
                       documentsFolderPath_});
    }
    groups.append({{container(VeltrinId, QStringLiteral("Veltrin Folders")),
                    container(VeltrinFreeId, QStringLiteral("Veltrin Free Folders")),
                    container(FreeEditionId, QStringLiteral("Skerrit Free Folders")),
                    container(appId, QStringLiteral("Skerrit Folders")),
                    home + QStringLiteral("/Library/Application Support/Veltrin Folders"),
                    home + QStringLiteral("/Library/Application Support/Veltrin Free Folders")},
                   vltFolderPath_});
    for (const Group &group : groups) {
        for (const QString &source : group.sources) {
            if (!QFileInfo(source).isDir())
                continue;
            // Never into itself, however the two are spelt, and never into a folder inside it.
            if (isInside(group.target, source))
                continue;
            // Hidden entries stay behind. The result is not looked at, so a source that cannot be
            // moved completely does not keep the next ones from their turn.
            moveEntriesOf(source, group.target, true, nullptr);
        }
    }
}

// Makes the document for a file being opened; null means it could not be read and the half-made
// document is destroyed. A file without stored settings gets a place among the tabs already
// standing, while one with settings keeps the place they give.
std::unique_ptr<platform::Document> RBDocumentController::makeDocumentWithContentsOfURL(const QString &path, const QString &type,
                                                                                     platform::Error *error)
{
    auto document = std::make_unique<RBDocument>();
    if (!document->initWithContentsOfURL(path, type, error))
        return nullptr;
    if (!document->hasStoredSettings() && document->model())
        placeWithoutSettings(*document->model());
    return document;
}

// Looks for a free place on the edge the model already has, and changes its location along that
// edge only. If not even the model's own tab fits there, the location stays as it is.
void RBDocumentController::placeWithoutSettings(DataModel &model)
{
    EdgePlaces fresh = EdgePlaces::forModel(model);
    if (!fresh.isValid())
        return;
    // While a batch opens, the tabs counted for the last note are still counted.
    EdgePlaces *places = edgePlaces_ && edgePlaces_->sameAs(fresh) ? edgePlaces_.get() : nullptr;
    if (!places) {
        // Only done when no counts for the same places are at hand. In a batch the result is kept,
        // which spares going through all open notes again for each new one.
        for (RBDocument *doc : noteDocuments()) {
            if (doc->model())
                fresh.add(*doc->model());
        }
        if (openingBatch_) {
            edgePlaces_ = std::make_unique<EdgePlaces>(std::move(fresh));
            places = edgePlaces_.get();
        } else {
            places = &fresh;
        }
    }
    const int k = places->best();
    // Turns the place back into a fraction of the edge, the reverse of centreOf(). With start 0,
    // length 1000, home 250 and step 108, place 2 has its centre at 466 and is stored as 0.466.
    const double f = (places->home + k * places->step - places->start) / places->length;
    model.setLocation(places->horizontal ? QPointF(f, model.location().y()) : QPointF(model.location().x(), f));
    // Counted at once, so the next note of the batch does not get the same place.
    places->add(model);
}

void RBDocumentController::openDocumentWithContentsOfURL(const QString &path, bool display, OpenCompletion completion)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    // With the notes feature off, text notes are refused through the completion, while folder
    // notes still go on to the base class.
    if (!notesFeatureEnabled && (extension == QLatin1String("rtf") || extension == QLatin1String("rtfd"))) {
        if (completion)
            completion(nullptr, false, platform::Error::make(RBErrorDomain, -1, QStringLiteral("This file type is not supported.")));
        return;
    }
    platform::DocumentController::openDocumentWithContentsOfURL(path, display, std::move(completion));
}

namespace {

// A note file read ahead of its opening, and where its settings put it.
struct ReadAhead {
    QString path;
    platform::DiskStamp stamp;
    NoteFileText read;
    // False when no settings could be read; such notes are sorted to the end and the fields below
    // keep their zeros.
    bool hasPlace = false;
    qint64 screen = 0;
    qint64 anchor = 0;
    // The fraction along the edge, used for sorting only.
    double along = 0;
};

// Reads the screen, edge and position out of the settings JSON. Text that is not a JSON object, or
// an empty object, leaves the note without a place.
void placeOf(ReadAhead &note, const QByteArray &json)
{
    const QJsonObject settings = QJsonDocument::fromJson(json).object();
    if (settings.isEmpty())
        return;
    // A value may be stored as a number or as a string holding one; a missing or unreadable value
    // counts as 0.
    const auto number = [&settings](const char *key) {
        const QJsonValue v = settings.value(QLatin1String(key));
        return v.isString() ? v.toString().toDouble() : v.toDouble();
    };
    note.hasPlace = true;
    note.screen = qint64(number("screenIndex"));
    note.anchor = qint64(number("anchor"));
    // Anchors below 2 are ordered by locationX, the others by locationY.
    note.along = number(note.anchor < 2 ? "locationX" : "locationY");
}

} // namespace

QStringList RBDocumentController::readAhead(const QStringList &paths)
{
    // Each file is read on all cores at once; the reads wait, offered, for the documents that
    // open them.
    std::vector<ReadAhead> notes;
    notes.reserve(size_t(paths.size()));
    for (const QString &path : paths) {
        ReadAhead note;
        note.path = path;
        notes.push_back(std::move(note));
    }
    // blockingMap returns when every element is done. Each worker touches its own element and the
    // vector does not grow meanwhile, so no lock is needed.
    QtConcurrent::blockingMap(notes, [](ReadAhead &note) {
        note.stamp = platform::DiskStamp::ofPath(note.path);
        // Missing files and large notes stay unread here. Without a place they sort last, and
        // openPaths() deals with them.
        if (!note.stamp.isValid() || readsInBackground(note.path, note.stamp))
            return;
        if (QFileInfo(note.path).suffix().compare(QStringLiteral("rbvlt"), Qt::CaseInsensitive) == 0) {
            // A folder note is read just to learn its place, and only below 1 MiB; its contents
            // are not offered, so opening it reads the file again.
            if (note.stamp.size < 1024 * 1024)
                placeOf(note, platform::FileWrapper::readFromPath(note.path).value_or(platform::FileWrapper()).regularFileContents());
            return;
        }
        note.read = NoteFileText::read(note.path);
        if (note.read.attributes.comment)
            placeOf(note, note.read.attributes.comment->toUtf8());
    });
    // In the order of the screen: screen by screen, edge by edge, along each edge; the notes
    // without a place of their own come last, to be placed around the others.
    std::stable_sort(notes.begin(), notes.end(), [](const ReadAhead &a, const ReadAhead &b) {
        // False sorts before true, so notes with a place come first. The sort is stable, so notes
        // that compare equal keep the order in which they were passed in.
        return std::tuple(!a.hasPlace, a.screen, a.anchor, a.along) < std::tuple(!b.hasPlace, b.screen, b.anchor, b.along);
    });
    QStringList ordered;
    ordered.reserve(paths.size());
    for (ReadAhead &note : notes) {
        // A note that was not read has an invalid stamp and is not offered.
        if (note.read.stamp.isValid())
            NoteFileText::offer(note.path, std::move(note.read));
        ordered.append(note.path);
    }
    return ordered;
}

// Opens the given files and returns those that failed, including notes that did open but whose
// text could not be read. Large notes are put off to a background read and are not in the result;
// they show a notice of their own if they fail later.
QList<RBDocumentController::OpenFailure> RBDocumentController::openPaths(const QStringList &unordered)
{
    QList<OpenFailure> failures;
    // Events handled in the loop below can lead back into this method, for instance when a
    // background read ends. Only the outermost call handles events, ends the batch and asks for
    // the rescan.
    const bool outermost = !openingBatch_;
    openingBatch_ = true;
    const QStringList paths = unordered.size() > 1 ? readAhead(unordered) : unordered;
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // While many notes open the event loop keeps answering (what is shown is drawn, a quit
        // is heard); the user's input waits until they are all there.
        if (outermost && sinceAnswer.elapsed() >= AnswerEveryMs) {
            // While this is set, fileModifiedAtPath() only notes that a comparison is due, since a
            // half-opened batch would make the unopened files look new.
            answeringWhileOpening_ = true;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            answeringWhileOpening_ = false;
            sinceAnswer.restart();
        }
        // A quit asked for meanwhile: the rest stay closed, as they are on disk.
        if (platform::ApplicationLifecycle::terminationRequested()) {
            qInfo().noquote() << "quitting: opened" << i << "of" << paths.size() << "notes";
            break;
        }
        const QString &path = paths.at(i);
        // Taken before the file is opened; its date becomes the note's modification date below.
        const platform::DiskStamp stamp = platform::DiskStamp::ofPath(path);
        // A large note opens once it is read, so reading it holds nothing up.
        if (readsInBackground(path, stamp) && !NoteFileText::isOffered(path, stamp) && !documentForURL(path)) {
            // By the time this runs the read is offered, so the inner call opens the note
            // directly. The outer call may be long over, hence the separate notice.
            readInBackground(path, [this, path] {
                const QList<OpenFailure> failures = openPaths({path});
                if (!failures.isEmpty())
                    showUnopenedNotice(failures);
            });
            continue;
        }
        QString reason;
        bool opened = false;
        // The completion writes to locals by reference, so it has to run before
        // openDocumentWithContentsOfURL() returns.
        openDocumentWithContentsOfURL(path, true, [&](platform::Document *doc, bool alreadyOpen, const platform::Error &error) {
            auto *note = qobject_cast<RBDocument *>(doc);
            if (!doc) {
                reason = openFailureReason(path, error);
            } else if (note && !alreadyOpen) {
                note->setModificationDate(stamp.modificationDate());
                opened = true;
                // The counts exist once a note without settings has been placed in this batch.
                // Notes with settings opened after that must be added here; those without were
                // added by placeWithoutSettings().
                if (edgePlaces_ && note->hasStoredSettings() && note->model())
                    edgePlaces_->add(*note->model());
                if (!note->textWasRead())
                    reason = unreadableTextReason(path, note->unreadableReason());
            }
        });
        // An empty reason can also mean that the file has gone meanwhile. Only a note that really
        // opened clears its earlier failure, so that a later one is logged again.
        if (reason.isEmpty()) {
            if (opened)
                reportedFailures_.remove(path);
            continue;
        }
        reportUnopenable(path, reason, opened);
        failures.append({path, reason});
    }
    // Reads that no document took (a quit, a file that changed meanwhile) are not kept.
    if (paths.size() > 1) {
        for (const QString &path : paths)
            NoteFileText::takeOffered(path);
    }
    if (outermost) {
        openingBatch_ = false;
        edgePlaces_.reset();
        // The changes put off while the batch was opening are compared now, from the main queue,
        // once this call has returned.
        if (rescanWhenOpened_) {
            rescanWhenOpened_ = false;
            platform::MainQueue::async([this] { fileModifiedAtPath(QString()); }, this);
        }
    }
    return failures;
}

// Lists note files whose names are not valid UTF-8; they are reported under an escaped name and
// not opened. It runs again after each comparison of the folder, where reportUnopenable() keeps
// the log from repeating itself.
QList<RBDocumentController::OpenFailure> RBDocumentController::undecodableNotes(const QString &folder)
{
    QList<OpenFailure> notes;
    for (const QByteArray &name : platform::FileNames::undecodableEntries(folder)) {
        const QString shown = platform::FileNames::escaped(name);
        if (!isNoteFileName(shown))
            continue;
        const QString path = folder + QLatin1Char('/') + shown;
        const QString reason = localized("Note Reason Name Not UTF-8");
        reportUnopenable(path, reason, false);
        notes.append({path, reason});
    }
    return notes;
}

void RBDocumentController::reportUnopenable(const QString &path, const QString &reason, bool shownEmpty)
{
    // A path is logged once for each reason: the same failure stays quiet, a different reason is
    // logged and replaces the old one.
    if (const auto it = reportedFailures_.constFind(path); it != reportedFailures_.cend() && *it == reason)
        return;
    reportedFailures_.insert(path, reason);
    if (shownEmpty)
        qWarning().noquote() << QStringLiteral("cannot read the note \"%1\": %2 (it is shown empty; the file is left as it is)").arg(path, reason);
    else
        qWarning().noquote() << QStringLiteral("cannot open the note \"%1\": %2").arg(path, reason);
}

// Opens the notes of both folders and then starts the folder watch anew. It is also the last step
// of a change of folder, so it has to work with whatever documentsFolderPath_ holds at that
// moment.
void RBDocumentController::openDocuments()
{
    QStringList paths;
    const QDir notes(documentsFolderPath_);
    // Hidden and System are included so that hidden notes are opened, and dangling links or
    // special files with a note's name are reported instead of being passed over.
    for (const QString &name : notes.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!isNoteFileName(name))
            continue;
        const QString path = notes.filePath(name);
        // A cloud file that is not here yet is only requested; fileModifiedAtPath() opens it as a
        // new file after it has arrived.
        if (platform::CloudContainer::isUbiquitousItem(path) && !platform::CloudContainer::isDownloaded(path)) {
            platform::CloudContainer::startDownloading(path);
            continue;
        }
        paths.append(path);
    }
    const QDir folders(vltFolderPath_);
    // When both paths lead to the same folder, its notes must not be listed twice.
    if (canonical(vltFolderPath_) != canonical(documentsFolderPath_)) {
        for (const QString &name : folders.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
            if (isNoteFileName(name))
                paths.append(folders.filePath(name));
        }
    }
    qInfo().noquote() << "opening" << paths.size() << "notes from" << documentsFolderPath_ << "and" << vltFolderPath_;
    QList<OpenFailure> failures = openPaths(paths);
    failures += undecodableNotes(documentsFolderPath_);
    if (canonical(vltFolderPath_) != canonical(documentsFolderPath_))
        failures += undecodableNotes(vltFolderPath_);
    updateEventStream();
    // One notice for all of them, once the start-up is through.
    if (!failures.isEmpty()) {
        // The list is copied into the task. The test for a quit comes when the task runs, since a
        // quit may have been asked for in between.
        platform::MainQueue::async([failures] {
            if (!platform::ApplicationLifecycle::terminationRequested())
                showUnopenedNotice(failures);
        }, this);
    }
}

// Creates a file, writes an empty note into it and opens it like any other note, expanded. Returns
// null when the file cannot be created, written or opened.
RBDocument *RBDocumentController::newDocument()
{
    const QString name = RBPath::uniqueFilenameForFolder(QStringLiteral("Untitled.rtf"), documentsFolderPath_);
    // The name is taken by creating the file, so nothing else can have it meanwhile.
    const RBPath::FreePathResult created = RBPath::createAtFirstFreePath(documentsFolderPath_ + QLatin1Char('/') + name, RBPath::ItemKind::File);
    if (!created) {
        qWarning().noquote() << "cannot make a new note in" << documentsFolderPath_ << ":" << created.errorString;
        return nullptr;
    }
    std::unique_ptr<DataModel> model = DataModel::defaultModelForType(RTFDocumentType);
    model->setDirty(true);
    platform::DocumentAttributes attributes;
    // The default settings go into the document comment, so the file opens as a note with stored
    // settings and is not moved by placeWithoutSettings().
    attributes.comment = QString::fromUtf8(model->jsonData());
    QFile file(created.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(platform::RtfWriter::write(platform::AttributedString(), attributes)) < 0) {
        qWarning().noquote() << "cannot write the new note" << created.path;
        return nullptr;
    }
    // Closed before the stamp is taken, so that buffered bytes are on disk and the date is that of
    // the finished file.
    file.close();
    const platform::DiskStamp stamp = platform::DiskStamp::ofPath(created.path);
    RBDocument *opened = nullptr;
    openDocumentWithContentsOfURL(created.path, true, [&opened, stamp](platform::Document *doc, bool, const platform::Error &) {
        if (auto *note = qobject_cast<RBDocument *>(doc)) {
            note->setModificationDate(stamp.modificationDate());
            note->expand();
            opened = note;
        }
    });
    return opened;
}

// Switches the folder without taking the notes along and drops the result.
void RBDocumentController::moveDocumentsFolderPathTo(const QString &path)
{
    moveDocumentsFolderPathTo(path, false);
}

// Makes another folder the notes folder; an empty path stands for the default one. Whatever can be
// refused is checked while the notes are still open. True means that the folder is in use and will
// be found again at the next start.
bool RBDocumentController::moveDocumentsFolderPathTo(const QString &path, bool moveDocuments)
{
    const QString target = path.isEmpty() ? applicationSupportFolderPath() : path;
    if (canonical(target) == canonical(documentsFolderPath_))
        return true;
    // Matters only when notes are moved: the target would then be a part of the folder being
    // emptied.
    if (moveDocuments && isInside(target, documentsFolderPath_)) {
        showError(QStringLiteral("The notes cannot be moved into a folder inside their own folder."));
        return false;
    }
    // A folder that cannot be made is refused while every note is still open.
    if (!QDir().mkpath(target) || !QFileInfo(target).isDir()) {
        showError(QStringLiteral("The folder \"%1\" cannot be made.").arg(target));
        return false;
    }
    // Taken before any note is closed, and kept in a local until the switch is certain.
    platform::FolderLock targetLock = platform::FolderLock::acquire(target);
    if (targetLock.isHeldElsewhere()) {
        showError(platform::localized(QStringLiteral("Notes Folder In Use %@")).replace(QStringLiteral("%@"), targetLock.path()));
        return false;
    }

    // close() writes unsaved changes first, so the files are up to date before they are moved.
    for (RBDocument *doc : noteDocuments())
        doc->close();

    const QString oldFolder = documentsFolderPath_;
    if (moveDocuments) {
        QDir().mkpath(target);
        QString failure;
        // Remembers what the target held before, so that after a failed move the notes that did
        // arrive can be told from those already there.
        QStringList before = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // Only the notes: the folder may hold the user's other files too.
        if (!moveEntriesOf(oldFolder, target, false, &failure, true)) {
            showError(failure);
            // Some notes may have moved already: open them where they are now, with the rest.
            QStringList moved;
            for (const QString &name : QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                if (!before.contains(name) && isNoteFileName(name))
                    moved.append(target + QLatin1Char('/') + name);
            }
            // documentsFolderPath_ still names the old folder, so this opens the notes left
            // behind; the ones already moved are then opened from the target.
            openDocuments();
            openPaths(moved);
            return false;
        }
    } else {
        QDir().mkpath(target);
    }

    platform::Bookmark::stopAccessing(oldFolder);
    documentsFolderPath_ = target;
    // Path and lock change together: the lock must belong to the folder the notes are opened from.
    documentsFolderLock_ = targetLock;
    platform::Error error;
    // Without a bookmark the new folder is still used for this run, but it is not stored, so the
    // next start goes by the earlier choice. The result is then false.
    const std::optional<QByteArray> bookmark = platform::Bookmark::create(target, &error);
    if (bookmark) {
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        defaults.setObject(KeyDocumentsFolder, *bookmark);
        platform::Bookmark::startAccessing(target);
        defaults.synchronize();
    } else {
        showError(error.description);
    }
    // Opened in any case, so no note is left closed and out of reach.
    openDocuments();
    return bookmark.has_value();
}

// Asks whether the notes should move before changing the folder. With no document open there is
// nothing to ask about, and the folder is switched at once. The completion gets the result of the
// switch, or false when the user cancels.
void RBDocumentController::moveDocumentsFolderPathToWithDialogue(const QString &path, const QString &message,
                                                                 std::function<void(bool)> completion)
{
    const QString target = path.isEmpty() ? applicationSupportFolderPath() : path;
    if (canonical(target) == canonical(documentsFolderPath_)) {
        // Back to the default folder while it is in use: done, without asking.
        if (path.isEmpty() && completion)
            completion(true);
        return;
    }
    if (documents().isEmpty()) {
        const bool switched = moveDocumentsFolderPathTo(path, false);
        if (completion)
            completion(switched);
        return;
    }
    const int choice = platform::Alert::runModal({QStringLiteral("Changing Folder..."), message,
                                                  {QStringLiteral("Migrate"), QStringLiteral("Cancel"), QStringLiteral("Do not migrate")}});
    // The answer is the index of the button: 0 moves the notes, 2 switches without moving them,
    // anything else leaves all as it is.
    if (choice == 0 || choice == 2) {
        const bool switched = moveDocumentsFolderPathTo(path, choice == 0);
        if (completion)
            completion(switched);
    } else if (completion) {
        completion(false);
    }
}

// Saves a note to its own file and, on success, marks it for a version. A failure is logged and
// posted as a notification; the completion is told in either case, even if the document has been
// destroyed by then.
void RBDocumentController::saveThisDocument(RBDocument *document, std::function<void(const platform::Error &)> completion)
{
    if (!document)
        return;
    // Stopped and unmarked before writing, so that no version is taken of this note while its file
    // is being replaced.
    versionTimer_.stop();
    document->setShouldAddVersion(false);
    QPointer<RBDocument> doc(document);
    document->saveToURL(document->fileURL(), document->fileType(), platform::SaveOperation::Save,
                        [this, doc, completion](const platform::Error &error) {
        if (doc && error) {
            // The record stays dirty (the document sees to that), so the next occasion retries.
            qWarning().noquote() << "cannot save" << doc->fileURL() << ":" << error.description;
            platform::NotificationCenter::defaultCenter().post(RBDocumentSaveDidFailNotification, doc.data(),
                                                               {{QStringLiteral("path"), doc->fileURL()},
                                                                {QStringLiteral("error"), error.description}});
        } else if (doc) {
            // Read back from the disk, since the save has just changed the date.
            doc->setModificationDate(platform::DiskStamp::ofPath(doc->fileURL()).modificationDate());
            doc->setShouldAddVersion(true);
            versionTimer_.start();
        }
        if (completion)
            completion(error);
    });
}

// Writes all notes with unsaved changes and waits for them, then returns the failures. Clean notes
// are skipped, so an empty list means there was nothing left unwritten that could be written.
QList<RBDocumentController::SaveFailure> RBDocumentController::saveAllDocuments()
{
    auto failures = std::make_shared<QList<SaveFailure>>();
    auto pending = std::make_shared<int>(0);
    for (RBDocument *doc : noteDocuments()) {
        if (!doc->model() || !doc->model()->isDirty())
            continue;
        // The note is shown empty because its text could not be read; writing it would replace the
        // real text in the file.
        if (isTextType(doc->fileType()) && !doc->textWasRead())
            continue;
        // Counted before the save starts, because the completion may run inside the call. The
        // counter and the list are shared pointers, so that each completion can reach them.
        ++*pending;
        QPointer<RBDocument> guarded(doc);
        const QString path = doc->fileURL();
        saveThisDocument(doc, [failures, pending, guarded, path](const platform::Error &error) {
            --*pending;
            if (error)
                failures->append({guarded, guarded ? guarded->fileURL() : path, error.description});
        });
    }
    waitUntil([pending] { return *pending == 0; });
    return *failures;
}

// Writes a copy of the note as it stands to a free name in the folder and returns its path, or an
// empty string with the reason in why, which must not be null. The note stays tied to its own
// file.
QString RBDocumentController::saveCopyOfDocument(RBDocument *document, const QString &folder, const QString &baseName, QString *why)
{
    QString type = document->fileType();
    QString extension = QFileInfo(document->fileURL()).suffix();
    // The form follows the text as it is now, whatever the note's own file is: with pictures an
    // RTFD package, without them plain RTF. A folder note keeps its type and extension.
    if (isTextType(type)) {
        const std::optional<platform::AttributedString> text = document->currentText();
        const bool pictures = text && text->containsAttachments();
        type = pictures ? RTFDDocumentType : RTFDocumentType;
        extension = pictures ? QStringLiteral("rtfd") : QStringLiteral("rtf");
    }
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("The folder \"%1\" cannot be made").arg(folder);
        return {};
    }
    // Creating the file reserves the name, so two copies with the same base name cannot meet; the
    // save then replaces the empty file.
    const RBPath::FreePathResult reserved =
        RBPath::createAtFirstFreePath(folder + QLatin1Char('/') + baseName + QLatin1Char('.') + extension, RBPath::ItemKind::File);
    if (!reserved) {
        *why = reserved.errorString;
        return {};
    }
    // Writing the copy marks the record as written; the note's own file is not.
    QPointer<RBDocument> doc(document);
    const bool wasDirty = document->model() && document->model()->isDirty();
    // The outer optional tells whether the save has finished, the error inside whether it failed.
    auto result = std::make_shared<std::optional<platform::Error>>();
    document->saveToURL(reserved.path, type, platform::SaveOperation::SaveTo, [result](const platform::Error &e) { *result = e; });
    waitUntil([result] { return result->has_value(); });
    if (doc && doc->model() && wasDirty)
        doc->model()->setDirty(true);
    if (**result) {
        // Removes what was reserved, so a failed copy leaves no empty file that looks like a note.
        QFile::remove(reserved.path);
        *why = (*result)->description;
        return {};
    }
    return reserved.path;
}

void RBDocumentController::versioning()
{
    // While the application is in use the versions wait for another round of the timer.
    if (applicationIsActive && applicationIsActive()) {
        versionTimer_.start();
        return;
    }
    for (RBDocument *doc : noteDocuments()) {
        if (doc->shouldAddVersion()) {
            // Cleared before the attempt, so each save leads to one version at most; a failed
            // attempt is logged and not repeated.
            doc->setShouldAddVersion(false);
            addVersionThisDocument(doc);
        }
    }
}

void RBDocumentController::addVersionThisDocument(RBDocument *document)
{
    if (!document)
        return;
    platform::Error error;
    if (!platform::FileVersions().addVersionOfItemAtPath(document->fileURL(), &error))
        qInfo().noquote() << "no version of" << document->fileURL() << ":" << error.description;
}

// Replaces the watch with one on the current notes folder. If it cannot be started, folderEvents_
// stays null and changes made elsewhere go unnoticed until this is called again.
void RBDocumentController::updateEventStream()
{
    delete folderEvents_;
    folderEvents_ = nullptr;
    notesFolderGone_ = false;
    auto *events = new platform::FolderEvents(documentsFolderPath_, watchLatency_, this);
    platform::Error error;
    if (!events->start(&error)) {
        delete events;
        qWarning().noquote() << "cannot watch" << documentsFolderPath_ << ":" << error.description;
        platform::Alert::runModal({QStringLiteral("Unable to watch your document folder"), QString(), {QStringLiteral("OK")}});
        return;
    }
    // The stream follows the folder itself too: it reports the folder going away and, once a
    // folder is at its path again, watches that one and reports it as created.
    QObject::connect(events, &platform::FolderEvents::eventsArrived, this, [this](const QList<platform::FolderEvent> &batch) {
        if (batch.isEmpty())
            return;
        bool gone = false;
        bool made = false;
        // Only events about the folder itself matter here; for its contents the comparison below
        // looks at the whole folder.
        for (const platform::FolderEvent &event : batch) {
            if (!(event.flags & platform::FolderEvent::RootChanged))
                continue;
            if (event.flags & platform::FolderEvent::Created)
                made = true;
            // One event may tell of both: Created alone means a folder is there again, no Created
            // means it went, and Created together with Removed or Renamed means it went and came
            // back.
            if (!(event.flags & platform::FolderEvent::Created)
                || (event.flags & (platform::FolderEvent::Removed | platform::FolderEvent::Renamed)))
                gone = true;
        }
        // Our own lock keeps a removed folder in being, and the kernel from reporting it.
        if (documentsFolderLock_.folderLeftItsPath())
            gone = true;
        updateLastEventId(batch.last().id);
        const bool there = QFileInfo(documentsFolderPath_).isDir();
        if (gone || made) {
            // False means the returned folder belongs to another process, so its notes must not be
            // compared or opened.
            if (!notesFolderEvent(gone, made && there))
                return;
            // Another folder in its place is compared once the stream watches it.
            if (gone && !made && there)
                return;
        }
        // One comparison per delivered batch: it looks at the whole folder anyway.
        fileModifiedAtPath(batch.first().path);
    });
    folderEvents_ = events;
}

// Keeps the lock in step with the folder as it goes and comes back. Returns false in one case
// only: the folder is back but another process owns it. A repeated report of the same loss changes
// nothing.
bool RBDocumentController::notesFolderEvent(bool gone, bool back)
{
    if (gone && !notesFolderGone_) {
        notesFolderGone_ = true;
        // The lock was on the folder that went; the one made again is locked anew.
        documentsFolderLock_ = platform::FolderLock();
        qWarning().noquote() << QStringLiteral("the notes folder \"%1\" has gone: its notes are closed, and unsaved changes are kept until it is back")
                                    .arg(documentsFolderPath_);
    }
    if (!back || !notesFolderGone_)
        return true;
    notesFolderGone_ = false;
    platform::FolderLock lock = platform::FolderLock::acquire(documentsFolderPath_);
    if (lock.isHeldElsewhere()) {
        qWarning().noquote() << QStringLiteral("the notes folder \"%1\" is back, but another running process owns it: no note is opened from it")
                                    .arg(documentsFolderPath_);
        // The stream is stopped, so later changes in that folder do not open notes from it either.
        if (folderEvents_)
            folderEvents_->stop();
        return false;
    }
    documentsFolderLock_ = lock;
    qInfo().noquote() << QStringLiteral("the notes folder \"%1\" is back").arg(documentsFolderPath_);
    return true;
}

// Compares the whole notes folder with the open text notes; the path is not used, and callers pass
// an empty one when they just want a comparison. The differences are gathered first and acted on
// afterwards, since reverting and opening change the set of documents. Calling it again without a
// change on disk does no harm.
void RBDocumentController::fileModifiedAtPath(const QString &)
{
    // Changes seen while notes are opening are taken once they are all open.
    if (answeringWhileOpening_) {
        rescanWhenOpened_ = true;
        return;
    }
    // Keyed by file name. Folder notes are left out, so they are neither reverted nor forgotten
    // here.
    QHash<QString, RBDocument *> known;
    for (RBDocument *doc : noteDocuments()) {
        if (isTextType(doc->fileType()))
            known.insert(QFileInfo(doc->fileURL()).fileName(), doc);
    }

    QHash<QString, platform::DiskStamp> files;
    const QDir notes(documentsFolderPath_);
    for (const QString &name : notes.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (!isNoteFileName(name))
            continue;
        const QString filePath = notes.filePath(name);
        if (platform::CloudContainer::isUbiquitousItem(filePath) && !platform::CloudContainer::isDownloaded(filePath)) {
            platform::CloudContainer::startDownloading(filePath);
            continue;
        }
        const platform::DiskStamp stamp = platform::DiskStamp::ofPath(filePath);
        if (stamp.isValid())
            files.insert(name, stamp);
    }

    QList<RBDocument *> toRevert, toForget;
    QStringList toOpen;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        RBDocument *doc = it.value();
        // Our own saves record the stamp they leave, so they never look like outside changes.
        const auto file = files.constFind(it.key());
        // A missing file means the note has gone, a different stamp means that something else
        // wrote it.
        if (file == files.cend())
            toForget.append(doc);
        else if (*file != doc->diskStamp())
            toRevert.append(doc);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!known.contains(it.key()))
            toOpen.append(notes.filePath(it.key()));
    }

    for (RBDocument *doc : toRevert) {
        // A revert that is still running will read the file itself.
        if (doc->isRevertingDocumentToSaved())
            continue;
        // A large note changed elsewhere is read first; the watch then takes it as it stands.
        const QString path = doc->fileURL();
        const platform::DiskStamp stamp = files.value(QFileInfo(path).fileName());
        if (readsInBackground(path, stamp) && !NoteFileText::isOffered(path, stamp)) {
            readInBackground(path, [this] { fileModifiedAtPath(QString()); });
            continue;
        }
        // Must come before the revert, which replaces the edited text with that of the file.
        if (doc->model() && doc->model()->isDirty())
            keepConflictingEdits(doc);
        doc->revertDocumentToSaved();
        doc->setModificationDate(files.value(QFileInfo(doc->fileURL()).fileName()).modificationDate());
        if (!doc->textWasRead())
            reportUnopenable(doc->fileURL(), unreadableTextReason(doc->fileURL(), doc->unreadableReason()), true);
        else
            reportedFailures_.remove(doc->fileURL());
    }
    // Tells one deleted note from a folder that has gone as a whole. In the second case notes with
    // unsaved edits stay open and are not written, since there is no folder to write them into.
    const bool folderThere = notes.exists();
    for (RBDocument *doc : toForget) {
        if (doc->model() && doc->model()->isDirty()) {
            // The file went away under unsaved edits: they are written back rather than lost,
            // into the folder once it is there again.
            if (folderThere)
                saveThisDocument(doc);
            continue;
        }
        // Nothing is unsaved, so the note is dropped without a save, which would bring the deleted
        // file back.
        doc->deleteNote();
    }
    // The names come out of a hash in no fixed order; sorting makes the opening order predictable.
    std::sort(toOpen.begin(), toOpen.end());
    openPaths(toOpen);
    if (folderThere)
        undecodableNotes(documentsFolderPath_);
}

// Writes the unsaved text of a note into a new file beside the original and opens that as a note
// of its own. fileModifiedAtPath() calls it just before it reverts the original to what is on
// disk.
void RBDocumentController::keepConflictingEdits(RBDocument *document)
{
    const std::optional<platform::AttributedString> text = document->currentText();
    const bool pictures = text && text->containsAttachments();
    const QString type = pictures ? RTFDDocumentType : RTFDocumentType;
    // Only the last extension is cut off: "a.b.rtf" becomes "a.b (conflict).rtf", and a further
    // conflict gets the next free name.
    const QString base = QFileInfo(document->fileURL()).completeBaseName();
    const QString wanted = documentsFolderPath_ + QLatin1Char('/') + base + QStringLiteral(" (conflict).")
                           + (pictures ? QStringLiteral("rtfd") : QStringLiteral("rtf"));
    const RBPath::FreePathResult reserved = RBPath::createAtFirstFreePath(wanted, RBPath::ItemKind::File);
    if (!reserved) {
        qWarning().noquote() << "cannot keep the unsaved edits of" << document->fileURL() << ":" << reserved.errorString;
        return;
    }
    platform::Error error;
    // The error is read right after the call, so the completion has to run before saveToURL()
    // returns.
    document->saveToURL(reserved.path, type, platform::SaveOperation::SaveTo, [&error](const platform::Error &e) { error = e; });
    if (error) {
        qWarning().noquote() << "cannot keep the unsaved edits of" << document->fileURL() << ":" << error.description;
        QFile::remove(reserved.path);
        return;
    }
    qWarning().noquote() << document->fileURL() << "changed elsewhere while it had unsaved edits; the edits are in" << reserved.path;
    openPaths({reserved.path});
    platform::NotificationCenter::defaultCenter().post(RBDocumentConflictNotification, document,
                                                       {{QStringLiteral("path"), document->fileURL()},
                                                        {QStringLiteral("conflictPath"), reserved.path}});
    const QString message = QStringLiteral("\"%1\" was changed elsewhere while it had unsaved changes. Both are kept: your changes are in \"%2\".")
                                .arg(QFileInfo(document->fileURL()).fileName(), QFileInfo(reserved.path).fileName());
    // Shown from the main queue, so the dialog does not hold up the revert and the rest of the
    // comparison.
    platform::MainQueue::async([message] { platform::Alert::runModal({QStringLiteral("Please Note"), message, {QStringLiteral("OK")}}); });
}

void RBDocumentController::findNotes(const QString &text)
{
    for (RBDocument *doc : noteDocuments()) {
        if (isTextType(doc->fileType()))
            doc->findNotes(text);
    }
}

// Works as a switch: if any attached note is collapsed, the collapsed ones expand; if none is, all
// are told to collapse. With three attached notes and one of them collapsed, only that one
// changes. Detached notes do not influence the choice.
void RBDocumentController::expandAll()
{
    const QList<RBDocument *> docs = noteDocuments();
    bool allExpanded = true;
    for (RBDocument *doc : docs) {
        if (doc->model() && !doc->model()->isExpanded() && !doc->model()->isDetached())
            allExpanded = false;
    }
    for (RBDocument *doc : docs) {
        if (!doc->model())
            continue;
        if (!allExpanded) {
            if (!doc->model()->isExpanded() && !doc->model()->isDetached())
                doc->expand();
        } else {
            doc->collapse();
        }
    }
}

// Asks each attached note for the state it already has, so unlike expandAll() it turns no
// collapsed note into an expanded one or the reverse.
void RBDocumentController::alignAll()
{
    for (RBDocument *doc : noteDocuments()) {
        if (!doc->model() || doc->model()->isDetached())
            continue;
        if (doc->model()->isExpanded())
            doc->expand();
        else
            doc->collapse();
    }
}

void RBDocumentController::applicationWillResignActive()
{
    // Applies only when the user has turned this setting on; detached notes stay as they are.
    if (!platform::UserDefaults::standard().boolForKey(QStringLiteral("RBCloseWhenInactive")))
        return;
    for (RBDocument *doc : noteDocuments()) {
        if (doc->model() && doc->model()->isExpanded() && !doc->model()->isDetached())
            doc->collapse();
    }
}

// Looks up the cloud container on a worker, then changes the folder on the main thread, where
// documents may be closed and alerts shown. Without a container nothing changes: the setting is
// not stored and the follow-up is not called.
void RBDocumentController::switchToCloudFolder(bool moveDocuments, std::function<void()> then)
{
    platform::runThenOnMain(
        platform::DispatchQueue::global(), [] { return platform::CloudContainer::ubiquityContainerPath(); },
        [this, moveDocuments, then = std::move(then)](const QString &container) {
            if (container.isEmpty())
                return;
            const QString folder = container + QStringLiteral("/Documents");
            QDir().mkpath(folder);
            moveDocumentsFolderPathTo(folder, moveDocuments);
            platform::UserDefaults::standard().setBool(QStringLiteral("RBDefaultUsesICloud"), true);
            if (then)
                then();
        },
        this);
}

// Uses the cloud folder without moving notes into it and without a follow-up.
void RBDocumentController::firstRunICloudLookup()
{
    switchToCloudFolder(false, {});
}

void RBDocumentController::moveToICloudFirstRun()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QString usesCloud = QStringLiteral("RBDefaultUsesICloud");
    // The stored setting doubles as the mark that the question has been answered, so any value
    // ends this here. An empty identity token means that no iCloud account is available.
    if (std::floor(platform::SystemVersion::foundationVersionNumber()) <= 999.9 || defaults.hasKey(usesCloud)
        || platform::CloudContainer::ubiquityIdentityToken().isEmpty())
        return;
    if (!notesFeatureEnabled) {
        defaults.setBool(usesCloud, true);
        return;
    }
    const int choice = platform::Alert::runModal({platform::localized(QStringLiteral("Use iCloud?")),
                                                  platform::localized(QStringLiteral("Use iCloud First Run")),
                                                  {platform::localized(QStringLiteral("Yes")), platform::localized(QStringLiteral("No"))}});
    // The refusal is stored too, so the question does not come back.
    if (choice != 0) {
        defaults.setBool(usesCloud, false);
        return;
    }
    // The consent is stored by switchToCloudFolder() once a container has been found; until then
    // the question can be asked again.
    switchToCloudFolder(true, [] { RBLinks::offerIOSVersion(); });
}
