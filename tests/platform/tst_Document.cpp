/*
 * Checks the life of a document against real files in temporary folders: opening, look-up by path,
 * saving, reverting and closing. A test controller builds test documents, whose overrides turn
 * file wrappers into byte arrays and back, so the tests can compare what is in memory with what is
 * on disk. The disk stamp ties the two together: it must match the file after a successful read or
 * save and stay as it was after a failed one. The open and save helpers turn callbacks into return
 * values, which works only because the callbacks run before the calls return. Several tests set
 * modification times by hand so that stamps differ without waiting for the clock.
 */
#include "platform/document/DiskStamp.h"
#include "platform/document/Document.h"
#include "platform/document/DocumentController.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::DiskStamp;
using platform::Document;
using platform::DocumentController;
using platform::Error;
using platform::FileWrapper;
using platform::SaveOperation;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// These must equal the names the controller derives from the extensions .rtf and .rtfd, since the
// overrides below compare against them.
const QString textType = QStringLiteral("RTFDocumentType");
const QString packageType = QStringLiteral("RTFDDocumentType");

// A text in a plain file, or a package of two files ("a.txt" and "b.txt").
class TestDocument : public Document {
public:
    // Used for the text type only; the two parts below belong to the package type.
    QByteArray text;
    QByteArray partA, partB;
    // Makes the next request for a wrapper fail once, then resets itself.
    bool failNextWrapper = false;
    // Shows whether an open asked for display, without making real windows.
    int windowControllersMade = 0;

    // Both the type and the kind of wrapper must fit. A folder named like a text file has the text
    // type but is no regular file, so it ends in the error with code -4. The caller may pass no
    // error object.
    bool readFromFileWrapper(const FileWrapper &wrapper, const QString &type, Error *error) override
    {
        if (type == textType && wrapper.isRegularFile()) {
            text = wrapper.regularFileContents();
            return true;
        }
        if (type == packageType && wrapper.isDirectory()) {
            partA = wrapper.fileWrappers().value(QStringLiteral("a.txt")).regularFileContents();
            partB = wrapper.fileWrappers().value(QStringLiteral("b.txt")).regularFileContents();
            return true;
        }
        if (error)
            *error = Error::make(QStringLiteral("Test"), -4, QStringLiteral("wrong kind of file"));
        return false;
    }

    // Returns no wrapper on failure, with the reason in error if the caller gave one. A type other
    // than the text type is written as a package.
    std::optional<FileWrapper> fileWrapperOfType(const QString &type, Error *error) override
    {
        if (failNextWrapper) {
            // Cleared before returning, so a later save in the same test gets past this point.
            failNextWrapper = false;
            if (error)
                *error = Error::make(platform::CocoaErrorDomain, platform::FileWriteUnknownError, QStringLiteral("no data"));
            return std::nullopt;
        }
        if (type == textType)
            return FileWrapper::regularFile(text);
        FileWrapper package = FileWrapper::directory();
        package.addRegularFile(partA, QStringLiteral("a.txt"));
        package.addRegularFile(partB, QStringLiteral("b.txt"));
        return package;
    }

    void makeWindowControllers() override { ++windowControllersMade; }
};

class TestController : public DocumentController {
public:
    // Hands over a document only once its contents are read. On failure the half-made document is
    // freed here, and the caller gets null with the error that the reading filled in.
    std::unique_ptr<Document> makeDocumentWithContentsOfURL(const QString &path, const QString &type,
                                                            Error *error) override
    {
        auto document = std::make_unique<TestDocument>();
        if (!document->initWithContentsOfURL(path, type, error))
            return nullptr;
        return document;
    }
};

// What the open callback delivered, kept so that a test can check it after the call.
struct Opened {
    TestDocument *document = nullptr;
    bool alreadyOpen = false;
    Error error;
};

// Opens a path and returns the callback's arguments. The callback writes to locals of this
// function, so it has to run before the open call returns, and the check on called proves that it
// did. The cast relies on the controller making only test documents; a null document stays null.
Opened open(DocumentController &controller, const QString &path, bool display = true)
{
    Opened result;
    bool called = false;
    controller.openDocumentWithContentsOfURL(path, display, [&](Document *d, bool alreadyOpen, const Error &error) {
        called = true;
        result.document = static_cast<TestDocument *>(d);
        result.alreadyOpen = alreadyOpen;
        result.error = error;
    });
    EXPECT_TRUE(called);
    return result;
}

// Saves under the document's current type and returns the error from the callback. The result
// starts as an error, so a callback that is not run shows up as a failed save instead of passing
// for success.
Error save(Document &document, const QString &path, SaveOperation operation = SaveOperation::Save)
{
    Error result = Error::make(QStringLiteral("not called"), 1);
    document.saveToURL(path, document.fileType(), operation, [&](const Error &error) { result = error; });
    return result;
}

// Sets access and modification time to a whole second, on a link itself rather than on its target.
// A failed assertion here leaves only this helper, not the test that called it.
void setModificationTime(const QString &path, qint64 seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

TEST(Document, OpenReadsTheFileAndRecordsItsStamp)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Shopping.rtf");
    ASSERT_TRUE(writeFile(path, "milk"));
    TestController controller;

    Opened opened = open(controller, path);
    // Must stop the test on null, because the document is dereferenced just below.
    ASSERT_TRUE(opened.document) << opened.error.description.toStdString();
    EXPECT_FALSE(opened.alreadyOpen);
    EXPECT_TRUE(opened.error.isNull());
    TestDocument &doc = *opened.document;
    EXPECT_EQ(doc.text, "milk");
    EXPECT_EQ(doc.fileURL(), path);
    EXPECT_EQ(doc.fileType(), textType);
    // The display name is the file name without its extension.
    EXPECT_EQ(doc.displayName(), QStringLiteral("Shopping"));
    EXPECT_EQ(doc.windowControllersMade, 1);
    EXPECT_EQ(doc.documentController(), &controller);
    EXPECT_EQ(doc.diskStamp(), DiskStamp::ofPath(path));
    EXPECT_TRUE(doc.diskStamp().isValid());
    EXPECT_EQ(doc.fileModificationDate(), QFileInfo(path).lastModified().toUTC());
    EXPECT_EQ(controller.documents(), QList<Document *>{&doc});

    const QString packagePath = dir + QStringLiteral("/Two.rtfd");
    ASSERT_TRUE(QDir().mkpath(packagePath));
    ASSERT_TRUE(writeFile(packagePath + QStringLiteral("/a.txt"), "first"));
    ASSERT_TRUE(writeFile(packagePath + QStringLiteral("/b.txt"), "second"));
    // With display off the document is still opened and listed, but no window controllers are
    // made.
    Opened package = open(controller, packagePath, false);
    ASSERT_TRUE(package.document) << package.error.description.toStdString();
    EXPECT_EQ(package.document->partA, "first");
    EXPECT_EQ(package.document->partB, "second");
    EXPECT_EQ(package.document->fileType(), packageType);
    EXPECT_EQ(package.document->windowControllersMade, 0);
    EXPECT_EQ(controller.documents().size(), 2);
}

TEST(Document, AFileIsNeverOpenedTwice)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Notes")));
    const QString path = dir + QStringLiteral("/Notes/Note.rtf");
    ASSERT_TRUE(writeFile(path, "text"));
    // The link's target is relative, so it resolves next to the link and both folders lead to the
    // same file.
    ASSERT_EQ(::symlink("Notes", QFile::encodeName(dir + QStringLiteral("/Linked")).constData()), 0);
    TestController controller;
    Opened first = open(controller, path);
    ASSERT_TRUE(first.document);

    // The same path, one with a dot step, one that goes up and down again, and one through the
    // linked folder: all four must be recognised as the same file.
    const QString spellings[] = {
        path,
        dir + QStringLiteral("/Notes/./Note.rtf"),
        dir + QStringLiteral("/Notes/../Notes/Note.rtf"),
        dir + QStringLiteral("/Linked/Note.rtf"),
    };
    for (const QString &spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        Opened again = open(controller, spelling);
        EXPECT_EQ(again.document, first.document);
        EXPECT_TRUE(again.alreadyOpen);
        EXPECT_EQ(controller.documentForURL(spelling), first.document);
    }
    EXPECT_EQ(controller.documents().size(), 1);
    // Still one after four more opens with display on, so an already open document does not get a
    // second set.
    EXPECT_EQ(first.document->windowControllersMade, 1);
}

// The look-up by file follows a document to its new place (a rename, a save elsewhere) and
// forgets it when it closes; other documents are found throughout.
TEST(Document, LookUpFollowsRenamesAndRemovals)
{
    const QString dir = makeTempDir();
    const QString a = dir + QStringLiteral("/A.rtf");
    const QString b = dir + QStringLiteral("/B.rtf");
    const QString moved = dir + QStringLiteral("/Moved.rtf");
    ASSERT_TRUE(writeFile(a, "a"));
    ASSERT_TRUE(writeFile(b, "b"));
    TestController controller;
    Document *first = open(controller, a).document;
    Document *second = open(controller, b).document;
    ASSERT_TRUE(first && second);

    // The file moves on disk first and the document is told afterwards, so its new path exists
    // when it is set.
    ASSERT_TRUE(QFile::rename(a, moved));
    first->setFileURL(moved);
    EXPECT_EQ(controller.documentForURL(moved), first);
    EXPECT_EQ(controller.documentForURL(a), nullptr);
    EXPECT_EQ(controller.documentForURL(b), second);

    // A new file at the old place is a new document.
    ASSERT_TRUE(writeFile(a, "new"));
    // The look-up must not still tie the old path to the renamed document, or this open would
    // return that one.
    Opened fresh = open(controller, a);
    EXPECT_FALSE(fresh.alreadyOpen);
    EXPECT_NE(fresh.document, first);

    first->close();
    EXPECT_EQ(controller.documentForURL(moved), nullptr);
    EXPECT_EQ(controller.documentForURL(b), second);
    // Closing the first document must forget only its current path. It once stood at this one,
    // which now belongs to another document.
    EXPECT_EQ(controller.documentForURL(a), fresh.document);
}

TEST(Document, FailedOpensAddNoDocument)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/notes.txt"), "x"));
    // A folder with a text extension passes the type check, so the failure comes later, from the
    // document's own reading.
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Folder.rtf")));
    // Each row fails at a different stage: finding the type, reading the file, and accepting its
    // contents. The domain and code tell which stage spoke.
    struct Row {
        const char *name;
        QString path;
        QString domain;
        long long code;
    } rows[] = {
        {"unknown extension", dir + QStringLiteral("/notes.txt"), platform::CocoaErrorDomain, platform::FileReadUnknownError},
        {"missing file", dir + QStringLiteral("/gone.rtf"), platform::CocoaErrorDomain, platform::FileNoSuchFileError},
        {"subclass refuses the contents", dir + QStringLiteral("/Folder.rtf"), QStringLiteral("Test"), -4},
    };
    TestController controller;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Opened opened = open(controller, row.path);
        EXPECT_EQ(opened.document, nullptr);
        EXPECT_FALSE(opened.alreadyOpen);
        EXPECT_EQ(opened.error.domain, row.domain);
        EXPECT_EQ(opened.error.code, row.code);
    }
    EXPECT_TRUE(controller.documents().isEmpty());

    // The base controller knows no document classes.
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Note.rtf"), "x"));
    // The file is fine and its extension is known, so the open can fail only for want of a
    // document class.
    DocumentController plain;
    Opened opened = open(plain, dir + QStringLiteral("/Note.rtf"));
    EXPECT_EQ(opened.document, nullptr);
    EXPECT_FALSE(opened.error.isNull());
}

TEST(Document, TypesComeFromTheExtension)
{
    // Letter case does not matter, only the last extension counts (archive.rtf.zip has no type),
    // and the dot is needed (xyzrtf has none). The test makes none of these files.
    struct Row {
        const char *path;
        const char *type;
    } rows[] = {
        {"/n/A.rtf", "RTFDocumentType"},     {"/n/B.RTFD", "RTFDDocumentType"},
        {"/n/C.rbvlt", "FolderDocumentType"}, {"/n/.hidden.rtf", "RTFDocumentType"},
        {"/n/notes.txt", ""},                 {"/n/xyzrtf", ""},
        {"/n/archive.rtf.zip", ""},
    };
    DocumentController controller;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        Error error;
        EXPECT_EQ(controller.typeForContentsOfURL(QString::fromUtf8(row.path), &error), QString::fromUtf8(row.type));
        // An error must be set exactly when no type is found: an empty expected type needs an
        // error, any other needs none.
        EXPECT_EQ(error.isNull(), *row.type != '\0');
    }
}

TEST(Document, SaveWritesTheFileAndRecordsTheNewStamp)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(path, "old"));
    // Puts the old file far in the past, so the time of the save is certain to be later and the
    // stamps differ.
    setModificationTime(path, 1000000000);
    TestController controller;
    TestDocument *doc = open(controller, path).document;
    ASSERT_TRUE(doc);
    const DiskStamp before = doc->diskStamp();

    doc->text = "new text";
    Error error = save(*doc, path);
    EXPECT_TRUE(error.isNull()) << error.description.toStdString();
    EXPECT_EQ(readFile(path), "new text");
    EXPECT_NE(doc->diskStamp(), before);
    EXPECT_EQ(doc->diskStamp(), DiskStamp::ofPath(path));
    EXPECT_EQ(doc->fileModificationDate(), doc->diskStamp().modificationDate());
    EXPECT_GT(doc->fileModificationDate(), before.modificationDate());
    // The folder holds nothing but the note, hidden entries included, so a save leaves no
    // temporary file behind.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Note.rtf")});

    // Save to: a copy; the document stays with its file.
    const DiskStamp afterSave = doc->diskStamp();
    const QString copy = dir + QStringLiteral("/Copy.rtf");
    EXPECT_TRUE(save(*doc, copy, SaveOperation::SaveTo).isNull());
    EXPECT_EQ(readFile(copy), "new text");
    EXPECT_EQ(doc->fileURL(), path);
    // Writing a copy must not replace the stamp, which still has to describe the document's own
    // file.
    EXPECT_EQ(doc->diskStamp(), afterSave);

    // Save as: the document follows its new file.
    const QString moved = dir + QStringLiteral("/Moved.rtf");
    EXPECT_TRUE(save(*doc, moved, SaveOperation::SaveAs).isNull());
    EXPECT_EQ(doc->fileURL(), moved);
    EXPECT_EQ(doc->displayName(), QStringLiteral("Moved"));
    EXPECT_EQ(doc->diskStamp(), DiskStamp::ofPath(moved));
    EXPECT_EQ(controller.documentForURL(moved), doc);
    // The old file is still on disk, but no open document stands for it any more.
    EXPECT_EQ(controller.documentForURL(path), nullptr);
}

TEST(Document, PackageSaveRoundTrip)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Two.rtfd");
    // Made without a controller, so its type is set by hand below; the save helper reads it from
    // the document.
    TestDocument doc;
    doc.partA = "alpha";
    doc.partB = "beta";
    doc.setFileType(packageType);
    ASSERT_TRUE(save(doc, path, SaveOperation::SaveAs).isNull());
    EXPECT_EQ(readFile(path + QStringLiteral("/a.txt")), "alpha");
    EXPECT_EQ(readFile(path + QStringLiteral("/b.txt")), "beta");
    EXPECT_EQ(doc.diskStamp(), DiskStamp::ofPath(path));
    // The size of a package is the sum of its files: 5 bytes of "alpha" and 4 of "beta".
    EXPECT_EQ(doc.diskStamp().size, 9);

    // Read into a second document, so the parts can only have come from the disk.
    TestDocument reread;
    ASSERT_TRUE(reread.initWithContentsOfURL(path, packageType));
    EXPECT_EQ(reread.partA, "alpha");
    EXPECT_EQ(reread.partB, "beta");
}

TEST(Document, FailedSaveReportsTheErrorAndKeepsTheOldFile)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(path, "old contents"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/plain"), "a file, not a folder"));
    TestController controller;
    TestDocument *doc = open(controller, path).document;
    ASSERT_TRUE(doc);
    // Taken before the three failing saves and compared after them.
    const DiskStamp stamp = doc->diskStamp();

    // The subclass has nothing to write: its own error reaches the caller.
    doc->text = "new";
    doc->failNextWrapper = true;
    Error error = save(*doc, path);
    EXPECT_EQ(error.code, platform::FileWriteUnknownError);
    EXPECT_EQ(error.description, QStringLiteral("no data"));

    // The disk fills up half-way through the new bytes.
    doc->text = QByteArray(512 * 1024, 'n');
    // The limit on file size stands in for a full disk: 512 KiB are to be written, but writing is
    // cut off at 64 KiB.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error that the save can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Lowers only the soft limit, since an ordinary process could not raise the hard one again.
    limited.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    error = save(*doc, path);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler are both put back before the checks, so the rest of the run can
    // write files normally.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(error.domain, platform::CocoaErrorDomain);

    // No place for the file at all.
    error = save(*doc, dir + QStringLiteral("/plain/Note.rtf"), SaveOperation::SaveAs);
    EXPECT_FALSE(error.isNull());

    EXPECT_EQ(readFile(path), "old contents");
    EXPECT_EQ(doc->fileURL(), path);
    EXPECT_EQ(doc->diskStamp(), stamp);
    // Compares the file itself with the first stamp, so even a rewrite with the same bytes at a
    // later time would be noticed.
    EXPECT_EQ(DiskStamp::ofPath(path), stamp);
}

TEST(Document, RevertRereadsTheFile)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(path, "first"));
    // An old time makes sure that the rewrite below changes the stamp.
    setModificationTime(path, 1000000000);
    TestController controller;
    TestDocument *doc = open(controller, path).document;
    ASSERT_TRUE(doc);

    ASSERT_TRUE(writeFile(path, "changed elsewhere"));
    // The document does not follow the file by itself: its stamp stays at the last read until the
    // revert.
    EXPECT_NE(DiskStamp::ofPath(path), doc->diskStamp());
    Error error;
    ASSERT_TRUE(doc->revertToContentsOfURL(doc->fileURL(), doc->fileType(), &error)) << error.description.toStdString();
    EXPECT_EQ(doc->text, "changed elsewhere");
    EXPECT_EQ(doc->diskStamp(), DiskStamp::ofPath(path));

    // A revert that cannot read changes nothing.
    const DiskStamp stamp = doc->diskStamp();
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(doc->revertToContentsOfURL(path, doc->fileType(), &error));
    EXPECT_EQ(error.code, platform::FileNoSuchFileError);
    EXPECT_EQ(doc->text, "changed elsewhere");
    // The kept stamp describes a file that no longer exists, which is how the document was before
    // the attempt.
    EXPECT_EQ(doc->diskStamp(), stamp);
}

TEST(Document, CloseLeavesTheControllerAndTheDocumentIsDeletedLater)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/A.rtf"), "a"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/B.rtf"), "b"));
    // Declared outside the block to watch what the controller's destruction does; a QPointer turns
    // null when its object is deleted.
    QPointer<Document> b;
    {
        TestController controller;
        QPointer<Document> a = open(controller, dir + QStringLiteral("/A.rtf")).document;
        b = open(controller, dir + QStringLiteral("/B.rtf")).document;
        ASSERT_TRUE(a && b);

        a->close();
        EXPECT_EQ(controller.documents(), QList<Document *>{b.data()});
        EXPECT_EQ(controller.documentForURL(dir + QStringLiteral("/A.rtf")), nullptr);
        ASSERT_TRUE(a);   // still usable by the code that called close()
        // The tie to the controller is cut inside close(), before the document is deleted.
        EXPECT_EQ(a->documentController(), nullptr);
        // Deferred deletions wait for an event loop, which does not run here, so they are
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(a.isNull());

        // Reopening after close makes a new document.
        Opened again = open(controller, dir + QStringLiteral("/A.rtf"));
        EXPECT_FALSE(again.alreadyOpen);
        // The second document and the reopened first one; the closed one is no longer counted.
        EXPECT_EQ(controller.documents().size(), 2);
    }
    // The controller owns what is still open.
    EXPECT_TRUE(b.isNull());
}

TEST(Document, SharedControllerIsTheFirstOneMade)
{
    // Holds only if no controller from elsewhere is still alive, so tests have to destroy the ones
    // they make.
    ASSERT_EQ(DocumentController::sharedDocumentController(), nullptr);
    {
        TestController first;
        // A later controller must not take the place of the first. It is also destroyed first, as
        // locals go in reverse order.
        DocumentController second;
        EXPECT_EQ(DocumentController::sharedDocumentController(), &first);
    }
    EXPECT_EQ(DocumentController::sharedDocumentController(), nullptr);
}

TEST(DiskStamp, SeesReplacementsAndChangesInsidePackages)
{
    const QString dir = makeTempDir();
    const QString file = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(file, "same"));
    setModificationTime(file, 1000000000);
    const DiskStamp original = DiskStamp::ofPath(file);
    ASSERT_TRUE(original.isValid());
    EXPECT_EQ(original.size, 4);
    // The product is 10^18, too large for 32 bits, so one factor is widened before multiplying.
    EXPECT_EQ(original.modificationTimeNs, qint64(1000000000) * 1000000000);
    EXPECT_EQ(DiskStamp::ofPath(file), original);

    // Same size, same time, new inode: a replacement all the same.
    const QString other = dir + QStringLiteral("/other");
    // Four bytes, like "same", and given the same time below, so size and time cannot tell the two
    // files apart.
    ASSERT_TRUE(writeFile(other, "diff"));
    setModificationTime(other, 1000000000);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
    EXPECT_NE(DiskStamp::ofPath(file), original);

    // A file rewritten in place inside a package leaves the package folder's own time alone.
    const QString package = dir + QStringLiteral("/Two.rtfd");
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/sub")));
    ASSERT_TRUE(writeFile(package + QStringLiteral("/TXT.rtf"), "text"));
    ASSERT_TRUE(writeFile(package + QStringLiteral("/sub/pic.png"), "pic"));
    // Times are set once everything exists, because creating an entry updates the time of its
    // folder. The empty string stands for the package itself.
    for (const char *item : {"/TXT.rtf", "/sub/pic.png", "/sub", ""})
        setModificationTime(package + QString::fromUtf8(item), 1000000000);
    const DiskStamp packageStamp = DiskStamp::ofPath(package);
    // Four bytes of text and three of picture, the latter found in a subfolder; the folders add
    // nothing.
    EXPECT_EQ(packageStamp.size, 7);
    // The new bytes have the same length, so the size stays at 7 and only the time set next can
    // give the change away.
    ASSERT_TRUE(writeFile(package + QStringLiteral("/sub/pic.png"), "PIC"));
    setModificationTime(package + QStringLiteral("/sub/pic.png"), 1000000005);
    // Puts the subfolder back to the old time, leaving the picture as the only newer item.
    setModificationTime(package + QStringLiteral("/sub"), 1000000000);
    const DiskStamp changed = DiskStamp::ofPath(package);
    EXPECT_EQ(changed.inode, packageStamp.inode);
    // The stamp of a package carries the newest time found inside it: 1000000005 s from the
    // picture, although the package folder still has 1000000000 s.
    EXPECT_EQ(changed.modificationTimeNs, qint64(1000000005) * 1000000000);
    EXPECT_NE(changed, packageStamp);

    // A missing path gives an invalid stamp, and its date is invalid too, rather than a date that
    // looks real.
    EXPECT_FALSE(DiskStamp::ofPath(dir + QStringLiteral("/missing")).isValid());
    EXPECT_FALSE(DiskStamp::ofPath(dir + QStringLiteral("/missing")).modificationDate().isValid());
}
