#pragma once

// Whole-file reads of data files (settings, property lists, string tables, stores) whose paths
// can lead into the user's folders. Only a regular file is read: a FIFO, a device, a socket or
// a folder in its place (or a symbolic link to one) is refused without blocking on it.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The file's bytes, or nothing with *error set (domain CocoaErrorDomain): FileNoSuchFileError
// when nothing is there, FileReadNoPermissionError, FileReadTooLargeError when it holds more
// than maxBytes (also when it grows past them while read), FileReadUnknownError for anything
// that is not a regular file and for other failures.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, Error *error = nullptr);

} // namespace platform
