/*
 * Carries a document between memory and its file: subclasses convert content to and from a
 * FileWrapper, and the code here does the disk work around that. Opening and reverting go through
 * readFromURL, saving through fileWrapperOfType and writeToPath; each of them, except a SaveTo
 * copy, ends on success in recordDiskState. Path changes go through setFileURL, which keeps the
 * controller's table in step.
 */
#include "platform/document/Document.h"

#include "platform/document/CanonicalPath_p.h"
#include "platform/document/DocumentController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace platform {

Document::Document(QObject *parent) : QObject(parent) {}

Document::~Document()
{
    // Deleted while still held by a controller: let go of it there instead of twice.
    if (controller_)
        controller_->forgetDocument(this);
}

QString Document::fileURL() const
{
    return fileURL_;
}

void Document::setFileURL(const QString &path)
{
    // The controller files documents under their canonical path, so the old key is needed to take
    // the old entry out.
    const QString old = canonicalFileURL_;
    fileURL_ = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    canonicalFileURL_ = path.isEmpty() ? QString() : detail::canonicalPath(fileURL_);
    if (controller_ && old != canonicalFileURL_)
        controller_->documentChangedFile(this, old);
}

QString Document::fileType() const
{
    return fileType_;
}

void Document::setFileType(const QString &type)
{
    fileType_ = type;
}

QDateTime Document::fileModificationDate() const
{
    return fileModificationDate_;
}

void Document::setFileModificationDate(const QDateTime &date)
{
    fileModificationDate_ = date;
}

DiskStamp Document::diskStamp() const
{
    return diskStamp_;
}

QString Document::displayName() const
{
    if (fileURL_.isEmpty())
        return QStringLiteral("Untitled");
    const QString name = QFileInfo(fileURL_).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name, not an extension: "a.tar.gz" gives "a.tar", while
    // ".notes" stays whole.
    return dot > 0 ? name.left(dot) : name;
}

DocumentController *Document::documentController() const
{
    return controller_;
}

void Document::recordDiskState(const QString &path)
{
    diskStamp_ = DiskStamp::ofPath(path);
    fileModificationDate_ = diskStamp_.modificationDate();
}

bool Document::initWithContentsOfURL(const QString &path, const QString &type, Error *error)
{
    // The place is set before reading, so a failed read leaves the path and type behind in the
    // document.
    setFileURL(path);
    setFileType(type);
    if (!readFromURL(fileURL_, type, error))
        return false;
    recordDiskState(fileURL_);
    return true;
}

bool Document::readFromURL(const QString &path, const QString &type, Error *error)
{
    std::optional<FileWrapper> wrapper = FileWrapper::readFromPath(path, error);
    if (!wrapper)
        return false;
    Error readError;
    if (!readFromFileWrapper(*wrapper, type, &readError)) {
        // A subclass may return false without filling in the error; callers still get one that is
        // not null.
        if (readError.isNull())
            readError = Error::make(CocoaErrorDomain, FileReadCorruptFileError,
                                    QStringLiteral("\"%1\" could not be read").arg(path));
        if (error)
            *error = readError;
        return false;
    }
    return true;
}

void Document::saveToURL(const QString &path, const QString &type, SaveOperation operation,
                         SaveCompletion completion)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    // Holds completion by reference, which works only because finish is called before saveToURL
    // returns.
    auto finish = [&completion](const Error &error) {
        if (completion)
            completion(error);
    };
    if (path.isEmpty()) {
        finish(Error::make(CocoaErrorDomain, FileWriteUnknownError, QStringLiteral("The document has no file")));
        return;
    }
    Error error;
    std::optional<FileWrapper> wrapper = fileWrapperOfType(type, &error);
    if (!wrapper || wrapper->isNull()) {
        if (error.isNull())
            error = Error::make(CocoaErrorDomain, FileWriteUnknownError,
                                QStringLiteral("Nothing to write for \"%1\"").arg(path));
        finish(error);
        return;
    }
    if (!wrapper->writeToPath(path, &error)) {
        finish(error);
        return;
    }
    if (operation != SaveOperation::SaveTo) {
        setFileURL(path);
        setFileType(type);
        // Must follow setFileURL, since it stamps the normalized fileURL_.
        recordDiskState(fileURL_);
    }
    finish(Error());
}

bool Document::revertToContentsOfURL(const QString &path, const QString &type, Error *error)
{
    // Reading comes first, so a failure leaves place, type and stamp as they were.
    if (!readFromURL(path, type, error))
        return false;
    setFileURL(path);
    setFileType(type);
    recordDiskState(fileURL_);
    return true;
}

void Document::makeWindowControllers() {}

void Document::showWindows() {}

void Document::close()
{
    // The controller deletes through deleteLater, so this object still exists when the call
    // returns.
    if (controller_)
        controller_->removeDocument(this);
}

} // namespace platform
