/*
 * Reads, writes and removes extended attributes with the Linux xattr calls, adding the "user."
 * prefix to each name. Failures are turned into an Error from errno, while a missing attribute or
 * a file system without support is no error for reading and removing. Writing has no such
 * exception: there, lack of support is reported.
 */
#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

QByteArray systemName(const QString &name)
{
    return QByteArrayLiteral("user.") + name.toUtf8();
}

bool isMissing(int err)
{
    return err == ENODATA || err == ENOTSUP;
}

Error posixError(int err, const QString &path, const QString &name)
{
    QString why = QString::fromLocal8Bit(std::strerror(err));
    if (err == ENOSPC || err == E2BIG)
        why = QStringLiteral("the value is too large for this file system");
    return Error::make(PosixErrorDomain, err,
                       QStringLiteral("Attribute \"%1\" of \"%2\": %3").arg(name, path, why));
}

} // namespace

std::optional<QByteArray> ExtendedAttributes::value(const QString &path, const QString &name, Error *error)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray attr = systemName(name);
    // The value may change between asking its size and reading it (ERANGE): ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A size of 0 only asks how long the value is.
        const ssize_t size = ::getxattr(file.constData(), attr.constData(), nullptr, 0);
        if (size < 0)
            break;
        if (size > MaxValueSize) {
            // Set by hand so that the refusal leaves through the same errno path as a failed
            // system call.
            errno = E2BIG;
            break;
        }
        QByteArray buffer(qsizetype(size), '\0');
        const ssize_t read = ::getxattr(file.constData(), attr.constData(), buffer.data(), size_t(buffer.size()));
        if (read >= 0) {
            // The value may have shrunk since its size was asked: with 10 bytes expected and 6
            // read, 6 are returned.
            buffer.truncate(qsizetype(read));
            return buffer;
        }
        // Only a value that grew in between is worth another try. After four such attempts ERANGE
        // itself is reported.
        if (errno != ERANGE)
            break;
    }
    // Saved at once, because later calls may overwrite errno.
    const int err = errno;
    if (!isMissing(err) && error)
        *error = posixError(err, path, name);
    return std::nullopt;
}

bool ExtendedAttributes::setValue(const QString &path, const QString &name, const QByteArray &value, Error *error)
{
    // Flags of 0 allow both creating and replacing.
    if (::setxattr(QFile::encodeName(path).constData(), systemName(name).constData(), value.constData(),
                   size_t(value.size()), 0) == 0)
        return true;
    if (error)
        *error = posixError(errno, path, name);
    return false;
}

bool ExtendedAttributes::removeValue(const QString &path, const QString &name, Error *error)
{
    // errno is looked at only when the call failed, as a successful one does not reset it.
    if (::removexattr(QFile::encodeName(path).constData(), systemName(name).constData()) == 0 || isMissing(errno))
        return true;
    if (error)
        *error = posixError(errno, path, name);
    return false;
}

} // namespace platform
