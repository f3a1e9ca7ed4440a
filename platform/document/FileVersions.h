#pragma once

// Earlier versions of note files, kept in a store of their own outside every notes folder (a
// sync service would carry anything inside one, and the folder watch would see it).
//
// Store layout, below the first store folder that does not overlap the note's folder:
//   <store>/<key>/item.json                    {"path": the note's path when first versioned}
//   <store>/<key>/<UTC time>[-<n>]/info.json   {"date", "name", "size", "sequence"}
//   <store>/<key>/<UTC time>[-<n>]/copy/<name> the copy: a file or a whole package
// <key> is a hash of the canonical folder path and the file name, so notes of the same name in
// different folders never mix. A version is built under a hidden temporary name and renamed into
// place when complete; hidden entries are never listed and are removed at the next add. Files of
// a package that did not change since the previous version are hard links to its copies.
//
// One writer at a time: the store is used from the main thread of the single running instance.

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform {

struct FileVersion {
    QString path;           // the stored copy (a file or a package folder); read it, never change it
    QString originalName;   // the item's file name when the version was made
    QDateTime date;         // when the version was made, UTC
    qint64 size = 0;        // bytes of the copy; for a package the sum of its files

    bool isNull() const { return path.isEmpty(); }
};

class FileVersions {
public:
    struct Settings {
        QStringList storeFolders;       // candidates in order of preference; empty: defaultStoreFolders()
        int maximumCount = 50;          // versions per note; 0: no limit
        int maximumAgeDays = 30;        // 0: no limit
        qint64 maximumTotalBytes = qint64(50) * 1024 * 1024;   // per note, shared files counted once; 0: no limit
        std::function<QDateTime()> clock;                      // empty: the current time
    };

    FileVersions();
    explicit FileVersions(Settings settings);

    // $XDG_DATA_HOME/skerrit-versions, then the same name under $XDG_STATE_HOME and $XDG_CACHE_HOME
    // for notes folders that contain the first.
    static QStringList defaultStoreFolders();

    // Copies the current file or package at path into the store and prunes the note's versions.
    // When the item has the same bytes as the newest version, that version is returned and
    // nothing is added. An item larger than maximumTotalBytes is refused.
    std::optional<FileVersion> addVersionOfItemAtPath(const QString &path, Error *error = nullptr);

    // The versions of the item at path, newest first.
    QList<FileVersion> versionsOfItemAtPath(const QString &path) const;

    // Writes the stored copy over toPath atomically; the extended attributes of the item at
    // toPath are kept.
    bool restoreVersion(const FileVersion &version, const QString &toPath, Error *error = nullptr) const;

    // Removes a version of this store; a value that names no version of it is refused.
    bool removeVersion(const FileVersion &version, Error *error = nullptr);

    // The folder that holds (or would hold) the versions of the item at path; empty when every
    // store folder overlaps the item's folder.
    QString storeFolderForItemAtPath(const QString &path) const;

    const Settings &settings() const { return settings_; }

private:
    QDateTime now() const;

    Settings settings_;
};

} // namespace platform
