/*
 * Checks a note document from its file on disk to its windows and back: opening, the settings
 * stored beside the text, saving, switching formats, closing, searching and printing. Where a file
 * is involved, the test writes a small one into a temporary folder, opens it, works on the model
 * and then looks at the disk again. openNote() gives a document that the test itself owns, while
 * openInController() registers it with the shared controller for tests that close it. Save
 * callbacks must have run by the time saveToURL() returns, because the tests check their flags at
 * once without running the event loop.
 */
#include <gtest/gtest.h>

#include "app/browser/RBFolderWindowController.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "app/themes/Theme.h"
#include "app/windows/RBWindowController.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QTest>

#include <sys/stat.h>

namespace {

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

// The optional comment goes into the RTF document comment, the place where a text note keeps its
// settings. Leaving it out produces a plain RTF file as another program might write it.
QByteArray rtf(const QString &text, const std::optional<QString> &comment = std::nullopt)
{
    platform::DocumentAttributes attributes;
    attributes.comment = comment;
    return platform::RtfWriter::write(platform::AttributedString(text), attributes);
}

// The caller owns the result, and the shared controller never hears of it. A failed read gives
// null, with the reason in error if a pointer was passed, so a test can check refusals as well as
// successes.
std::unique_ptr<RBDocument> openNote(const QString &path, const QString &type, platform::Error *error = nullptr)
{
    auto doc = std::make_unique<RBDocument>();
    if (!doc->initWithContentsOfURL(path, type, error))
        return nullptr;
    return doc;
}

// Opened through the application's controller, which owns it (close() needs one).
RBDocument *openInController(const QString &path, const QString &type)
{
    // Stays null unless the callback runs before the open call returns. The callback captures this
    // local by reference, so the helper depends on opening being synchronous; callers assert on
    // the result.
    RBDocument *opened = nullptr;
    RBEdgeDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
        path, true, [&](platform::Document *doc, bool, const platform::Error &error) {
            EXPECT_FALSE(error) << error.description.toStdString();
            opened = static_cast<RBDocument *>(doc);
        });
    return opened;
}

// Only looks for the pointer in the controller's list and does not dereference it here, so a test
// may ask about a document that close() has already let go.
bool isOpen(RBDocument *doc)
{
    return RBEdgeDocumentController::sharedDocumentController()->documents().contains(doc);
}

// An attachment in attributed text is one placeholder character carrying the attachment as an
// attribute. Both parts are needed, so the character is appended together with the picture
// attributes.
platform::AttributedString withPicture(const QString &before)
{
    platform::AttributedString text(before);
    platform::TextAttributes picture;
    // The length is given explicitly: one byte 0x89 plus the eight characters of "PNG fake" make
    // 9. The bytes are no real image, which is enough because the tests only look at whether an
    // attachment is present.
    picture.setAttachment(platform::TextAttachment(platform::FileWrapper::regularFile(QByteArray("\x89PNG fake", 9), QStringLiteral("image.png"))));
    text.append(QString(QChar(platform::TextAttachment::Character)), picture);
    return text;
}

TEST(RBDocument, TextNoteWithoutSettingsOpensWithDefaults)
{
    const QString dir = makeTempDir();
    // Three ways a file can lack usable settings: no comment, a comment that does not parse, and
    // valid JSON of the wrong shape. None of them may stop the note from opening or cost it its
    // text.
    const struct { const char *name; std::optional<QString> comment; } rows[] = {
        {"no comment", std::nullopt},
        {"comment that is not JSON", QStringLiteral("just words {")},
        {"JSON that is not an object", QStringLiteral("[1,2]")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row overwrites the same file, so the title expected below is the same for all
        // three.
        const QString path = dir + QStringLiteral("/Groceries.rtf");
        ASSERT_TRUE(writeFile(path, rtf(QStringLiteral("milk, eggs"), row.comment)));
        auto doc = openNote(path, RTFDocumentType);
        ASSERT_TRUE(doc);
        DataModel *m = doc->model();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->location(), QPointF(0.5, 0));
        EXPECT_EQ(m->anchor(), 0);
        EXPECT_EQ(m->screenIndex(), 0u);
        EXPECT_FALSE(m->isExpanded());
        ASSERT_TRUE(m->attributedString());
        EXPECT_EQ(m->attributedString()->string(), QStringLiteral("milk, eggs"));
        ASSERT_TRUE(m->theme());
        // With no stored title, the theme takes the file name without its extension: Groceries.rtf
        // gives "Groceries".
        EXPECT_EQ(m->theme()->title(), QStringLiteral("Groceries"));
        EXPECT_FALSE(m->bookmarkData().isEmpty());   // a bookmark of the note's own file
        EXPECT_TRUE(doc->textWasRead());
    }
}

TEST(RBDocument, SettingsAndTextRoundTrip)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Plans.rtf");
    ASSERT_TRUE(writeFile(path, rtf(QStringLiteral("first"))));
    auto doc = openNote(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    doc->model()->setLocation(QPointF(1, 0.25));
    doc->model()->setWindowSize(QSizeF(300, 420));
    // Braces and the backslash are RTF syntax and must be escaped on writing, and the accented
    // letters lie outside ASCII. An error in either escape would change the string that is read
    // back.
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("Ünïcødé, {braces} and \\ backslash")));
    doc->setBackgroundColor(platform::TextColor::fromRgb8(254, 243, 139));
    platform::Error error;
    // Set only by the callback. Without it, a save that never reported would look like a success,
    // since error starts out empty.
    bool done = false;
    doc->saveToURL(path, RTFDocumentType, platform::SaveOperation::Save, [&](const platform::Error &e) { error = e; done = true; });
    ASSERT_TRUE(done);
    ASSERT_FALSE(error) << error.description.toStdString();
    EXPECT_FALSE(doc->model()->isDirty());

    // A second document reads the file afresh, so the values compared below come from the disk and
    // not from the first model's memory.
    auto again = openNote(path, RTFDocumentType);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->model()->location(), QPointF(1, 0.25));
    EXPECT_EQ(again->model()->windowSize(), QSizeF(300, 420));
    EXPECT_EQ(again->model()->attributedString()->string(), QStringLiteral("Ünïcødé, {braces} and \\ backslash"));
    ASSERT_TRUE(again->backgroundColor());
    // The colour is compared by its 8-bit components, so a rounding slip on the way through the
    // settings, say 254 becoming 253, would show.
    EXPECT_EQ(again->backgroundColor()->red8(), 254);
    EXPECT_EQ(again->backgroundColor()->green8(), 243);
    EXPECT_EQ(again->backgroundColor()->blue8(), 139);
}

TEST(RBDocument, FolderNoteFiles)
{
    const QString dir = makeTempDir();
    const QString bad = dir + QStringLiteral("/Bad.rbvlt");
    // The bytes 0xff and 0xfe never occur in UTF-8, so this cannot be parsed as JSON. Unlike a
    // text note with bad settings, a folder note has no text to fall back on, and opening must
    // fail with an error.
    ASSERT_TRUE(writeFile(bad, QByteArray("{\"anchor\":\xff\xfe}")));
    platform::Error error;
    EXPECT_FALSE(openNote(bad, FolderDocumentType, &error));
    EXPECT_EQ(error.domain, OSStatusErrorDomain);
    EXPECT_EQ(error.code, -4);

    const QString empty = dir + QStringLiteral("/Empty.rbvlt");
    // An empty object is valid: the note opens with defaults. Its bookmark stays empty, whereas a
    // text note without settings gets a bookmark of its own file.
    ASSERT_TRUE(writeFile(empty, "{}"));
    auto doc = openNote(empty, FolderDocumentType);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->model()->bookmarkData().isEmpty());
    EXPECT_EQ(doc->model()->fileType(), FolderDocumentType);

    // A folder note's file is its settings JSON alone.
    doc->model()->setLocation(QPointF(0, 0.5));
    bool done = false;
    doc->saveToURL(empty, FolderDocumentType, platform::SaveOperation::Save, [&](const platform::Error &e) { EXPECT_FALSE(e); done = true; });
    ASSERT_TRUE(done);
    // Compares bytes, so jsonData() must give the same output after the save as it did during it.
    // A value that changed with each call would break this.
    EXPECT_EQ(readFile(empty), doc->model()->jsonData());
}

// Storage makes the controllers through the factories registered at start-up.
TEST(RBDocument, EachKindOfNoteGetsItsWindowController)
{
    const QString dir = makeTempDir();
    platform::FileWrapper package = platform::RtfWriter::writePackage(platform::AttributedString(QStringLiteral("pkg")), {});
    ASSERT_TRUE(package.writeToPath(dir + QStringLiteral("/Package.rtfd")));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Plain.rtf"), rtf(QStringLiteral("plain"))));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Folder.rbvlt"), "{}"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Other.txt"), "other"));
    enum class Kind { Text, Folder, None };
    // The last row is a type with no window controller. Its document still opens, and
    // makeWindowControllers() must then leave the controller null instead of failing.
    const struct { const char *name; QString type; Kind kind; } rows[] = {
        {"Plain.rtf", RTFDocumentType, Kind::Text},
        {"Package.rtfd", RTFDDocumentType, Kind::Text},
        {"Folder.rbvlt", FolderDocumentType, Kind::Folder},
        {"Other.txt", QStringLiteral("PlainTextType"), Kind::None},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto doc = openNote(dir + QLatin1Char('/') + QLatin1String(row.name), row.type);
        ASSERT_TRUE(doc);
        // openNote() only reads the file, so the window controllers have to be asked for here.
        doc->makeWindowControllers();
        RBDocumentWindowController *controller = doc->windowController();
        // Each line compares two booleans and so checks both directions: for Folder.rbvlt the text
        // cast must fail and the folder cast succeed. Casting a null controller gives null, so the
        // None row needs no guard here.
        EXPECT_EQ(dynamic_cast<RBTextViewWindowController *>(controller) != nullptr, row.kind == Kind::Text);
        EXPECT_EQ(dynamic_cast<RBFolderWindowController *>(controller) != nullptr, row.kind == Kind::Folder);
        EXPECT_EQ(controller == nullptr, row.kind == Kind::None);
        if (controller) {
            EXPECT_EQ(dynamic_cast<RBWindowController *>(controller)->document(), doc.get());
        }
    }
}

// The format follows the content: a note with a picture has to be an RTFD package, and one without
// goes back to a single RTF file. Each save passes the document's current path and type, and the
// document changes both itself.
TEST(RBDocument, PicturesSwitchBetweenRtfAndRtfd)
{
    const QString dir = makeTempDir();
    const QString rtfPath = dir + QStringLiteral("/Shopping.rtf");
    ASSERT_TRUE(writeFile(rtfPath, rtf(QStringLiteral("list"))));
    auto doc = openNote(rtfPath, RTFDocumentType);
    ASSERT_TRUE(doc);

    doc->model()->setAttributedString(withPicture(QStringLiteral("list ")));
    bool done = false;
    // Asks for RTF at Shopping.rtf, but the attachment makes the save produce Shopping.rtfd. The
    // old file must be gone afterwards, or the folder would hold the same note twice.
    doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, [&](const platform::Error &e) { EXPECT_FALSE(e); done = true; });
    ASSERT_TRUE(done);
    const QString rtfdPath = dir + QStringLiteral("/Shopping.rtfd");
    EXPECT_EQ(doc->fileType(), RTFDDocumentType);
    EXPECT_EQ(doc->fileURL(), rtfdPath);
    EXPECT_FALSE(QFileInfo::exists(rtfPath));
    EXPECT_TRUE(QFileInfo(rtfdPath).isDir());
    // TXT.rtf is the file inside an RTFD package that holds the text.
    EXPECT_TRUE(QFileInfo::exists(rtfdPath + QStringLiteral("/TXT.rtf")));
    auto reread = openNote(rtfdPath, RTFDDocumentType);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->model()->attributedString()->containsAttachments());

    // Dropping the attachment triggers the way back: the package directory is replaced by a plain
    // file under the original name.
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("list")));
    // Reset before the second save; the value left from the first would otherwise satisfy the
    // assertion below.
    done = false;
    doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, [&](const platform::Error &e) { EXPECT_FALSE(e); done = true; });
    ASSERT_TRUE(done);
    EXPECT_EQ(doc->fileType(), RTFDocumentType);
    EXPECT_EQ(doc->fileURL(), rtfPath);
    EXPECT_TRUE(QFileInfo(rtfPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(rtfdPath));
}

// Adding a picture would normally turn Shopping.rtf into Shopping.rtfd, but here that name belongs
// to a different note. The save must pick a free name, Shopping-2.rtfd, and still remove its own
// old file.
TEST(RBDocument, SwitchNeverOverwritesAnotherNote)
{
    const QString dir = makeTempDir();
    const QString rtfPath = dir + QStringLiteral("/Shopping.rtf");
    const QString other = dir + QStringLiteral("/Shopping.rtfd");
    ASSERT_TRUE(writeFile(rtfPath, rtf(QStringLiteral("mine"))));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(writeFile(other + QStringLiteral("/TXT.rtf"), rtf(QStringLiteral("someone else's"))));

    auto doc = openNote(rtfPath, RTFDocumentType);
    ASSERT_TRUE(doc);
    doc->model()->setAttributedString(withPicture(QStringLiteral("mine ")));
    bool done = false;
    doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, [&](const platform::Error &e) { EXPECT_FALSE(e); done = true; });
    ASSERT_TRUE(done);
    EXPECT_EQ(doc->fileURL(), dir + QStringLiteral("/Shopping-2.rtfd"));
    EXPECT_TRUE(QFileInfo(doc->fileURL()).isDir());
    EXPECT_FALSE(QFileInfo::exists(rtfPath));
    // Reads the other package from disk again, since its mere existence would not show that its
    // text survived.
    const std::optional<platform::AttributedString> untouched = platform::RtfReader::readPath(other);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->string(), QStringLiteral("someone else's"));
}

TEST(RBDocument, UnreadableNoteIsNeverWrittenBack)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Broken.rtf");
    // Opens five groups and closes none, so the reader cannot finish the text.
    const QByteArray garbage("{\\rtf1 {{{{ this is not finished", 31);
    ASSERT_TRUE(writeFile(path, garbage));
    RBDocument *doc = openInController(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    // The document opens without an error but remembers that its text was not read. The model then
    // holds an empty string, which must never reach the file.
    EXPECT_FALSE(doc->textWasRead());
    ASSERT_TRUE(doc->model()->attributedString());
    EXPECT_TRUE(doc->model()->attributedString()->isEmpty());

    // Marked dirty so that the save has something to write; the refusal must come from the unread
    // text and not from a lack of changes.
    doc->model()->setDirty(true);
    platform::Error error;
    doc->saveToURL(path, RTFDocumentType, platform::SaveOperation::Save, [&](const platform::Error &e) { error = e; });
    EXPECT_TRUE(error);
    EXPECT_EQ(readFile(path), garbage);

    // Closing normally rewrites the file even when nothing changed, which here would replace the
    // user's bytes with an empty note. The close must go through without writing.
    doc->close();
    EXPECT_EQ(readFile(path), garbage);
    EXPECT_FALSE(isOpen(doc));
}

TEST(RBDocument, FailedSaveKeepsTheNoteDirtyAndOpen)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Draft.rtf");
    ASSERT_TRUE(writeFile(path, rtf(QStringLiteral("old"))));
    RBDocument *doc = openInController(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    // A place nothing can be written to, not even by root.
    doc->setFileURL(QStringLiteral("/proc/self/no-such-folder/Draft.rtf"));
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("new words")));
    doc->model()->setDirty(true);
    platform::Error error;
    doc->saveToURL(doc->fileURL(), RTFDocumentType, platform::SaveOperation::Save, [&](const platform::Error &e) { error = e; });
    EXPECT_TRUE(error);
    // The flag may be cleared only by a successful write; otherwise the unsaved words would count
    // as stored.
    EXPECT_TRUE(doc->model()->isDirty());

    // close() saves first, and that save fails, so the document has to stay with the controller
    // and keep its text.
    doc->close();
    // Runs the event loop briefly, so that a close put off until later would also have happened
    // before the check.
    QTest::qWait(10);
    EXPECT_TRUE(isOpen(doc));
    EXPECT_EQ(doc->model()->attributedString()->string(), QStringLiteral("new words"));

    // Back where it can be written, the close goes through.
    doc->setFileURL(path);
    doc->close();
    EXPECT_FALSE(isOpen(doc));
    EXPECT_EQ(platform::RtfReader::readPath(path)->string(), QStringLiteral("new words"));
}

TEST(RBDocument, CloseRewritesEvenAnUnchangedNote)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Same.rtf");
    ASSERT_TRUE(writeFile(path, rtf(QStringLiteral("same"))));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    RBDocument *doc = openInController(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    doc->close();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    // Replacing a file atomically means writing a new one while the old still exists and renaming
    // it into place, so the inode number must differ. Writing into the old file would keep it.
    EXPECT_NE(before.st_ino, after.st_ino);   // written anew, atomically
    // The file was created without a comment, so finding one shows that closing stored the
    // settings.
    EXPECT_TRUE(readFile(path).contains("\\doccomm"));
}

TEST(RBDocument, FindFoldsCaseDiacriticsAndWidth)
{
    struct Row { const char *haystack; const char *needle; qsizetype location, length; };
    // Positions and lengths count QString units in the original haystack, not in a folded copy. In
    // "Buy café beans" the word café starts after the four characters "Buy ", hence 4 and 4. A
    // location of -1 means that no range is expected, which includes the empty needle.
    const Row rows[] = {
        {"Buy café beans", "CAFE", 4, 4},
        {"Buy café beans", "beans", 9, 5},
        {"ＡＢＣ note", "abc", 0, 3},
        {"Zurich, again", "Zürich", 0, 6},
        {"nothing here", "missing", -1, 0},
        {"anything", "", -1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.needle);
        const std::optional<platform::TextRange> r = RBDocument::findFolded(QString::fromUtf8(row.haystack), QString::fromUtf8(row.needle));
        if (row.location < 0) {
            EXPECT_FALSE(r);
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->location, row.location);
            EXPECT_EQ(r->length, row.length);
        }
    }
}

TEST(RBDocument, FindExpandsOrCollapsesTheNote)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Find.rtf");
    ASSERT_TRUE(writeFile(path, rtf(QStringLiteral("The Zürich trip"))));
    RBDocument *doc = openInController(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->windowController());
    DataModel *m = doc->model();

    // The fold and unfold animations run to their end before the flags are looked at.
    auto settle = [doc] {
        // Waits in steps of 10 ms, at most 500 times, so a stuck animation costs about five
        // seconds instead of hanging the test.
        for (int i = 0; i < 500 && dynamic_cast<RBWindowController *>(doc->windowController())->isAnimating(); ++i)
            QTest::qWait(10);
    };
    // The needle lacks the umlaut and the capital, so this also relies on folding. The expanded
    // flag must be set as soon as the call returns; the animation is awaited afterwards, before
    // the next search starts.
    EXPECT_TRUE(doc->findNotes(QStringLiteral("zurich")));
    EXPECT_TRUE(m->isExpanded());
    settle();
    EXPECT_FALSE(doc->findNotes(QStringLiteral("paris")));
    settle();
    EXPECT_FALSE(m->isExpanded());

    // A detached note is left as it is when nothing matches: expanded by hand here, it must stay
    // expanded, where the attached note above folded.
    m->setDetached(true);
    m->setExpanded(true);
    EXPECT_FALSE(doc->findNotes(QStringLiteral("paris")));
    EXPECT_TRUE(m->isExpanded());
    doc->close();
}

TEST(RBDocument, PrintsToPdf)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Print.rtf");
    ASSERT_TRUE(writeFile(path, rtf(QStringLiteral("Printed words\nand a second line"))));
    auto doc = openNote(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->printInfo().margins, QMarginsF(72, 72, 72, 72));
    // PDF output goes to a file, so the test needs neither a printer nor a print dialog.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir + QStringLiteral("/out.pdf");
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(doc->printTo(printer, true, true));
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF"));
}

TEST(RBDocument, QueryLockIsOnePerDocument)
{
    RBDocument doc;
    QMutex &a = doc.lockQuery(true);
    QMutex &b = doc.lockQuery(false);
    EXPECT_EQ(&a, &b);
    // QMutex is not recursive by default, so tryLock() succeeds only if neither lockQuery() call
    // left it locked, whatever its argument. It is unlocked again because a locked mutex must not
    // be destroyed.
    EXPECT_TRUE(a.tryLock());
    a.unlock();
}

} // namespace
