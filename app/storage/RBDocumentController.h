#pragma once

// The application's document controller: the storage folders, the notes folder in use and
// the notes opened from it.
//
// So far it finds and creates the folders and keeps the tab size; opening notes, the legacy
// migration, the folder watch, saving and versions join with the note documents.

#include "platform/document/DocumentController.h"

#include <QString>

class RBDocumentController : public platform::DocumentController {
public:
    ~RBDocumentController() override;

    // Storage folders, computed on demand.
    static QString applicationSupportFolderPath();   // the default notes folder
    static QString folderStacksFolderPath();         // folder notes
    static QString customThemesFolderPath();
    static QString userHomeFolderPath();

    static QStringList supportedExtensions();

    QString documentsFolderPath() const { return documentsFolderPath_; }
    void setDocumentsFolderPath(const QString &path) { documentsFolderPath_ = path; }
    QString vltFolderPath() const { return vltFolderPath_; }
    void setVltFolderPath(const QString &path) { vltFolderPath_ = path; }
    double headerSize() const { return headerSize_; }
    virtual void setHeaderSize(double size);

    virtual void openDocuments();
    void moveDocumentsFolderPathTo(const QString &path, bool moveDocuments);

    // Every note placed again (after a screen change).
    void alignAll();

    // The cloud notes folder: there is no cloud container on this platform, so the first-run
    // look-up finds none and the later-run offer has nothing to offer.
    void firstRunICloudLookup();
    void moveToICloudFirstRun();

protected:
    RBDocumentController();
    // The start-up proper, run once the instance is registered (opening notes may ask for
    // the shared controller again).
    virtual void start();

private:
    static QString supportFolder(const QString &name);

    QString documentsFolderPath_;
    QString vltFolderPath_;
    double headerSize_ = 0;
};
