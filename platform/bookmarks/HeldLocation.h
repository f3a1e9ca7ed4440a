#pragma once

// Keeps hold of a file or folder while something shows it: a descriptor opened on the item
// follows it through renames and moves within its file system, so its new path can be asked
// for after a bookmark's stored path went stale.

#include <QString>

#include <optional>

namespace platform {

class HeldLocation {
public:
    // Holds nothing when nothing is at path.
    explicit HeldLocation(const QString &path);
    ~HeldLocation();
    HeldLocation(const HeldLocation &) = delete;
    HeldLocation &operator=(const HeldLocation &) = delete;

    bool isHolding() const { return fd_ >= 0; }
    // Where the held item is now; none when it was deleted or nothing is held.
    std::optional<QString> currentPath() const;

private:
    int fd_ = -1;
};

} // namespace platform
