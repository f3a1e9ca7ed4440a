#pragma once

// The applications that open a file, as the desktop's MIME associations list them (GIO): the
// default one and all of them for the file's content type, and opening the file with one.
// Tests put a fake in place of the desktop's lists.

#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

struct AppInfo {
    QString id;            // the desktop entry's id ("org.example.Editor.desktop")
    QString displayName;
    QString path;          // the desktop entry's file; empty when there is none
    QIcon icon;
};

class AppAssociations {
public:
    virtual ~AppAssociations() = default;

    // The application the desktop opens the file with; none when there is none.
    virtual std::optional<AppInfo> defaultApplicationForFile(const QString &path) = 0;
    // Every application that opens the file, in the desktop's order (the default among them).
    virtual QList<AppInfo> applicationsForFile(const QString &path) = 0;
    // Starts the application with the file as its one argument; false when it cannot start.
    virtual bool openFile(const QString &path, const AppInfo &application) = 0;

    // The desktop's associations, or the replacement set for tests.
    static AppAssociations &shared();
    // Not owned; null puts the desktop's associations back.
    static void setSharedForTesting(AppAssociations *replacement);
};

} // namespace platform
