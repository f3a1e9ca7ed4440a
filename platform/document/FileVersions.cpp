/*
 * Keeps a history of complete copies of a note in a store outside the note's folder. Each note has
 * a key folder named by a hash of its path; each version in it is a folder with info.json and the
 * copy under copy/<name>. addVersionOfItemAtPath reads the note, prunes by age, compares with the
 * newest version, builds a new one under a hidden name and renames it into place, then prunes by
 * count and size. Listing and removal rely on the same layout, and names starting with a dot count
 * as unfinished.
 */
#include "platform/document/FileVersions.h"

#include "platform/document/CanonicalPath_p.h"
#include "platform/document/FileWrapper.h"
#include "platform/document/PosixFile_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

using detail::UniqueFd;

namespace {

const QString ItemFileName = QStringLiteral("item.json");
const QString InfoFileName = QStringLiteral("info.json");
const QString CopyFolderName = QStringLiteral("copy");
// A longer info.json is cut here, no longer parses, and so its version is skipped.
constexpr qint64 MaxInfoBytes = 64 * 1024;
// 2 GiB, the read limit when no total size is set and for every restore. The first factor is
// qint64 because the product does not fit an int.
constexpr qint64 UncappedReadBytes = qint64(2) * 1024 * 1024 * 1024;

struct StoredVersion {
    FileVersion version;
    QString folder;         // the version's folder in the store
    qint64 sequence = 0;    // order of adding within the note's history
};

void setError(Error *error, const Error &value)
{
    if (error)
        *error = value;
}

Error storeError(const QString &description)
{
    return Error::make(CocoaErrorDomain, FileWriteUnknownError, description);
}

// The slash is added so that "/notes2" does not count as inside "/notes"; the root already ends in
// one.
bool isInside(const QString &inner, const QString &outer)
{
    if (inner == outer)
        return true;
    return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

// A note reached through a linked folder is the same note; a link named like the note is not
// resolved, since the note's name is part of its identity.
QString identityOf(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // If /home/u/link points to /data/notes, then /home/u/link/a.rtf becomes /data/notes/a.rtf.
    // The outer cleanPath removes the double slash for a note directly in the root.
    return QDir::cleanPath(detail::canonicalPath(info.path()) + QLatin1Char('/') + info.fileName());
}

// 32 hex digits are the first 128 bits of the hash. The key depends on the path alone, so a
// renamed or moved note starts a new history.
QString keyOf(const QString &identity)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Flushing a folder makes the creations and renames in it last through a power loss. Failures are
// ignored, as the entries themselves are already in place.
void syncFolder(const QString &path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isValid())
        ::fsync(fd.get());
}

// Creates path (mode 0700: versions are as private as the notes) and any missing parents.
bool ensurePrivateFolder(const QString &path, Error *error)
{
    // An existing folder is taken as it is; its mode is not changed.
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    // Only the last folder gets mode 0700, which is why the caller makes the store and the key
    // folder in two calls. EEXIST is accepted because another process may have made the folder
    // since the check above.
    if (!QDir().mkpath(parent) || (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)) {
        setError(error, detail::writeError(errno, path));
        return false;
    }
    // EEXIST also comes up when a plain file has the name, so the kind is checked again.
    if (!QFileInfo(path).isDir()) {
        setError(error, storeError(QStringLiteral("\"%1\" is not a folder").arg(path)));
        return false;
    }
    syncFolder(parent);
    return true;
}

// Hidden entries are versions (or removals) that never finished.
void removeLeftovers(const QString &keyFolder)
{
    const QDir dir(keyFolder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        // A link to a folder is removed as a link; recursing would empty the folder it points to.
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed)
            qWarning("Could not remove the unfinished version %s", qPrintable(path));
    }
}

QList<StoredVersion> listVersions(const QString &keyFolder)
{
    QList<StoredVersion> out;
    const QDir dir(keyFolder);
    // Without QDir::Hidden the listing leaves out names starting with a dot, which keeps
    // half-built and half-removed versions out of the history.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString folder = dir.filePath(name);
        QFile file(folder + QLatin1Char('/') + InfoFileName);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Damaged JSON yields an empty object, so the checks below skip the version instead of
        // failing the whole listing.
        const QJsonObject info = QJsonDocument::fromJson(file.read(MaxInfoBytes)).object();
        const QString original = info.value(QLatin1String("name")).toString();
        const QDateTime date =
            QDateTime::fromString(info.value(QLatin1String("date")).toString(), Qt::ISODateWithMs).toUTC();
        // The name becomes the last component of a path, so it has to be one plain component;
        // "..", for one, would lead out of the copy folder.
        if (original.isEmpty() || original == QLatin1String(".") || original == QLatin1String("..")
            || original.contains(QLatin1Char('/')) || !date.isValid())
            continue;
        const QString copy = folder + QLatin1Char('/') + CopyFolderName + QLatin1Char('/') + original;
        struct stat st {};
        // lstat does not follow links, so a link standing in for the copy is not listed.
        if (::lstat(QFile::encodeName(copy).constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        StoredVersion v;
        v.version.path = copy;
        v.version.originalName = original;
        v.version.date = date;
        v.version.size = info.value(QLatin1String("size")).toInteger();
        v.folder = folder;
        v.sequence = info.value(QLatin1String("sequence")).toInteger();
        out.append(v);
    }
    std::sort(out.begin(), out.end(), [](const StoredVersion &a, const StoredVersion &b) {
        // The sequence goes before the date so that a clock set back does not reorder the history.
        // The date only breaks ties, such as between entries without a sequence, which read as 0.
        if (a.sequence != b.sequence)
            return a.sequence > b.sequence;
        return a.version.date > b.version.date;
    });
    return out;
}

// Takes the version out of the listing in one rename, then deletes it.
bool removeVersionFolder(const QString &keyFolder, const QString &folder, Error *error)
{
    QByteArray hidden = QFile::encodeName(keyFolder + QStringLiteral("/.removed-XXXXXX"));
    // mkdtemp reserves an unused name by making an empty folder, and rename may replace an empty
    // folder. If the program stops after this, the hidden remains are cleared by removeLeftovers
    // at the next addition.
    if (!::mkdtemp(hidden.data()) || ::rename(QFile::encodeName(folder).constData(), hidden.constData()) != 0) {
        // Saved first, since rmdir can change errno.
        const int err = errno;
        ::rmdir(hidden.constData());
        setError(error, detail::writeError(err, folder));
        return false;
    }
    syncFolder(keyFolder);
    // The version has already left the listing, so a failed deletion only warns and the removal
    // still counts as done.
    if (!QDir(QFile::decodeName(hidden)).removeRecursively())
        qWarning("Could not delete the removed version %s", hidden.constData());
    return true;
}

bool sameItem(const FileWrapper &a, const FileWrapper &b)
{
    if (a.kind() != b.kind())
        return false;
    if (a.isRegularFile())
        return a.regularFileContents() == b.regularFileContents();
    const QMap<QString, FileWrapper> ca = a.fileWrappers();
    const QMap<QString, FileWrapper> cb = b.fileWrappers();
    if (ca.size() != cb.size())
        return false;
    // QMap iterates in key order, so equal folders match up pair by pair; the size check above
    // keeps jt from running past its end.
    for (auto it = ca.cbegin(), jt = cb.cbegin(); it != ca.cend(); ++it, ++jt)
        if (it.key() != jt.key() || !sameItem(it.value(), jt.value()))
            return false;
    return true;
}

// Counts the contents in full, including files that end up hard-linked and take no new space.
qint64 byteCount(const FileWrapper &item)
{
    if (item.isRegularFile())
        return item.regularFileContents().size();
    qint64 total = 0;
    const QMap<QString, FileWrapper> children = item.fileWrappers();
    for (const FileWrapper &child : children)
        total += byteCount(child);
    return total;
}

// Writes item under name in dirFd. A file with the same bytes at the same place in the previous
// version is hard-linked to it instead, so the unchanged pictures of a package cost no space.
bool writeItemAt(int dirFd, const QByteArray &name, const FileWrapper &item, int previousDirFd,
                 const FileWrapper *previous, const QString &displayPath, Error *error)
{
    if (item.isRegularFile()) {
        // When linking fails, for example on a file system without hard links, control falls
        // through and the file is written in full. Linked versions share one inode, so a stored
        // file must never be edited in place: the change would show in every version that shares
        // it.
        if (previousDirFd >= 0 && previous && previous->isRegularFile()
            && previous->regularFileContents() == item.regularFileContents()
            && ::linkat(previousDirFd, name.constData(), dirFd, name.constData(), 0) == 0)
            return true;
        UniqueFd fd(::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const QByteArray contents = item.regularFileContents();
        // The chain stops at the first step that fails, so errno belongs to that step.
        if (!fd.isValid() || !detail::writeAll(fd.get(), contents.constData(), contents.size()) || ::fsync(fd.get()) != 0) {
            setError(error, detail::writeError(errno, displayPath));
            return false;
        }
        return true;
    }
    if (::mkdirat(dirFd, name.constData(), 0700) != 0) {
        setError(error, detail::writeError(errno, displayPath));
        return false;
    }
    UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid()) {
        setError(error, detail::writeError(errno, displayPath));
        return false;
    }
    // If the earlier version has no folder here or it cannot be opened, this stays invalid and
    // everything below is written without links.
    UniqueFd previousFd;
    QMap<QString, FileWrapper> previousChildren;
    if (previousDirFd >= 0 && previous && previous->isDirectory()) {
        previousFd.reset(::openat(previousDirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        previousChildren = previous->fileWrappers();
    }
    const QMap<QString, FileWrapper> children = item.fileWrappers();
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        // A child new in this version is not found and gets a null previous, so it is written in
        // full.
        const auto found = previousChildren.constFind(it.key());
        const FileWrapper *previousChild = found == previousChildren.cend() ? nullptr : &found.value();
        if (!writeItemAt(fd.get(), QFile::encodeName(it.key()), it.value(), previousFd.get(), previousChild,
                         displayPath + QLatin1Char('/') + it.key(), error))
            return false;
    }
    // Some file systems cannot flush a folder and answer EINVAL, which is not counted as a
    // failure. The children were flushed before their folder.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        setError(error, detail::writeError(errno, displayPath));
        return false;
    }
    return true;
}

bool writeNewFileAt(int dirFd, const QString &name, const QByteArray &contents, const QString &displayPath, Error *error)
{
    // O_EXCL makes an existing file an error. After a failure a partial file may remain; the
    // caller deletes the whole temporary folder.
    UniqueFd fd(::openat(dirFd, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isValid() || !detail::writeAll(fd.get(), contents.constData(), contents.size()) || ::fsync(fd.get()) != 0) {
        setError(error, detail::writeError(errno, displayPath));
        return false;
    }
    return true;
}

using FileId = std::pair<quint64, quint64>;   // device, inode

// The files of a stored copy with their sizes; hard links between versions share an id.
QList<std::pair<FileId, qint64>> filesOf(const QString &copy)
{
    QList<std::pair<FileId, qint64>> out;
    auto add = [&out](const QString &path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            out.append({FileId(quint64(st.st_dev), quint64(st.st_ino)), qint64(st.st_size)});
    };
    // Covers a note that is a single file; for a package this adds nothing, and the iterator below
    // finds the files inside.
    add(copy);
    QDirIterator it(copy, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        add(it.next());
    return out;
}

// Keeps the newest maximumCount versions, then drops the oldest until the files of the rest,
// each counted once however many versions share it, fit maximumTotalBytes. The newest version
// always stays.
void pruneByCountAndSize(const QString &keyFolder, QList<StoredVersion> &versions, const FileVersions::Settings &settings)
{
    // Expects versions to be sorted newest first. The entry leaves the list even when its folder
    // could not be removed; otherwise the loops below would retry it without end.
    auto dropOldest = [&] {
        Error error;
        if (!removeVersionFolder(keyFolder, versions.last().folder, &error))
            qWarning("Could not prune a version: %s", qPrintable(error.description));
        versions.removeLast();
    };
    // A count of zero or less means no limit, as does a total of zero or less further down.
    if (settings.maximumCount > 0)
        while (versions.size() > settings.maximumCount)
            dropOldest();
    if (settings.maximumTotalBytes <= 0)
        return;
    struct Usage {
        qint64 size = 0;
        int versions = 0;
    };
    QHash<FileId, Usage> usage;
    QList<QList<std::pair<FileId, qint64>>> filesPerVersion;
    qint64 total = 0;
    for (const StoredVersion &v : std::as_const(versions)) {
        filesPerVersion.append(filesOf(v.version.path));
        for (const auto &[id, size] : std::as_const(filesPerVersion.last())) {
            Usage &u = usage[id];
            // Only the first version to use a file adds its size. If the newer version has x (10
            // bytes) and y (5) and the older one the same x and z (7), the total is 22, not 32.
            if (u.versions++ == 0) {
                u.size = size;
                total += size;
            }
        }
    }
    // Stopping at one version keeps the newest even when it alone exceeds the limit.
    while (total > settings.maximumTotalBytes && versions.size() > 1) {
        for (const auto &[id, size] : std::as_const(filesPerVersion.last())) {
            Usage &u = usage[id];
            // A file's bytes are freed only with its last user. In the example above, with a limit
            // of 20, dropping the older version takes x from two users to one and z to none, so
            // the total falls from 22 to 15 and the loop ends.
            if (--u.versions == 0)
                total -= u.size;
        }
        // Both lists lose their last entry together, so that index i means the same version in
        // each.
        filesPerVersion.removeLast();
        dropOldest();
    }
}

} // namespace

FileVersions::FileVersions() : FileVersions(Settings{}) {}

FileVersions::FileVersions(Settings settings) : settings_(std::move(settings))
{
    // An empty list means the default places, not that versions are turned off.
    if (settings_.storeFolders.isEmpty())
        settings_.storeFolders = defaultStoreFolders();
}

QStringList FileVersions::defaultStoreFolders()
{
    const QString name = QStringLiteral("/skerrit-versions");
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    // An unset or relative XDG_STATE_HOME falls back to ~/.local/state.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    QStringList out;
    // The order is the order of preference: storeFolderForItemAtPath takes the first that fits.
    for (const QString &base : {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), state,
                                QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)})
        if (!base.isEmpty())
            out << base + name;
    return out;
}

QDateTime FileVersions::now() const
{
    // A clock from the settings replaces the system time; either way the result is UTC, as the "Z"
    // in the folder names says.
    return (settings_.clock ? settings_.clock() : QDateTime::currentDateTimeUtc()).toUTC();
}

// Adding and listing both find the key folder here, so reordering storeFolders can send a note to
// another store and leave its earlier versions unlisted.
QString FileVersions::storeFolderForItemAtPath(const QString &path) const
{
    const QString identity = identityOf(path);
    const QString folder = QFileInfo(identity).path();
    for (const QString &candidate : settings_.storeFolders) {
        if (candidate.isEmpty())
            continue;
        const QString store = detail::canonicalPath(candidate);
        // Neither folder may contain the other. For a note directly in ~/.local/share the data
        // store lies inside the note's folder and is passed over for the one in ~/.local/state.
        // For a note directly in the home folder every store below home is ruled out, and the
        // result may be empty.
        if (!isInside(store, folder) && !isInside(folder, store))
            return store + QLatin1Char('/') + keyOf(identity);
    }
    return {};
}

std::optional<FileVersion> FileVersions::addVersionOfItemAtPath(const QString &path, Error *error)
{
    // A note is read under the same limit that its whole history has to fit.
    const qint64 readLimit = settings_.maximumTotalBytes > 0 ? settings_.maximumTotalBytes : UncappedReadBytes;
    Error readError;
    // Read before the store is touched, so a note that cannot be read leaves the store unchanged.
    const std::optional<FileWrapper> item = FileWrapper::readFromPath(path, &readError, readLimit);
    if (!item) {
        setError(error, readError);
        return std::nullopt;
    }
    const QString keyFolder = storeFolderForItemAtPath(path);
    if (keyFolder.isEmpty()) {
        setError(error, storeError(QStringLiteral("No place for versions of \"%1\" outside its folder").arg(path)));
        return std::nullopt;
    }
    const QString identity = identityOf(path);
    const QString name = QFileInfo(identity).fileName();
    if (!ensurePrivateFolder(QFileInfo(keyFolder).path(), error) || !ensurePrivateFolder(keyFolder, error))
        return std::nullopt;
    const QString itemFile = keyFolder + QLatin1Char('/') + ItemFileName;
    // Written once per note: the key is a hash, so this record is what tells which note the folder
    // belongs to.
    if (!QFileInfo::exists(itemFile)) {
        const QJsonObject record{{QStringLiteral("path"), identity}};
        if (!FileWrapper::regularFile(QJsonDocument(record).toJson()).writeToPath(itemFile, error))
            return std::nullopt;
    }
    removeLeftovers(keyFolder);

    const QDateTime date = now();
    QList<StoredVersion> versions = listVersions(keyFolder);
    if (settings_.maximumAgeDays > 0) {
        // With 30 days, a version exactly 30 days old stays and anything older goes. Unlike the
        // pruning by count and size, this may remove the newest version as well.
        const QDateTime cutoff = date.addDays(-settings_.maximumAgeDays);
        // Runs from the end so that removeAt does not shift entries still to be visited.
        for (qsizetype i = versions.size() - 1; i >= 0; --i) {
            if (versions[i].version.date >= cutoff)
                continue;
            Error pruneError;
            if (!removeVersionFolder(keyFolder, versions[i].folder, &pruneError))
                qWarning("Could not prune a version: %s", qPrintable(pruneError.description));
            versions.removeAt(i);
        }
    }

    std::optional<FileWrapper> previous;
    if (!versions.isEmpty()) {
        previous = FileWrapper::readFromPath(versions.first().version.path, nullptr, readLimit);
        // An unchanged note gets no new version; the newest one is returned with its earlier date.
        // Pruning still runs, because the limits may have been lowered since, and it leaves at
        // least that one version.
        if (previous && sameItem(*previous, *item)) {
            pruneByCountAndSize(keyFolder, versions, settings_);
            return versions.first().version;
        }
    }

    // Build the version complete under a hidden name, then rename it into place.
    QByteArray temporary = QFile::encodeName(keyFolder + QStringLiteral("/.new-XXXXXX"));
    // mkdtemp writes the chosen name over the X characters in temporary and makes the folder with
    // mode 0700.
    if (!::mkdtemp(temporary.data())) {
        setError(error, detail::writeError(errno, keyFolder));
        return std::nullopt;
    }
    const QString temporaryPath = QFile::decodeName(temporary);
    // The error has to be set before this is called, because the clean-up can change errno.
    auto fail = [&]() -> std::optional<FileVersion> {
        QDir(temporaryPath).removeRecursively();
        return std::nullopt;
    };
    StoredVersion added;
    added.version.originalName = name;
    added.version.date = date;
    added.version.size = byteCount(*item);
    // One above the highest left, not the number of versions: if 4 and 5 remain after pruning, the
    // new one is 6. An empty history starts at 1.
    for (const StoredVersion &v : std::as_const(versions))
        added.sequence = std::max(added.sequence, v.sequence);
    ++added.sequence;
    {
        UniqueFd folderFd(::open(temporary.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folderFd.isValid() || ::mkdirat(folderFd.get(), QFile::encodeName(CopyFolderName).constData(), 0700) != 0) {
            setError(error, detail::writeError(errno, temporaryPath));
            return fail();
        }
        UniqueFd copyFd(::openat(folderFd.get(), QFile::encodeName(CopyFolderName).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // If the earlier copy folder cannot be opened this stays invalid, and the new version is
        // written without links.
        UniqueFd previousFd;
        if (previous)
            previousFd.reset(::open(QFile::encodeName(versions.first().folder + QLatin1Char('/') + CopyFolderName).constData(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!copyFd.isValid()) {
            setError(error, detail::writeError(errno, temporaryPath));
            return fail();
        }
        if (!writeItemAt(copyFd.get(), QFile::encodeName(name), *item, previousFd.get(),
                         previous ? &*previous : nullptr, path, error))
            return fail();
        if (::fsync(copyFd.get()) != 0 && errno != EINVAL) {
            setError(error, detail::writeError(errno, temporaryPath));
            return fail();
        }
        const QJsonObject info{{QStringLiteral("date"), date.toString(Qt::ISODateWithMs)},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("size"), added.version.size},
                               {QStringLiteral("sequence"), added.sequence}};
        if (!writeNewFileAt(folderFd.get(), InfoFileName, QJsonDocument(info).toJson(), temporaryPath, error))
            return fail();
        // Copy, info file and version folder are flushed before the rename, so a failed write ends
        // in fail() and never gets a visible name.
        if (::fsync(folderFd.get()) != 0 && errno != EINVAL) {
            setError(error, detail::writeError(errno, temporaryPath));
            return fail();
        }
    }

    // Version folders are never empty, so a plain rename cannot replace one.
    const QString base = keyFolder + QLatin1Char('/') + date.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    // Two versions made in the same millisecond share a base name: the second becomes base-2, the
    // third base-3. Only a name already in use leads to another try, and after 1000 the loop gives
    // up. The names do not decide the order; the sequence does.
    for (int n = 1;; ++n) {
        added.folder = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::rename(temporary.constData(), QFile::encodeName(added.folder).constData()) == 0)
            break;
        if ((errno != EEXIST && errno != ENOTEMPTY) || n >= 1000) {
            setError(error, detail::writeError(errno, added.folder));
            return fail();
        }
    }
    // Makes the rename itself last, as only the folder's contents were flushed so far.
    syncFolder(keyFolder);
    added.version.path = added.folder + QLatin1Char('/') + CopyFolderName + QLatin1Char('/') + name;

    // The new version has the highest sequence, so putting it first keeps the order pruning relies
    // on; even a limit of one version keeps it.
    versions.prepend(added);
    pruneByCountAndSize(keyFolder, versions, settings_);
    return added.version;
}

QList<FileVersion> FileVersions::versionsOfItemAtPath(const QString &path) const
{
    const QString keyFolder = storeFolderForItemAtPath(path);
    QList<FileVersion> out;
    // A note for which no store fits has no versions, which is not reported as an error.
    if (keyFolder.isEmpty())
        return out;
    const QList<StoredVersion> versions = listVersions(keyFolder);
    for (const StoredVersion &v : versions)
        out.append(v.version);
    return out;
}

bool FileVersions::restoreVersion(const FileVersion &version, const QString &toPath, Error *error) const
{
    if (version.isNull()) {
        setError(error, Error::make(CocoaErrorDomain, FileNoSuchFileError, QStringLiteral("No version to restore")));
        return false;
    }
    // The fixed limit is used instead of the configured total, so a version stored under a larger
    // total can be restored after that is lowered. Nothing is added to the history here: a caller
    // who wants to keep what stands at toPath must add it first.
    const std::optional<FileWrapper> copy = FileWrapper::readFromPath(version.path, error, UncappedReadBytes);
    return copy && copy->writeToPath(toPath, error);
}

bool FileVersions::removeVersion(const FileVersion &version, Error *error)
{
    const Error noSuchVersion = Error::make(CocoaErrorDomain, FileNoSuchFileError,
                                            QStringLiteral("\"%1\" is no version of this store").arg(version.path));
    if (version.isNull()) {
        setError(error, noSuchVersion);
        return false;
    }
    // <store>/<key>/<version>/copy/<name>: only a version listed under one of our stores goes.
    const QString copy = detail::canonicalPath(version.path);
    // Two steps up from the copy lead to the version folder. A path to a picture inside a package
    // starts one level too deep, ends up with the key folder as its store and is refused.
    const QString folder = QFileInfo(QFileInfo(copy).path()).path();
    const QString keyFolder = QFileInfo(folder).path();
    const QString store = QFileInfo(keyFolder).path();
    const bool ours = std::any_of(settings_.storeFolders.cbegin(), settings_.storeFolders.cend(),
                                  [&](const QString &candidate) {
                                      // Both sides are canonical, so a store reached through a
                                      // link still matches.
                                      return !candidate.isEmpty() && detail::canonicalPath(candidate) == store;
                                  });
    // Other folders are not even listed; the empty list leads to the same error as an unknown
    // version.
    const QList<StoredVersion> versions = ours ? listVersions(keyFolder) : QList<StoredVersion>();
    // listVersions builds its paths from the canonical key folder, so comparing the strings is
    // enough.
    const bool listed = std::any_of(versions.cbegin(), versions.cend(),
                                    [&](const StoredVersion &v) { return v.version.path == copy; });
    if (!listed) {
        setError(error, noSuchVersion);
        return false;
    }
    // The key folder and its item.json stay even when this was the last version.
    return removeVersionFolder(keyFolder, folder, error);
}

} // namespace platform
