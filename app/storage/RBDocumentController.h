#pragma once

// The application's document controller: the storage folders, the notes folder in use, the
// notes opened from it, saving and versions, the folder watch and the commands on all notes.

#include "platform/app/FolderLock.h"
#include "platform/document/DiskStamp.h"
#include "platform/document/DocumentController.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class DataModel;
class RBDocument;
namespace platform { class FolderEvents; }

inline const QString RBErrorDomain = QStringLiteral("com.pellmoor.skerrit.ErrorDomain");
// Posted when a note could not be saved; userInfo "path" and "error".
inline const QString RBDocumentSaveDidFailNotification = QStringLiteral("RBDocumentSaveDidFailNotification");
// Posted when an outside change met unsaved edits and both were kept; userInfo "path", "conflictPath".
inline const QString RBDocumentConflictNotification = QStringLiteral("RBDocumentConflictNotification");

class RBDocumentController : public platform::DocumentController {
public:
    ~RBDocumentController() override;

    // Storage folders, computed on demand.
    static QString applicationSupportFolderPath();   // the default notes folder
    static QString folderStacksFolderPath();         // folder notes
    static QString customThemesFolderPath();
    static QString userHomeFolderPath();
    // Where copies of notes that could not be saved at a quit go: "<bundle name> Recovered" in
    // the data folder, or in the state folder when the notes folder holds the data folder.
    QString recoveredNotesFolderPath() const;

    static QStringList supportedExtensions();
    static bool isNoteFileName(const QString &name);

    QString documentsFolderPath() const { return documentsFolderPath_; }
    void setDocumentsFolderPath(const QString &path) { documentsFolderPath_ = path; }
    QString vltFolderPath() const { return vltFolderPath_; }
    void setVltFolderPath(const QString &path) { vltFolderPath_ = path; }
    // The notes folder or folder-notes folder that another running process owns, which kept
    // this one from opening any note; empty when this process owns its folders.
    QString folderHeldElsewhere() const { return folderHeldElsewhere_; }
    double headerSize() const { return headerSize_; }
    virtual void setHeaderSize(double size);
    static int maximumRecentDocumentCount() { return 0; }

    QList<RBDocument *> noteDocuments() const;

    // Opening.
    std::unique_ptr<platform::Document> makeDocumentWithContentsOfURL(const QString &path, const QString &type,
                                                                      platform::Error *error) override;
    void openDocumentWithContentsOfURL(const QString &path, bool display, OpenCompletion completion) override;
    virtual void openDocuments();
    RBDocument *newDocument();

    // Switching the notes folder. An empty path means the default folder.
    void moveDocumentsFolderPathTo(const QString &path);
    bool moveDocumentsFolderPathTo(const QString &path, bool moveDocuments);
    // The completion gets whether the notes folder was switched (false: cancelled or failed).
    void moveDocumentsFolderPathToWithDialogue(const QString &path, const QString &message,
                                               std::function<void(bool)> completion);

    // Saving and versions.
    // The completion, if any, gets the save's error (null when written).
    void saveThisDocument(RBDocument *document, std::function<void(const platform::Error &)> completion = {});

    // A note whose changes could not be written, and why.
    struct SaveFailure {
        QPointer<RBDocument> document;
        QString path;
        QString reason;
    };
    // Saves every note with unsaved changes and returns once all saves are done, with the notes
    // that could not be written. A note whose text was never read has nothing to lose and is
    // left alone, as closing it does.
    QList<SaveFailure> saveAllDocuments();
    // Writes a copy of the note, in its present form, to "<baseName>.<extension>" in folder,
    // at the first free name there: never over a file. The note keeps its own file and its
    // unsaved changes. Returns the copy's path, or an empty string and why not.
    QString saveCopyOfDocument(RBDocument *document, const QString &folder, const QString &baseName, QString *why);
    void versioning();
    void addVersionThisDocument(RBDocument *document);
    bool isVersionTimerActive() const { return versionTimer_.isActive(); }
    // Whether the application is in front; tests replace it.
    std::function<bool()> applicationIsActive;

    // Whether a note file of that stamp is read on another thread before it opens.
    static bool readsInBackground(const QString &path, const platform::DiskStamp &stamp);
    // Whether a read on another thread is under way for the note file at path.
    bool isReadingInBackground(const QString &path) const { return backgroundReads_.contains(path); }

    // A note file that could not be opened (or whose text could not be read), and why.
    struct OpenFailure {
        QString path;
        QString reason;
    };

    // The folder watch. Compares the whole folder with the open notes: opens new files,
    // reverts notes changed elsewhere, forgets notes whose files are gone (a note with unsaved
    // changes is written back instead, once its folder is there).
    void updateEventStream();
    void fileModifiedAtPath(const QString &path);
    quint64 lastEventId() const { return lastEventId_; }
    void updateLastEventId(quint64 id) { lastEventId_ = id; }
    bool isWatching() const { return folderEvents_ != nullptr; }
    static constexpr double WatchLatency = 3.0;
    void setWatchLatencyForTesting(double seconds) { watchLatency_ = seconds; }

    // Commands on all notes.
    void findNotes(const QString &text);
    void expandAll();
    void alignAll();
    void applicationWillResignActive();

    // The cloud notes folder ("Documents" in the cloud container, when one is configured):
    // the first run takes it without asking; a later run asks once. Without a container
    // both do nothing.
    void firstRunICloudLookup();
    void moveToICloudFirstRun();

    // Legacy folders of earlier versions and related applications, moved in at every start.
    void migrateLegacyFolders();
    // noteFilesOnly: only the entries named as notes ("rtf", "rtfd", "rbvlt") move.
    static bool moveEntriesOf(const QString &source, const QString &target, bool skipHidden, QString *failure,
                              bool noteFilesOnly = false);

protected:
    RBDocumentController();
    // The start-up proper, run once the instance is registered (opening notes may ask for
    // the shared controller again).
    virtual void start();

private:
    // Reads the note file at path on another thread, then, on the main thread, offers the read
    // to the document that opens the file next and runs then. Stopped when the controller goes
    // or the application quits.
    void readInBackground(const QString &path, std::function<void()> then);
    void cancelBackgroundReads();
    // The notes folder becomes "Documents" in the cloud container, once it is looked up.
    void switchToCloudFolder(bool moveDocuments, std::function<void()> then);
    // Reads the note files on all cores, offers the reads, and gives the paths back in the order
    // of their places on the screens.
    QStringList readAhead(const QStringList &paths);
    static constexpr int AnswerEveryMs = 30;
    bool answeringWhileOpening_ = false;
    bool rescanWhenOpened_ = false;
    QHash<QString, std::shared_ptr<std::atomic<bool>>> backgroundReads_;
    // Opens the files in turn until a quit is asked for; returns those that could not be
    // opened or read, each named on stderr the first time it fails for its reason.
    QList<OpenFailure> openPaths(const QStringList &paths);
    // Note files in the folder whose names Qt cannot hold, so that they cannot be opened.
    QList<OpenFailure> undecodableNotes(const QString &folder);
    void reportUnopenable(const QString &path, const QString &reason, bool shownEmpty);
    // A note that came without settings gets the first free place along the default edge.
    void placeWithoutSettings(DataModel &model);
    // The notes folder went away or is back; false when it came back owned by another process.
    bool notesFolderEvent(bool gone, bool back);
    void keepConflictingEdits(RBDocument *document);
    bool takeFolders();

    QString documentsFolderPath_;
    QString vltFolderPath_;
    platform::FolderLock documentsFolderLock_;
    platform::FolderLock vltFolderLock_;
    QString folderHeldElsewhere_;
    double headerSize_ = 0;
    QTimer versionTimer_;
    platform::FolderEvents *folderEvents_ = nullptr;
    quint64 lastEventId_ = 0;
    double watchLatency_ = WatchLatency;
    bool notesFolderGone_ = false;
    QHash<QString, QString> reportedFailures_;   // path -> the reason it was named for
    // Kept while openPaths runs, so placing many notes looks at the open ones once.
    struct EdgePlaces;
    std::unique_ptr<EdgePlaces> edgePlaces_;
    bool openingBatch_ = false;
};
