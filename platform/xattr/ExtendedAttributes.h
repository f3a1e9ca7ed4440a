#pragma once

// Extended attributes of files, in the user namespace: every name given here is stored with
// "user." in front of it ("com.apple.metadata:_kMDItemUserTags" becomes
// "user.com.apple.metadata:_kMDItemUserTags"), the only namespace an ordinary process may use.
// Symbolic links are followed. Errors are in PosixErrorDomain with the errno as the code.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

class ExtendedAttributes {
public:
    // Values larger than this are refused on read; it is the Linux limit for one value.
    static constexpr qsizetype MaxValueSize = 64 * 1024;

    // The value of the attribute. An item without the attribute, or on a file system that keeps
    // no user attributes, gives nothing and leaves *error untouched; any other failure gives
    // nothing and sets *error. Pass an error to tell the two apart.
    static std::optional<QByteArray> value(const QString &path, const QString &name, Error *error = nullptr);

    // Creates or replaces the attribute. A value too large for the file system (ext4 keeps about
    // 4 KB per file) fails with ENOSPC or E2BIG and a description that says so.
    static bool setValue(const QString &path, const QString &name, const QByteArray &value,
                         Error *error = nullptr);

    // Removes the attribute; an attribute that is not there counts as removed.
    static bool removeValue(const QString &path, const QString &name, Error *error = nullptr);
};

} // namespace platform
