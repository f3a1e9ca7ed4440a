#pragma once

// Shows files and folders in the desktop's file manager: org.freedesktop.FileManager1 over
// the session bus, or, when no file manager answers there, the folder opened as a URL.

#include <QString>
#include <QUrl>

#include <functional>

namespace platform::FileManager {

// Opens a file manager window with the item selected in its folder.
void showItem(const QString &path);
// Opens a file manager window on the folder.
void showFolder(const QString &path);

// Where a failed or missing D-Bus call ends up (the folder's URL); tests replace it. Setting
// an empty function restores QDesktopServices::openUrl.
void setFallbackOpenerForTesting(std::function<void(const QUrl &)> opener);
// Tests: makes every D-Bus call count as failed, so the fallback runs.
void setSkipBusForTesting(bool skip);

} // namespace platform::FileManager
