/*
 * Runs a parsed query over folders on a worker thread and publishes the sorted matches. execute()
 * resolves the scopes, watches them and starts a search; the worker crawls, completes and sorts
 * its own list, then posts it to searchDone() on the query's thread, which swaps the snapshot and
 * signals. A change in a watched folder leads back to startSearch(), which lets one search run at
 * a time. The generation number and the cancel flag keep a stopped search from publishing, and the
 * mutex guards only the snapshot pointer.
 */
#include "platform/search/MetadataQuery.h"

#include "platform/folderevents/FolderEvents.h"
#include "platform/xattr/FileLabels.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Seconds from 1970 to 2001.
constexpr double referenceOffset = 978307200.0;

// Seconds since 2001, the same scale as secondsSinceReferenceDate(), so file dates and query dates
// compare as plain numbers. A time of 978307201 s and 500000000 ns gives 1.5.
double stamp(const struct statx_timestamp &t)
{
    return double(t.tv_sec) - referenceOffset + double(t.tv_nsec) / 1e9;
}

// The platform's type identifiers for the common MIME types; others keep their MIME name.
QString typeIdentifier(const QMimeType &mime)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("inode/directory"), QStringLiteral("public.folder")},
        {QStringLiteral("text/plain"), QStringLiteral("public.plain-text")},
        {QStringLiteral("text/rtf"), QStringLiteral("public.rtf")},
        {QStringLiteral("application/rtf"), QStringLiteral("public.rtf")},
        {QStringLiteral("text/html"), QStringLiteral("public.html")},
        {QStringLiteral("text/x-python"), QStringLiteral("public.python-script")},
        {QStringLiteral("text/x-python3"), QStringLiteral("public.python-script")},
        {QStringLiteral("application/pdf"), QStringLiteral("com.adobe.pdf")},
        {QStringLiteral("image/png"), QStringLiteral("public.png")},
        {QStringLiteral("image/jpeg"), QStringLiteral("public.jpeg")},
        {QStringLiteral("image/tiff"), QStringLiteral("public.tiff")},
        {QStringLiteral("application/xml"), QStringLiteral("public.xml")},
        {QStringLiteral("application/x-plist"), QStringLiteral("com.apple.property-list")},
    };
    return table.value(mime.name(), mime.name());
}

// Works from the file name and isFolder without reading the contents, so isFolder must be right
// beforehand; crawl() looks at folders and entries of unknown type before it comes here.
void describe(FileAttributes *f, const QMimeDatabase &db)
{
    const QMimeType mime = f->isFolder ? db.mimeTypeForName(QStringLiteral("inode/directory"))
                                       : db.mimeTypeForFile(f->path, QMimeDatabase::MatchExtension);
    f->contentType = typeIdentifier(mime);
    f->kind = mime.comment();
    // The tree runs from the most specific type to the most general. For text/x-python it is
    // public.python-script, text/x-python, the MIME ancestors, public.text, public.data,
    // public.content and public.item.
    QStringList tree{f->contentType};
    if (f->contentType != mime.name())
        tree << mime.name();
    for (const QString &parent : mime.allAncestors())
        tree << parent;
    const QString group = mime.name().section(QLatin1Char('/'), 0, 0);
    if (group == QLatin1String("image")) tree << QStringLiteral("public.image");
    else if (group == QLatin1String("audio")) tree << QStringLiteral("public.audio");
    else if (group == QLatin1String("video")) tree << QStringLiteral("public.movie");
    else if (group == QLatin1String("text") || mime.inherits(QStringLiteral("text/plain")))
        tree << QStringLiteral("public.text");
    if (f->isFolder) {
        tree << QStringLiteral("public.directory");
    } else {
        tree << QStringLiteral("public.data");
        // Types under application/ count as content only when they descend from plain text.
        if (group != QLatin1String("application") || mime.inherits(QStringLiteral("text/plain")))
            tree << QStringLiteral("public.content");
    }
    tree << QStringLiteral("public.item");
    tree.removeDuplicates();
    f->contentTypeTree = tree;
}

// Compares position by position, so a changed order counts as a change. This decides whether a
// repeated search emits updated().
bool sameResults(const MetadataQuery::Results &a, const MetadataQuery::Results &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].contentChangeDate != b[i].contentChangeDate)
            return false;
    return true;
}

} // namespace

std::unique_ptr<MetadataQuery> MetadataQuery::create(const QString &rawQuery, SortAttribute sort,
                                                     QString *error, const QueryExpression::Clock &clock)
{
    auto query = QueryExpression::parse(rawQuery, error, clock);
    if (!query)
        return nullptr;
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<MetadataQuery>(new MetadataQuery(std::move(query), sort));
}

// The snapshot starts as an empty list, not null, so resultCount() can be called before the first
// search.
MetadataQuery::MetadataQuery(std::shared_ptr<const QueryExpression> query, SortAttribute sort)
    : query_(std::move(query)), sort_(sort), results_(std::make_shared<const Results>())
{
}

MetadataQuery::~MetadataQuery()
{
    // The worker holds a pointer to this object, and destroying a joinable std::thread ends the
    // program, so the thread must be joined before the members go.
    stop();
}

// Takes effect at the next execute(); searches already under way use the resolved folders_.
void MetadataQuery::setSearchScopes(const QStringList &scopes)
{
    scopes_ = scopes;
}

QStringList MetadataQuery::resolveScopes(const QStringList &scopes)
{
    const QString home = QDir::homePath();
    QStringList folders;
    const QStringList wanted = scopes.isEmpty() ? QStringList{QStringLiteral("~")} : scopes;
    for (const QString &scope : wanted) {
        QString path;
        if (scope == QLatin1String("kMDQueryScopeHome") || scope == QLatin1String("kMDQueryScopeComputer")
            || scope == QLatin1String("kMDQueryScopeComputerIndexed")
            || scope == QLatin1String("kMDQueryScopeAllIndexed") || scope == QLatin1String("~"))
            path = home;
        else if (scope.startsWith(QLatin1String("~/")))
            path = home + scope.mid(1);
        else if (scope.startsWith(QLatin1Char('/')))
            path = scope;
        else if (scope.startsWith(QLatin1String("file://")))
            path = QUrl(scope).toLocalFile();
        else
            continue;   // the network scopes and names we do not know
        const QFileInfo info(path);
        if (!info.isDir())
            continue;   // a path of another machine
        // Cleaning makes "/data/" and "/data/." the same as "/data", so the duplicate test sees
        // them. Links are not resolved here; crawl() catches those by device and inode.
        const QString clean = QDir::cleanPath(info.absoluteFilePath());
        if (!folders.contains(clean))
            folders << clean;
    }
    return folders;
}

bool MetadataQuery::execute()
{
    // The old search must be gone first: stop() clears running_, which startSearch() checks, and
    // joins the worker that reads nothing but its own copies.
    stop();
    folders_ = resolveScopes(scopes_);
    running_ = true;
    finishedOnce_ = false;
    // Watching begins before the crawl, so a change made while the crawl is running can ask for
    // another search.
    watchScopes();
    startSearch();
    return true;
}

void MetadataQuery::stop()
{
    running_ = false;
    // Results already queued for this thread carry the old number, and searchDone() drops them.
    ++generation_;
    // The flag is raised before the join, so crawl() gives up at its next folder instead of making
    // this thread wait for the whole search.
    if (cancel_)
        cancel_->store(true);
    watches_.clear();
    joinWorker();
    searching_ = false;
    again_ = false;
}

// A thread that has finished its work is still joinable, and assigning to a joinable std::thread
// ends the program, so startSearch() comes here before it starts the next one.
void MetadataQuery::joinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

std::shared_ptr<const MetadataQuery::Results> MetadataQuery::results() const
{
    // The lock covers copying the pointer only; the list behind it never changes, so readers need
    // no lock afterwards.
    std::lock_guard lock(mutex_);
    return results_;
}

qsizetype MetadataQuery::resultCount() const
{
    return qsizetype(results()->size());
}

void MetadataQuery::startSearch()
{
    if (!running_)
        return;
    // However many changes arrive during a search, they set one flag, and searchDone() then starts
    // a single further search.
    if (searching_) {
        again_ = true;
        return;
    }
    joinWorker();
    searching_ = true;
    // Each search gets its own flag, shared with the worker's closure.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = generation_;
    // The worker gets copies of the settings, so setters may run on the query's thread meanwhile.
    // It uses the owner only as the target of the posted call.
    worker_ = std::thread([owner = this, generation, query = query_, folders = folders_, limits = limits_,
                           sort = sort_, cancel = cancel_] {
        bool capped = false;
        Results found = crawl(*query, folders, limits, cancel.get(), &capped);
        // Sorting by kind needs f.kind, which crawl() fills only when the query uses a type
        // attribute. Doing it here limits the work to the matches.
        if (sort == SortAttribute::Kind && !query->uses(QueryAttribute::Kind)) {
            const QMimeDatabase db;
            for (FileAttributes &f : found)
                describe(&f, db);
        }
        // Published items carry a label even when the query does not ask for one, with 0 where
        // none can be read.
        if (!query->uses(QueryAttribute::FSLabel))
            for (FileAttributes &f : found)
                f.label = FileLabels::labelNumber(f.path).value_or(0);
        MetadataQuery::sort(&found, sort);
        if (cancel->load())
            return;
        auto snapshot = std::make_shared<const Results>(std::move(found));
        // The query outlives this thread (its destructor joins it); the call runs later on the
        // query's thread, and is dropped if the query is gone by then.
        QMetaObject::invokeMethod(owner, [owner, generation, snapshot, capped] {
            owner->searchDone(generation, snapshot, capped);
        }, Qt::QueuedConnection);
    });
}

void MetadataQuery::searchDone(quint64 generation, std::shared_ptr<const Results> results, bool capped)
{
    // Drops a result that was queued before stop() or a new execute().
    if (generation != generation_ || !running_)
        return;
    searching_ = false;
    capped_ = capped;
    bool changed = true;
    {
        std::lock_guard lock(mutex_);
        // The comparison must come before the move, while both lists are at hand. The first search
        // counts as changed whatever it found.
        changed = !finishedOnce_ || !sameResults(*results_, *results);
        results_ = std::move(results);
    }
    const bool first = !finishedOnce_;
    finishedOnce_ = true;
    // A slot connected to the signals may delete this query, so the pointer is tested before any
    // member is touched again.
    const QPointer<MetadataQuery> alive(this);
    if (first)
        Q_EMIT finished();
    else if (changed)
        Q_EMIT updated();
    // A slot may also have called stop() or execute(); then the generation differs, and the new
    // run looks after itself.
    if (alive && running_ && again_ && generation == generation_) {
        again_ = false;
        startSearch();
    }
}

void MetadataQuery::watchScopes()
{
    for (const QString &folder : folders_) {
        auto watch = std::make_unique<FolderEvents>(folder, latency_);
        Error error;
        if (!watch->start(&error)) {
            // A folder that cannot be watched is still searched; its changes just start no new
            // search.
            qWarning().noquote() << "the saved search cannot watch" << folder << "-" << error.description;
            continue;
        }
        connect(watch.get(), &FolderEvents::eventsArrived, this, [this] { scopesChanged(); });
        watches_.push_back(std::move(watch));
    }
}

void MetadataQuery::scopesChanged()
{
    // Which folder changed does not matter, since each search crawls all scopes again.
    startSearch();
}

MetadataQuery::Results MetadataQuery::crawl(const QueryExpression &query, const QStringList &folders,
                                            const Limits &limits, const std::atomic<bool> *cancel,
                                            bool *capped)
{
    Results found;
    const bool wantType = query.uses(QueryAttribute::ContentType) || query.uses(QueryAttribute::ContentTypeTree)
        || query.uses(QueryAttribute::Kind);
    const bool wantLabel = query.uses(QueryAttribute::FSLabel);
    const bool wantStat = query.uses(QueryAttribute::FSSize) || query.uses(QueryAttribute::ContentChangeDate)
        || query.uses(QueryAttribute::CreationDate) || query.uses(QueryAttribute::LastUsedDate);
    const QMimeDatabase db;
    // Two sets are needed because a scope may lie inside another. With /a and /a/b, both are
    // marked as searched at the start, so b is read once, yet it can still be reported as an item
    // of /a.
    std::set<std::pair<quint64, quint64>> searched;   // searched or about to be
    std::set<std::pair<quint64, quint64>> reported;   // looked at as items
    int entries = 0;
    if (capped)
        *capped = false;

    struct Frame {
        QByteArray path;
        int depth;
    };
    std::vector<Frame> stack;
    for (const QString &folder : folders) {
        struct statx st {};
        const QByteArray path = QFile::encodeName(folder);
        // A scope named through a link is searched; links below it are not followed.
        if (statx(AT_FDCWD, path.constData(), 0, STATX_TYPE | STATX_INO, &st) != 0
            || !S_ISDIR(st.stx_mode))
            continue;
        if (!searched.insert({makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino}).second)
            continue;
        stack.push_back({path, 0});
    }

    while (!stack.empty()) {
        // The empty list is not mistaken for a result, since the worker tests the flag again
        // before posting.
        if (cancel && cancel->load())
            return {};
        // Taking the last frame makes the crawl depth-first, and the explicit stack keeps deep
        // trees off the call stack.
        const Frame frame = std::move(stack.back());
        stack.pop_back();
        DIR *dir = opendir(frame.path.constData());
        if (!dir)
            continue;
        while (const dirent *entry = readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.')
                continue;   // ".", "..", and hidden items, which a saved search does not show
            // Visible entries count whether they match or not. With a limit of 3, the fourth one
            // ends the whole search, and the matches so far are returned.
            if (++entries > limits.maxEntries) {
                if (capped)
                    *capped = true;
                closedir(dir);
                return found;
            }
            // Paths are joined as raw bytes, so statx gets the exact name even when it does not
            // decode to text.
            const QByteArray path = frame.path + '/' + name;
            FileAttributes f;
            f.path = QFile::decodeName(path);
            f.name = QFile::decodeName(name);
            f.displayName = f.name;
            // Most searches go by name: a file is looked at closely only when the query needs
            // it, when it matched, or to know a folder (symbolic links are never followed).
            struct statx st {};
            bool known = false;
            auto look = [&] {
                known = statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW,
                              STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
                if (known) {
                    f.isFolder = S_ISDIR(st.stx_mode);
                    f.size = qint64(st.stx_size);
                    f.contentChangeDate = stamp(st.stx_mtime);
                    f.lastUsedDate = stamp(st.stx_atime);
                    // Not every file system records a birth time; without one the creation date
                    // stays unset.
                    if (st.stx_mask & STATX_BTIME)
                        f.creationDate = stamp(st.stx_btime);
                }
                return known;
            };
            // Folders need their inode to be entered once, and some file systems report no entry
            // type. An item that vanished since readdir fails here and is skipped.
            if ((wantStat || entry->d_type == DT_UNKNOWN || entry->d_type == DT_DIR) && !look())
                continue;
            if (wantType)
                describe(&f, db);
            if (wantLabel)
                f.label = FileLabels::labelNumber(f.path).value_or(0);
            const bool match = query.matches(f);
            if (match && !known && !look())
                continue;
            // What is still unknown here is neither a match nor a folder, so nothing is left to do
            // with it.
            if (!known)
                continue;
            const std::pair<quint64, quint64> id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
            if (!reported.insert(id).second)
                continue;   // a second name of something already seen
            // Kept aside because f may be moved from on the next line.
            const bool isFolder = f.isFolder;
            if (match)
                found.push_back(std::move(f));
            if (isFolder && searched.insert(id).second) {
                // Scopes have depth 0. With maxDepth 2, a scope and its direct folders are read;
                // folders below those are still listed as items but not entered, and the search
                // counts as capped.
                if (frame.depth + 1 < limits.maxDepth)
                    stack.push_back({path, frame.depth + 1});
                else if (capped)
                    *capped = true;
            }
        }
        closedir(dir);
    }
    return found;
}

void MetadataQuery::sort(Results *results, SortAttribute sort)
{
    auto byName = [](const FileAttributes &a, const FileAttributes &b) {
        const int c = a.displayName.compare(b.displayName, Qt::CaseInsensitive);
        // The path settles equal names, so the order does not depend on the order of the crawl and
        // sameResults() can compare two searches by position.
        return c != 0 ? c < 0 : a.path < b.path;
    };
    auto byDate = [&](const std::optional<double> &x, const std::optional<double> &y,
                      const FileAttributes &a, const FileAttributes &b) {
        if (x != y)
            return x < y;   // a missing date first
        return byName(a, b);
    };
    std::stable_sort(results->begin(), results->end(), [&](const FileAttributes &a, const FileAttributes &b) {
        switch (sort) {
        case SortAttribute::Kind: {
            const int c = a.kind.compare(b.kind, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : byName(a, b);
        }
        case SortAttribute::ContentChangeDate: return byDate(a.contentChangeDate, b.contentChangeDate, a, b);
        case SortAttribute::CreationDate: return byDate(a.creationDate, b.creationDate, a, b);
        case SortAttribute::DisplayName: break;
        }
        return byName(a, b);
    });
}

} // namespace platform
