#pragma once

// What a note file looked like on disk at one moment: inode, size and modification time in
// nanoseconds. For a package the time is the newest of the folder and everything inside it and
// the size is the sum of its files, so an edit made in place inside a package shows too.
// Two stamps are equal exactly when nothing we can see has changed.

#include <QDateTime>
#include <QString>

namespace platform {

struct DiskStamp {
    quint64 inode = 0;
    qint64 size = -1;               // -1: no stamp (the item could not be read)
    qint64 modificationTimeNs = 0;  // nanoseconds since the epoch

    bool isValid() const { return size >= 0; }
    QDateTime modificationDate() const;   // UTC, to the millisecond

    bool operator==(const DiskStamp &) const = default;

    // The stamp of the item at path (a symbolic link at path is followed, none inside a package);
    // an invalid stamp when nothing can be read there.
    static DiskStamp ofPath(const QString &path);
};

} // namespace platform
