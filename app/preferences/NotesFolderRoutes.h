#pragma once

// The ways the preference panes switch the notes folder: a folder the user chooses (the notes
// stay where they are), the file-sync service's notes folder and the cloud folder (the notes
// move along). Each route answers with the folder actually in use afterwards, which after a
// failure is the folder from before.

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace NotesFolderRoutes {

// The sync service's notes folder of the companion mobile application.
inline const QString SyncFolderName = QStringLiteral("Wennick! Notes");

QString currentFolder();
// The same folder, however the two are spelt (links, "..", a trailing slash).
bool sameFolder(const QString &a, const QString &b);

// A folder chosen in the panel (none: cancelled) becomes the notes folder; no note moves.
QString chooseFolder(QWidget *parent);
QString switchTo(const QString &folder);
// Back to the default notes folder.
QString reset();

// The sync service's folder of applications ("Dropbox/Apps" in the home folder).
QString appsFolder();
// The panel offers only folders named SyncFolderName, and takes nothing else.
bool panelShouldEnableURL(const QString &path);
bool panelValidateURL(const QString &path);
// Lets the user locate the sync service's notes folder and moves the notes there.
QString locateSyncFolder(QWidget *parent);
// Moves the notes into folder; the folder in use already only beeps.
QString setDropboxPathTo(const QString &folder);

// Whether a cloud folder can be had at all.
bool iCloudEnabled();
// The cloud switch; the outcome is stored under "RBDefaultUsesICloud" and done runs once the
// switch has settled (after an alert, a tenth of a second later). Work that is still pending
// when context goes is dropped.
void setUsesICloud(bool on, QObject *context, std::function<void()> done);

} // namespace NotesFolderRoutes
