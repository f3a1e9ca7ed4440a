#pragma once

// Bookmarks of files and folders: a small signed property list with the path, device and inode
// of the item. Resolving finds the item again and says when it has been replaced (stale) or
// is gone. A bookmark made by another user or machine, or altered, does not resolve.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

struct ResolvedBookmark {
    QString path;
    bool isStale = false;   // the item at the path is not the one bookmarked, or it moved
};

class Bookmark {
public:
    // Makes bookmark data for an existing item. Fails when the item does not exist.
    static std::optional<QByteArray> create(const QString &path, Error *error = nullptr);

    // Finds the bookmarked item. Fails (CocoaErrorDomain, FileNoSuchFileError) when it is gone,
    // and (CocoaErrorDomain, FileReadCorruptFileError) when the data is not a bookmark of ours.
    static std::optional<ResolvedBookmark> resolve(const QByteArray &data, Error *error = nullptr);

    // Access to a user-chosen location. Nothing is needed for it here; the calls are kept so
    // that start and stop stay paired in the callers.
    static bool startAccessing(const QString &path);
    static void stopAccessing(const QString &path);
};

} // namespace platform
