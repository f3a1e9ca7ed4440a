#pragma once

// The entries of one folder, read with one statx each (spread over a few threads for a large
// folder): what a browser level needs to list thousands of files at the cost of readdir and
// stat. The names alone cost only readdir.

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

struct FolderEntry {
    QString name;
    bool isFolder = false;         // a symbolic link counts as what it points to
    bool isSymLink = false;
    qint64 modifiedMSecs = 0;      // since the epoch
    std::optional<qint64> createdMSecs;   // when the file system keeps it
};

// Every entry but "." and "..", in directory order; none with the reason in error when the
// folder cannot be read.
std::optional<QList<FolderEntry>> listFolder(const QString &path, Error *error = nullptr);
// The names of the entries, the same way.
std::optional<QStringList> listFolderNames(const QString &path, Error *error = nullptr);
// One entry of a folder; none when it is not there.
std::optional<FolderEntry> folderEntry(const QString &folder, const QString &name);

} // namespace platform
