#pragma once

// Opening files the way the desktop does: with the default application for their type, or
// with the application a dropped-on desktop entry (".desktop" file) names. Everything starts
// through GIO with the files as arguments; no shell sees their names.

#include <QString>
#include <QStringList>

#include <functional>

namespace platform::DesktopLaunch {

// Opens the file (a folder: the file manager) with the desktop's default application.
bool openWithDefaultApplication(const QString &path);

// True for a readable application entry.
bool isApplicationEntry(const QString &path);
// A desktop entry runs only when the user may execute it or has marked it trusted
// ("metadata::trusted"), as file managers require: one lying in a browsed folder could run
// any command.
bool isTrusted(const QString &path);
// Starts the entry's application with the files; false when the entry is not a trusted
// application entry or does not start.
bool launchEntry(const QString &entryPath, const QStringList &files);

// Tests: where opening and launching end up once every check has passed. Empty functions put
// GIO back.
void setOpenerForTesting(std::function<bool(const QString &path)> opener);
void setLauncherForTesting(std::function<bool(const QString &entryPath, const QStringList &files)> launcher);

} // namespace platform::DesktopLaunch
