#pragma once

// Base class of the program's document controller: owns the open documents, opens files into
// documents (never the same file twice) and knows the document types by file extension.

#include "platform/foundation/Error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Document;

class DocumentController : public QObject {
    Q_OBJECT
public:
    // The first controller made becomes the shared one until it is destroyed; the application
    // makes its own subclass at start-up.
    explicit DocumentController(QObject *parent = nullptr);
    ~DocumentController() override;

    static DocumentController *sharedDocumentController();

    QList<Document *> documents() const;
    // Takes ownership and returns the document.
    Document *addDocument(std::unique_ptr<Document> document);
    // Gives the document up; it is deleted on the next turn of the event loop, so a caller in
    // the middle of one of its methods can finish.
    void removeDocument(Document *document);

    // The open document of the file at path, compared by canonical path; nullptr when none. A
    // look-up in a table kept by file, in step with renames and removals.
    Document *documentForURL(const QString &path) const;

    // "rtf" -> "RTFDocumentType", "rtfd" -> "RTFDDocumentType", "rbvlt" -> "FolderDocumentType"
    // (any case); an empty string and FileReadUnknownError for anything else.
    QString typeForContentsOfURL(const QString &path, Error *error = nullptr) const;

    // Makes a document of the type holding the file's contents (see Document::initWithContentsOfURL).
    // The base knows no document classes and fails.
    virtual std::unique_ptr<Document> makeDocumentWithContentsOfURL(const QString &path, const QString &type,
                                                                    Error *error);

    // Opens the file: an open document of the same file is handed back with alreadyOpen set;
    // otherwise a new one is made and added, and when display is set its window controllers
    // are made. The completion runs on the main thread, with a null document on failure.
    using OpenCompletion = std::function<void(Document *document, bool alreadyOpen, const Error &error)>;
    virtual void openDocumentWithContentsOfURL(const QString &path, bool display, OpenCompletion completion);

private:
    void forgetDocument(Document *document);
    // A document of this controller took another file.
    void documentChangedFile(Document *document, const QString &oldCanonicalPath);

    std::vector<std::unique_ptr<Document>> documents_;
    QMultiHash<QString, Document *> byCanonicalPath_;

    friend class Document;
};

} // namespace platform
