#pragma once

// The cloud container. There is no cloud document service on this platform: no container
// exists, no item is a cloud item, and every item is downloaded. The calls stay so that the
// code paths that handle cloud items keep their places.

#include <QString>

namespace platform {

class CloudContainer {
public:
    // The container's folder; empty when there is none (always, here).
    static QString containerPath() { return {}; }
    static bool isUbiquitousItem(const QString &) { return false; }
    static bool isDownloaded(const QString &) { return true; }
    static void startDownloading(const QString &) {}
};

} // namespace platform
