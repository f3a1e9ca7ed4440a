/*
 * Owns the open documents in a vector and indexes those that have a file by canonical path, so
 * that one file maps to its open document. Opening looks in that index first, then finds the type,
 * has a subclass make the document, adds it and shows it. Documents point back at their controller
 * and report path changes and their own destruction, so the vector, the index and each controller_
 * pointer must change together.
 */
#include "platform/document/DocumentController.h"

#include "platform/document/CanonicalPath_p.h"
#include "platform/document/Document.h"

#include <QFileInfo>

#include <optional>

namespace platform {

namespace {

DocumentController *sharedController = nullptr;

} // namespace

DocumentController::DocumentController(QObject *parent) : QObject(parent)
{
    if (!sharedController)
        sharedController = this;
}

DocumentController::~DocumentController()
{
    if (sharedController == this)
        sharedController = nullptr;
    // The documents move to a local vector that outlives the loop below. Their back pointers are
    // null by the time they are destroyed, so ~Document does not call forgetDocument on a
    // controller that is going away.
    std::vector<std::unique_ptr<Document>> documents = std::move(documents_);
    documents_.clear();
    byCanonicalPath_.clear();
    for (const auto &document : documents)
        document->controller_ = nullptr;
}

DocumentController *DocumentController::sharedDocumentController()
{
    return sharedController;
}

QList<Document *> DocumentController::documents() const
{
    QList<Document *> list;
    list.reserve(qsizetype(documents_.size()));
    for (const auto &document : documents_)
        list.append(document.get());
    return list;
}

Document *DocumentController::addDocument(std::unique_ptr<Document> document)
{
    if (!document)
        return nullptr;
    if (document->controller_ && document->controller_ != this)
        document->controller_->forgetDocument(document.get());
    Document *raw = document.get();
    raw->controller_ = this;
    documents_.push_back(std::move(document));
    // An untitled document has no key; it enters the index through documentChangedFile once it
    // gets a path.
    if (!raw->canonicalFileURL().isEmpty())
        byCanonicalPath_.insert(raw->canonicalFileURL(), raw);
    return raw;
}

void DocumentController::removeDocument(Document *document)
{
    for (auto it = documents_.begin(); it != documents_.end(); ++it) {
        if (it->get() == document) {
            // Released before the erase, which would otherwise delete the document at once,
            // perhaps in the middle of its own close().
            Document *raw = it->release();
            documents_.erase(it);
            byCanonicalPath_.remove(raw->canonicalFileURL(), raw);
            // Without this, the later deletion would call back into forgetDocument.
            raw->controller_ = nullptr;
            raw->deleteLater();
            return;
        }
    }
}

void DocumentController::forgetDocument(Document *document)
{
    for (auto it = documents_.begin(); it != documents_.end(); ++it) {
        if (it->get() == document) {
            (void)it->release();
            documents_.erase(it);
            // controller_ is left as it is: the callers are either destroying the document or
            // about to set a new controller.
            byCanonicalPath_.remove(document->canonicalFileURL(), document);
            return;
        }
    }
}

Document *DocumentController::documentForURL(const QString &path) const
{
    if (path.isEmpty())
        return nullptr;
    return byCanonicalPath_.value(detail::canonicalPath(path), nullptr);
}

void DocumentController::documentChangedFile(Document *document, const QString &oldCanonicalPath)
{
    // Removes only this document's entry; another document filed under the same path keeps its
    // own.
    byCanonicalPath_.remove(oldCanonicalPath, document);
    if (!document->canonicalFileURL().isEmpty())
        byCanonicalPath_.insert(document->canonicalFileURL(), document);
}

QString DocumentController::typeForContentsOfURL(const QString &path, Error *error) const
{
    // Only the last extension counts, in lower case: "Trip.RTFD" gives "rtfd".
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("rtf"))
        return QStringLiteral("RTFDocumentType");
    if (extension == QLatin1String("rtfd"))
        return QStringLiteral("RTFDDocumentType");
    if (extension == QLatin1String("rbvlt"))
        return QStringLiteral("FolderDocumentType");
    if (error)
        *error = Error::make(CocoaErrorDomain, FileReadUnknownError,
                             QStringLiteral("The type of \"%1\" is not known").arg(QFileInfo(path).fileName()));
    return {};
}

std::unique_ptr<Document> DocumentController::makeDocumentWithContentsOfURL(const QString &path, const QString &type,
                                                                             Error *error)
{
    if (error)
        *error = Error::make(CocoaErrorDomain, FileReadUnknownError,
                             QStringLiteral("No document class for type \"%1\" (%2)").arg(type, path));
    return nullptr;
}

void DocumentController::openDocumentWithContentsOfURL(const QString &path, bool display, OpenCompletion completion)
{
    // Resolved once for the look-up and the new document; not for what comes after.
    std::optional<detail::KnownCanonicalPath> known;
    // While this entry lives, canonicalPath answers for the path from memory, both in
    // documentForURL and in the setFileURL of a document made below.
    known.emplace(detail::absoluteCleanPath(path), detail::canonicalPath(path));
    auto finish = [&completion, &known](Document *document, bool alreadyOpen, const Error &error) {
        // Dropped before the completion runs, since that may rename files or open others and needs
        // fresh look-ups. A second reset does nothing.
        known.reset();
        if (completion)
            completion(document, alreadyOpen, error);
    };
    if (Document *open = documentForURL(path)) {
        finish(open, true, Error());
        return;
    }
    Error error;
    const QString type = typeForContentsOfURL(path, &error);
    if (type.isEmpty()) {
        finish(nullptr, false, error);
        return;
    }
    std::unique_ptr<Document> document = makeDocumentWithContentsOfURL(path, type, &error);
    if (!document) {
        if (error.isNull())
            error = Error::make(CocoaErrorDomain, FileReadUnknownError,
                                QStringLiteral("\"%1\" could not be opened").arg(path));
        finish(nullptr, false, error);
        return;
    }
    // Added only once it was made, and before its windows, so that window code already finds it in
    // the controller.
    Document *raw = addDocument(std::move(document));
    known.reset();
    if (display) {
        raw->makeWindowControllers();
        raw->showWindows();
    }
    finish(raw, false, Error());
}

} // namespace platform
