#pragma once

// A file or a directory package held in memory: a regular file has contents; a directory holds
// child wrappers by file name. Copies are cheap (shared data, copy on write).

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

class FileWrapperData;

// One plain path component, as a name inside a folder must be: not empty, not "." or "..", no
// slash and no NUL.
bool isPlainFileNameComponent(const QString &name);

class FileWrapper {
public:
    enum class Kind { Null, RegularFile, Directory };

    FileWrapper();
    FileWrapper(const FileWrapper &);
    FileWrapper &operator=(const FileWrapper &);
    ~FileWrapper();

    static FileWrapper regularFile(const QByteArray &contents, const QString &preferredFilename = {});
    static FileWrapper directory(const QMap<QString, FileWrapper> &children = {}, const QString &preferredFilename = {});

    // Reads a file or a whole directory tree from disk. Symbolic links inside a package are not
    // followed; files above maxTotalBytes in sum are refused.
    static std::optional<FileWrapper> readFromPath(const QString &path, Error *error = nullptr,
                                                   qint64 maxTotalBytes = qint64(2) * 1024 * 1024 * 1024);

    // Writes atomically: a regular file through a temporary file and rename, a directory by
    // writing a complete temporary directory beside the target and swapping it in. A directory
    // marked as an update of its package writes only its own children, each atomically, into
    // the folder already there; what else the folder holds stays as it is.
    bool writeToPath(const QString &path, Error *error = nullptr) const;

    // A directory that, written over an existing folder, changes only the children it holds.
    bool updatesPackageInPlace() const;
    void setUpdatesPackageInPlace(bool inPlace);

    // Tests only: while set, a write to any path the predicate accepts fails as a full disk
    // would, before anything is written. An empty function turns it off.
    static void setWriteFailureForTesting(std::function<bool(const QString &path)> failWhen);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isRegularFile() const { return kind() == Kind::RegularFile; }
    bool isDirectory() const { return kind() == Kind::Directory; }

    QString preferredFilename() const;
    void setPreferredFilename(const QString &name);
    QString filename() const;           // the name on disk, when read from one
    void setFilename(const QString &name);

    // Regular files.
    QByteArray regularFileContents() const;

    // Directories: children by file name.
    QMap<QString, FileWrapper> fileWrappers() const;
    // Adds a child under its preferred name, made unique within the directory; returns the name used.
    QString addFileWrapper(FileWrapper child);
    QString addRegularFile(const QByteArray &contents, const QString &preferredFilename);
    void removeFileWrapper(const QString &name);

private:
    // followLink: a symbolic link at path is replaced through (its target is written), else the
    // link itself is replaced.
    bool write(const QString &path, Error *error, bool followLink) const;

    QSharedDataPointer<FileWrapperData> d;
};

} // namespace platform
