#pragma once

// Get Info for a browser item: the file manager's properties window
// (org.freedesktop.FileManager1.ShowItemProperties), or, when no file manager answers, a small
// window of our own with the item's name, kind, size, place and dates.

#include <QString>
#include <QWidget>

#include <functional>

namespace VLTItemInfoPanel {

void show(const QString &path, QWidget *near = nullptr);

// Our own window for the path, not shown.
QWidget *makeInfoWindow(const QString &path);
// The window shown last when the file manager did not answer; null otherwise.
QWidget *lastInfoWindow();

// Tests: replaces the D-Bus call; answer false to have our own window shown.
void setShowPropertiesForTesting(std::function<bool(const QString &path)> showProperties);

} // namespace VLTItemInfoPanel
