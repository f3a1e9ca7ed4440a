#pragma once

// Ties a folder to one process: an exclusive lock taken on the folder itself (flock on the
// directory), so nothing is written into it. The lock belongs to the folder's device and inode,
// so every spelling of its path and every environment meets the same lock, and the kernel
// drops it when the process ends, however it ends. Within one process, locks of the same folder
// share one hold, which lasts while any of them lives. For the main thread.

#include "platform/foundation/Error.h"

#include <QString>

#include <memory>

namespace platform {

namespace detail { struct FolderHold; }

class FolderLock {
public:
    enum class Status {
        Held,            // this process holds the folder
        HeldElsewhere,   // another process holds it
        Failed,          // the folder could not be opened or locked (see error)
    };

    // Holds nothing; status Failed.
    FolderLock() = default;

    // Never waits: a folder another process holds gives HeldElsewhere at once.
    static FolderLock acquire(const QString &folder);

    Status status() const { return m_status; }
    bool isHeld() const { return m_status == Status::Held; }
    bool isHeldElsewhere() const { return m_status == Status::HeldElsewhere; }
    QString path() const { return m_path; }   // canonical when the folder exists
    Error error() const { return m_error; }
    // Whether the folder held is no longer the one at its path: removed, moved away or
    // replaced. A removed folder stays in being while it is held, so the kernel reports its
    // removal only once the lock is let go. False when nothing is held.
    bool folderLeftItsPath() const;

private:
    std::shared_ptr<detail::FolderHold> m_hold;
    Status m_status = Status::Failed;
    QString m_path;
    Error m_error;
};

} // namespace platform
