#pragma once

// Base class of the documents of the program: one file (or package) on disk, read through a
// FileWrapper and written back atomically. Subclasses turn their content into a wrapper and
// back; the base keeps the file's place, type and the stamp of what was last read or written.

#include "platform/document/DiskStamp.h"
#include "platform/document/FileWrapper.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

class DocumentController;

enum class SaveOperation {
    Save,     // write to the document's file; the document stays with it
    SaveAs,   // write to a new place; the document follows
    SaveTo,   // write a copy; the document keeps its file
};

class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    QString fileURL() const;                // an absolute path, empty for an untitled document
    void setFileURL(const QString &path);
    QString fileType() const;
    void setFileType(const QString &type);
    QDateTime fileModificationDate() const; // of the file at the last read or save
    void setFileModificationDate(const QDateTime &date);
    DiskStamp diskStamp() const;            // taken right after the last read or save
    QString displayName() const;            // the file name without its extension

    // The controller that holds the document, if any.
    DocumentController *documentController() const;

    // Content <-> wrapper, supplied by subclasses.
    virtual bool readFromFileWrapper(const FileWrapper &wrapper, const QString &type, Error *error) = 0;
    virtual std::optional<FileWrapper> fileWrapperOfType(const QString &type, Error *error) = 0;

    // Makes the document the one of the file at path: sets its place and type, reads it and
    // records the file's date and stamp. A document that fails here is to be discarded.
    bool initWithContentsOfURL(const QString &path, const QString &type, Error *error = nullptr);

    // Reads the file at path into the document (readFromFileWrapper), changing nothing else.
    virtual bool readFromURL(const QString &path, const QString &type, Error *error = nullptr);

    // Builds the wrapper and writes it atomically to path. The completion gets a null Error only
    // when the new bytes are on disk; after a failure the old file is unchanged. It runs on the
    // main thread; in this version before saveToURL returns, but callers must not rely on that.
    using SaveCompletion = std::function<void(const Error &error)>;
    virtual void saveToURL(const QString &path, const QString &type, SaveOperation operation,
                           SaveCompletion completion);

    // Rereads the file at path; on success the document takes its place, type, date and stamp.
    virtual bool revertToContentsOfURL(const QString &path, const QString &type, Error *error = nullptr);

    // Called by the controller when an opened document is to be shown: first the window
    // controllers are made, then asked to show their windows. Nothing in the base.
    virtual void makeWindowControllers();
    virtual void showWindows();

    // Leaves the controller; the controller deletes the document later.
    virtual void close();

private:
    void recordDiskState(const QString &path);
    QString canonicalFileURL() const { return canonicalFileURL_; }

    QString fileURL_;
    QString canonicalFileURL_;
    QString fileType_;
    QDateTime fileModificationDate_;
    DiskStamp diskStamp_;
    QPointer<DocumentController> controller_;

    friend class DocumentController;
};

} // namespace platform
