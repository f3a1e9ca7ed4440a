/*
 * Turns a path into a signed binary property list and turns such data back into a path once the
 * signature holds. create stats the item, loads or makes the key, signs the fields through
 * signedMessage and writes them out. resolve runs the other way: it parses under tight limits,
 * checks types, rebuilds the same message, compares signatures and only then looks at the file
 * system. Both share one key file per user, so the two sides must build the signed message
 * identically.
 */
#include "platform/bookmarks/Bookmark.h"

#include "platform/foundation/PlistValue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QVariantMap>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Bookmark data arrive inside note files, which may come from a sync folder or another machine.
// A bookmark names a path, so an unsigned one would let any such file point a note at any
// folder. Ours are signed with a random key that never leaves this user's config folder; data
// made elsewhere, or altered, does not verify and does not resolve.

namespace platform {

namespace {

// The version is stored and also signed. resolve accepts this value alone, so changing it makes
// all existing bookmarks fail to resolve.
constexpr qint64 bookmarkVersion = 1;
// Must stay a multiple of 4, because createKey fills the key in 32-bit words.
constexpr qsizetype keySize = 32;

// These names are part of the stored format; renaming one makes earlier bookmarks unreadable.
const QString keyVersion = QStringLiteral("version");
const QString keyPath = QStringLiteral("path");
const QString keyDevice = QStringLiteral("device");
const QString keyInode = QStringLiteral("inode");
const QString keyFolder = QStringLiteral("folder");
const QString keySignature = QStringLiteral("signature");

Error corrupt(const QString &why)
{
    return Error::make(CocoaErrorDomain, FileReadCorruptFileError, why);
}

// If this file is lost, the next create makes a different random key, and bookmarks signed with
// the old one no longer verify.
QString keyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Skerrit/bookmark.key");
}

// Sets missing only when no file exists, the one failure after which loadKey may create a key. A
// symbolic link, a damaged file or a permission error leaves it false, so an existing entry is not
// replaced.
std::optional<QByteArray> readKey(const QByteArray &path, bool *missing, Error *error)
{
    *missing = false;
    // O_NONBLOCK: a FIFO in its place must not wait for a writer (it is refused below).
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *missing = errno == ENOENT;
        if (error)
            *error = corrupt(QStringLiteral("The bookmark key cannot be read: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    // One byte larger than a key, so that a file that is too long shows up: a 40-byte file gives
    // got = 33, which differs from 32 and is refused.
    QByteArray key(keySize + 1, '\0');
    struct stat st {};
    qsizetype got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A read may return fewer bytes than asked for or be interrupted by a signal, so it
        // repeats until the buffer is full, the file ends or an error occurs.
        while (got < key.size()) {
            ssize_t n = ::read(fd, key.data() + got, size_t(key.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
    }
    ::close(fd);
    if (got != keySize) {
        if (error)
            *error = corrupt(QStringLiteral("The bookmark key file is damaged"));
        return std::nullopt;
    }
    key.truncate(keySize);
    return key;
}

// Publishes a complete new key: written to a private temporary file first, then linked into
// place, which fails when another process got there first (its key is then the one used).
bool createKey(const QString &path)
{
    // Parent folders get default permissions, but the last one is made with mode 0700 so that only
    // this user can enter it. If it exists already, its mode is left as it is.
    const QString folder = QFileInfo(path).path();
    QDir().mkpath(QFileInfo(folder).path());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // The temporary file sits in the same folder as the key because a hard link cannot cross file
    // systems. mkostemp replaces the X characters in this buffer, so tmp afterwards holds the real
    // name.
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);   // O_EXCL, mode 0600
    if (fd < 0)
        return false;
    // 32 / 4 gives 8 words of 4 bytes each, exactly one key.
    std::array<quint32, keySize / 4> words;
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray key(reinterpret_cast<const char *>(words.data()), keySize);
    // The contents are synced before the link is made, so the final name does not appear while the
    // key is still unwritten.
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.constData(), size_t(key.size())) == key.size()
              && ::fsync(fd) == 0;
    ::close(fd);
    // EEXIST counts as success: another process has published its key, and loadKey reads the file
    // again instead of using the bytes generated here.
    if (ok && ::link(tmp.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(tmp.constData());
    return ok;
}

std::optional<QByteArray> loadKey(bool createIfMissing, Error *error)
{
    const QString path = keyFilePath();
    const QByteArray encoded = QFile::encodeName(path);
    bool missing = false;
    std::optional<QByteArray> key = readKey(encoded, &missing, error);
    if (key || !missing || !createIfMissing)
        return key;
    if (!createKey(path)) {
        if (error)
            *error = Error::make(CocoaErrorDomain, FileWriteUnknownError,
                                 QStringLiteral("The bookmark key cannot be created in \"%1\"").arg(path));
        return std::nullopt;
    }
    // Reads back whatever is now in place, so two processes that race to create the key both end
    // up signing with the same one.
    return readKey(encoded, &missing, error);
}

void appendNumber(QByteArray &out, quint64 value)
{
    char be[8];
    qToBigEndian(value, be);
    out.append(be, 8);
}

// The signed message: every field in a fixed order with explicit lengths, so no two different
// bookmarks share one.
QByteArray signedMessage(qint64 version, const QString &path, quint64 device, quint64 inode, bool folder)
{
    // The length is counted in UTF-8 bytes, not in QString characters. For the path "/a" the
    // message has 16 bytes of prefix with its zero, 8 for the version, 8 for the length, 2 for the
    // path, 8 + 8 for device and inode and 1 for the folder flag: 51 in all.
    const QByteArray utf8 = path.toUtf8();
    QByteArray message("SkerritBookmark");
    message.append('\0');
    appendNumber(message, quint64(version));
    appendNumber(message, quint64(utf8.size()));
    message.append(utf8);
    appendNumber(message, device);
    appendNumber(message, inode);
    message.append(folder ? '\1' : '\0');
    return message;
}

QByteArray sign(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all bytes instead of stopping at the first mismatch, so the
    // time taken does not tell how much of a signature was right.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Accepts integer types only; a boolean, a floating-point number, a string or an absent value
// gives none, even where QVariant could convert it.
std::optional<qint64> integerValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> Bookmark::create(const QString &path, Error *error)
{
    // Cleaned by text alone, so symbolic links stay in the stored path, while stat follows them
    // and records the device and inode of the target.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(absolute).constData(), &st) != 0) {
        // With an empty path stat was not called and errno means nothing, so the error is set by
        // hand.
        const int err = path.isEmpty() ? ENOENT : errno;
        if (error)
            *error = Error::make(CocoaErrorDomain, (err == ENOENT || err == ENOTDIR) ? FileNoSuchFileError
                                                                                     : FileReadUnknownError,
                                 QStringLiteral("Cannot make a bookmark of \"%1\": %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return std::nullopt;
    }
    std::optional<QByteArray> key = loadKey(true, error);
    if (!key)
        return std::nullopt;
    const bool folder = S_ISDIR(st.st_mode);
    const QByteArray signature = sign(*key, signedMessage(bookmarkVersion, absolute, st.st_dev, st.st_ino, folder));
    QVariantMap plist;
    plist.insert(keyVersion, bookmarkVersion);
    plist.insert(keyPath, absolute);
    // Device and inode are stored as signed integers. resolve casts them back to quint64, which
    // restores the same bits even for values above the signed range.
    plist.insert(keyDevice, qint64(st.st_dev));
    plist.insert(keyInode, qint64(st.st_ino));
    plist.insert(keyFolder, folder);
    plist.insert(keySignature, signature);
    return writePlist(plist, PlistFormat::Binary, error);
}

std::optional<ResolvedBookmark> Bookmark::resolve(const QByteArray &data, Error *error)
{
    auto fail = [error](const QString &why) -> std::optional<ResolvedBookmark> {
        if (error)
            *error = corrupt(why);
        return std::nullopt;
    };
    if (data.isEmpty())
        return fail(QStringLiteral("The bookmark is empty"));

    // The data are untrusted until the signature is checked, so size, nesting and object count are
    // bounded before parsing. A bookmark is one flat dictionary of six entries and fits easily
    // unless its path is huge.
    PlistLimits limits;
    limits.maxBytes = 64 * 1024;
    limits.maxDepth = 2;
    limits.maxObjects = 64;
    std::optional<QVariant> parsed = readPlist(data, nullptr, nullptr, limits);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("The bookmark is not one of ours"));
    const QVariantMap plist = parsed->toMap();
    const std::optional<qint64> version = integerValue(plist.value(keyVersion));
    const std::optional<qint64> device = integerValue(plist.value(keyDevice));
    const std::optional<qint64> inode = integerValue(plist.value(keyInode));
    const QVariant pathValue = plist.value(keyPath);
    const QVariant folderValue = plist.value(keyFolder);
    const QVariant signatureValue = plist.value(keySignature);
    // An absent version also fails here, since an empty optional compares unequal to any value.
    if (version != bookmarkVersion || !device || !inode || pathValue.typeId() != QMetaType::QString
        || folderValue.typeId() != QMetaType::Bool || signatureValue.typeId() != QMetaType::QByteArray)
        return fail(QStringLiteral("The bookmark is not one of ours"));
    const QString path = pathValue.toString();
    const bool folder = folderValue.toBool();
    if (!QDir::isAbsolutePath(path))
        return fail(QStringLiteral("The bookmark is not one of ours"));

    // Does not create a key: a new one could not have signed this data, so a missing key simply
    // means the bookmark cannot be verified.
    std::optional<QByteArray> key = loadKey(false, nullptr);
    if (!key)
        return fail(QStringLiteral("The bookmark cannot be verified"));
    const QByteArray expected = sign(*key, signedMessage(*version, path, quint64(*device), quint64(*inode), folder));
    if (!equalInConstantTime(expected, signatureValue.toByteArray()))
        return fail(QStringLiteral("The bookmark was made elsewhere or has been altered"));

    // Comes after the signature check, so a path from unverified data is never looked up.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int err = errno;
        long long code = FileReadUnknownError;
        if (err == ENOENT || err == ENOTDIR)
            code = FileNoSuchFileError;
        else if (err == EACCES || err == EPERM)
            code = FileReadNoPermissionError;
        if (error)
            *error = Error::make(CocoaErrorDomain, code,
                                 QStringLiteral("\"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return std::nullopt;
    }
    ResolvedBookmark resolved;
    resolved.path = path;
    // A stale result still succeeds and carries the stored path. A folder deleted and made again
    // under the same name, for example, usually has another inode and is reported as stale.
    resolved.isStale = st.st_dev != quint64(*device) || st.st_ino != quint64(*inode) || S_ISDIR(st.st_mode) != folder;
    return resolved;
}

bool Bookmark::startAccessing(const QString &)
{
    return true;
}

void Bookmark::stopAccessing(const QString &) {}

} // namespace platform
