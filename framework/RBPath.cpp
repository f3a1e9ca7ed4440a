#include "framework/RBPath.h"
#include "framework/RBPath_p.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RBPath {

using namespace detail;

namespace {

// lstat, not stat: a dangling symbolic link is taken, or a later create would follow it.
bool itemExists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The names tried in turn for a wanted path: the path itself, then base-2, base-3, ...
class FreePathSequence {
public:
    explicit FreePathSequence(const QString &path)
        : m_path(path), m_extension(pathExtension(path)), m_base(stringByDeletingPathExtension(path))
    {
    }

    QString next()
    {
        const int n = m_n++;
        if (n == 1)
            return m_path;
        // Joined by hand: QString::arg would also substitute a "%1" inside the name.
        const QString numbered = m_base + u'-' + QString::number(n);
        return m_extension.isEmpty() ? numbered : numbered + u'.' + m_extension;
    }

private:
    QString m_path;
    QString m_extension;
    QString m_base;
    int m_n = 1;
};

FreePathResult failure(int error)
{
    return FreePathResult{QString(), error, qt_error_string(error)};
}

FreePathResult success(const QString &path)
{
    return FreePathResult{path, 0, QString()};
}

// The outcome of one try at a candidate name, with errno kept for a failure.
struct Attempt {
    enum Outcome { Done, Taken, Unsupported, Failed } outcome;
    int error = 0;
};

Attempt lastCall(int result)
{
    if (result == 0)
        return {Attempt::Done};
    return {errno == EEXIST ? Attempt::Taken : Attempt::Failed, errno};
}

Attempt createItem(const QByteArray &path, ItemKind kind)
{
    if (kind == ItemKind::Folder)
        return lastCall(::mkdir(path.constData(), 0755));
    // O_EXCL fails on any existing name, a symbolic link included; O_NOFOLLOW says so twice.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return lastCall(-1);
    ::close(fd);
    return {Attempt::Done};
}

Attempt renameNoReplace(const QByteArray &source, const QByteArray &target)
{
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {Attempt::Done};
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return {Attempt::Unsupported, errno};
    return lastCall(-1);
}

// Where the file system cannot rename without replacing: a hard link fails on any existing
// name, so the file is linked under the new name and its old name removed.
Attempt linkAndUnlink(const QByteArray &source, const QByteArray &target)
{
    if (::link(source.constData(), target.constData()) != 0)
        return lastCall(-1);
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return {Attempt::Failed, error};
    }
    return {Attempt::Done};
}

// Folders cannot be hard-linked. A plain rename onto a name found free a moment earlier can at
// worst replace a folder that became empty meanwhile; it fails on anything else.
Attempt renameFolderOntoFreeName(const QByteArray &source, const QByteArray &target)
{
    if (itemExists(target))
        return {Attempt::Taken};
    if (::rename(source.constData(), target.constData()) == 0)
        return {Attempt::Done};
    const int error = errno;
    if (itemExists(target)) // taken in the meantime
        return {Attempt::Taken};
    return {Attempt::Failed, error};
}

bool isFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first name is taken without a trailing "/", which a file name cannot have.
template<typename Try>
FreePathResult takeFirstFreePath(const QString &path, Try attempt)
{
    FreePathSequence names(fixSlashes(path));
    for (;;) {
        const QString candidate = names.next();
        const Attempt result = attempt(QFile::encodeName(candidate));
        if (result.outcome == Attempt::Done)
            return success(candidate);
        if (result.outcome != Attempt::Taken)
            return failure(result.error);
    }
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Digits from the position up to the first non-digit, modulo 2^64; the position moves past them.
quint64 readNumber(const QString &s, qsizetype &position)
{
    quint64 value = 0;
    for (; position < s.size() && isDigit(s[position]); ++position)
        value = value * 10 + quint64(s[position].unicode() - u'0');
    return value;
}

template<typename Leading, typename Trailing>
QString trimmed(const QString &s, Leading atStart, Trailing atEnd)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && atStart(s[begin]))
        ++begin;
    while (end > begin && atEnd(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

} // namespace

QString uniquePathForFolder(const QString &path)
{
    FreePathSequence names(path);
    for (;;) {
        const QString candidate = names.next();
        if (!itemExists(QFile::encodeName(candidate)))
            return candidate;
    }
}

QString uniqueFilenameForFolder(const QString &name, const QString &folder)
{
    return lastPathComponent(uniquePathForFolder(stringByAppendingPathComponent(folder, name)));
}

FreePathResult createAtFirstFreePath(const QString &path, ItemKind kind)
{
    return takeFirstFreePath(path, [kind](const QByteArray &candidate) { return createItem(candidate, kind); });
}

namespace detail {

FreePathResult moveToFirstFreePath(const QString &source, const QString &destinationPath, bool canRenameNoReplace)
{
    const QByteArray from = QFile::encodeName(source);
    return takeFirstFreePath(destinationPath, [&](const QByteArray &candidate) {
        if (canRenameNoReplace) {
            const Attempt attempt = renameNoReplace(from, candidate);
            if (attempt.outcome != Attempt::Unsupported)
                return attempt;
            canRenameNoReplace = false;
        }
        return isFolder(from) ? renameFolderOntoFreeName(from, candidate) : linkAndUnlink(from, candidate);
    });
}

} // namespace detail

FreePathResult moveToFirstFreePath(const QString &source, const QString &destinationPath)
{
    return detail::moveToFirstFreePath(source, destinationPath, true);
}

QString safeFilename(const QString &name)
{
    QString result = name;
    result.replace(u':', u' ');
    result.replace(u'/', u' ');
    result.replace(u'\\', u' ');
    if (result.startsWith(u'.'))
        result.prepend(u' ');
    result.remove(u'\n');
    return result;
}

QString folderPath(const QString &path)
{
    return path.left(path.size() - lastPathComponent(path).size());
}

int compareNumerically(const QString &a, const QString &b)
{
    qsizetype posA = 0;
    qsizetype posB = 0;
    for (;;) {
        const qsizetype restA = a.size() - posA;
        const qsizetype restB = b.size() - posB;
        const qsizetype n = std::min(restA, restB);
        qsizetype offset = 0;
        while (offset < n && a[posA + offset] == b[posB + offset] && !isDigit(a[posA + offset]))
            ++offset;
        if (offset == n) {
            if (restA == restB)
                return 0;
            return restA < restB ? -1 : 1;
        }
        const QChar ca = a[posA + offset];
        const QChar cb = b[posB + offset];
        if (!isDigit(ca) || !isDigit(cb))
            return ca.unicode() < cb.unicode() ? -1 : 1;
        posA += offset;
        posB += offset;
        const quint64 numberA = readNumber(a, posA);
        const quint64 numberB = readNumber(b, posB);
        if (numberA != numberB)
            return numberA < numberB ? -1 : 1;
    }
}

int comparForFontFamilyName(const QString &a, const QString &b)
{
    const bool hiddenA = a.startsWith(u'.');
    const bool hiddenB = b.startsWith(u'.');
    if (hiddenA && !hiddenB)
        return 1;
    if (!hiddenA && hiddenB)
        return -1;
    const int order = a.compare(b, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

Range fullRange(const QString &s)
{
    return Range{0, s.size()};
}

quint32 reverseLocation(const QString &s, quint32 index)
{
    return quint32(s.size()) - 1u - index;
}

QString omitSpacesAtBothEnds(const QString &s)
{
    return trimmed(
        s, [](QChar c) { return c == u' ' || c == QChar(0xFFFC); }, [](QChar c) { return c == u' '; });
}

QString omitSpacesReturnsAndCommaAtBothEnds(const QString &s)
{
    const auto inSet = [](QChar c) { return c == u' ' || c == u',' || c == u'\n'; };
    return trimmed(s, inSet, inSet);
}

} // namespace RBPath
