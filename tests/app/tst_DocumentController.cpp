/*
 * Runs the note controller on real files and checks both the open documents and what is left on
 * disk. A test writes its files first and then calls start(), which opens them; after that it
 * saves, moves folders, changes files from outside or sends commands. Timer ticks and watch events
 * are mostly replaced by direct calls, so little real time passes, while one test lets a shell
 * process change the files and waits for the watch. Alerts reach a responder that records them and
 * returns the answer the test has set.
 */
#include <gtest/gtest.h>

#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/windows/RBWindowController.h"
#include "framework/RBPath.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/document/FileVersions.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/ui/Alert.h"
#include "tests/app/NotesFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace {

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

using notestest::TestController;

// The JSON travels in the document's comment attribute, where a text note keeps its settings.
// Without JSON the attribute stays unset, and the note is one that has no stored settings.
QByteArray noteRtf(const QString &text, const QString &json = {})
{
    platform::DocumentAttributes a;
    if (!json.isEmpty())
        a.comment = json;
    return platform::RtfWriter::write(platform::AttributedString(text), a);
}

using notestest::names;
using notestest::textOf;

using notestest::documentNamed;

// An outside program's rewrite: a new file renamed over the old one, as sync services do, with
// a distinct modification time.
// Lets the notes' unfold and fold animations run to their end.
void letNotesSettle(const QList<RBDocument *> &docs)
{
    // The wait is capped at five seconds. When the time is up the function just returns, and the
    // caller's own checks show whether the notes got where they should.
    QDeadlineTimer deadline(5000);
    auto busy = [&] {
        // A document whose window controller is missing or of another type counts as idle, since
        // the cast then gives null.
        for (RBDocument *doc : docs)
            if (auto *controller = dynamic_cast<RBWindowController *>(doc->windowController()); controller && controller->isAnimating())
                return true;
        return false;
    };
    // qWait runs the event loop between looks. A plain sleep would hold up the animations it is
    // waiting for.
    while (busy() && !deadline.hasExpired())
        QTest::qWait(10);
}

// A failed assertion in here leaves only this helper; the test that called it carries on.
void rewriteFromOutside(const QString &path, const QByteArray &bytes)
{
    QThread::msleep(5);
    // The temporary file lies beside the target because rename works only within one file system.
    // The C function is used because it replaces an existing file, which QFile::rename refuses to
    // do.
    const QString temp = path + QStringLiteral(".sync-tmp");
    ASSERT_TRUE(writeFile(temp, bytes));
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
}

class DocumentControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes = RBDocumentController::applicationSupportFolderPath();
        ASSERT_TRUE(QDir().mkpath(notes));
        // The answer is read at the moment an alert appears, so a test can change it between two
        // calls. The responder holds a pointer to the fixture, which is why TearDown removes it.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) { alerts.append(spec); return alertAnswer; });
    }
    void TearDown() override { platform::Alert::setResponder({}); }

    QString notes;
    QList<platform::AlertSpec> alerts;
    // Position of the pressed button in the alert's list: 0 is the first, 1 the second.
    int alertAnswer = 0;
};

TEST_F(DocumentControllerTest, StartUpOpensEveryNoteFileByItsName)
{
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/A.rtf"), noteRtf(QStringLiteral("a"))));
    // An RTFD note is a folder with its text in TXT.rtf, and the upper-case ending has to be
    // recognised too. Of the files below, notes.txt is the one that must not open, while the
    // hidden RTF file does.
    ASSERT_TRUE(QDir().mkpath(notes + QStringLiteral("/B.RTFD")));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/B.RTFD/TXT.rtf"), noteRtf(QStringLiteral("b"))));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/C.rbvlt"), "{}"));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/notes.txt"), "plain"));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/.hidden.rtf"), noteRtf(QStringLiteral("h"))));
    // Folder stacks live in a folder of their own, yet Desk.rbvlt ends up in the same list as the
    // notes.
    const QString folders = RBDocumentController::folderStacksFolderPath();
    ASSERT_TRUE(QDir().mkpath(folders));
    ASSERT_TRUE(writeFile(folders + QStringLiteral("/Desk.rbvlt"), "{\"anchor\":2}"));

    // Stored before start(), which brings the 150 down to 100 and writes the corrected value back
    // to the defaults.
    platform::UserDefaults::standard().setInteger(QStringLiteral("HeaderWindowSize"), 150);
    TestController c;
    c.start();
    EXPECT_EQ(names(c.noteDocuments()),
              (QStringList{QStringLiteral(".hidden.rtf"), QStringLiteral("A.rtf"), QStringLiteral("B.RTFD"),
                           QStringLiteral("C.rbvlt"), QStringLiteral("Desk.rbvlt")}));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("HeaderWindowSize")), 100);
    EXPECT_EQ(c.headerSize(), 100);
    for (RBDocument *d : c.noteDocuments()) {
        EXPECT_TRUE(d->windowController()) << d->fileURL().toStdString();
        EXPECT_TRUE(d->modificationDate().isValid());
    }
    // Opening again opens nothing twice.
    c.openDocuments();
    // Four documents come from the notes folder and one from the folder stacks.
    EXPECT_EQ(c.noteDocuments().size(), 5);
}

TEST_F(DocumentControllerTest, StartUpLeavesCleanNotesUntouched)
{
    const QByteArray bytes = noteRtf(QStringLiteral("keep me"), QStringLiteral("{\"anchor\":1,\"locationX\":\"0.3\",\"locationY\":\"1\"}"));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Keep.rtf"), bytes));
    {
        // The inner scope ends the controller's life before the file is read again, so a write
        // made on quitting or on destruction would show up in the comparison too.
        TestController c;
        c.start();
        ASSERT_EQ(c.noteDocuments().size(), 1);
        // The quit notification saves dirty notes only.
        platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillTerminateNotification);
    }
    // All the bytes are compared, since a needless save could keep the text and still change the
    // file.
    EXPECT_EQ(readFile(notes + QStringLiteral("/Keep.rtf")), bytes);
}

TEST_F(DocumentControllerTest, NewCommandMakesNumberedUntitledNotes)
{
    TestController c;
    c.start();
    RBDocument *first = c.newDocument();
    RBDocument *second = c.newDocument();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(first->fileURL()).fileName(), QStringLiteral("Untitled.rtf"));
    // The first note takes the plain name and numbering starts at 2, so there is no "Untitled-1".
    EXPECT_EQ(QFileInfo(second->fileURL()).fileName(), QStringLiteral("Untitled-2.rtf"));
    EXPECT_TRUE(first->model()->isExpanded());
    EXPECT_TRUE(second->model()->isExpanded());
    // The new note is on disk already, and its settings are in the RTF comment group.
    EXPECT_TRUE(readFile(second->fileURL()).contains("\\doccomm"));
}

TEST_F(DocumentControllerTest, SwitchingTheNotesFolder)
{
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/One.rtf"), noteRtf(QStringLiteral("one"))));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/.keep"), "not a note: stays"));
    TestController c;
    c.start();
    ASSERT_EQ(c.noteDocuments().size(), 1);

    // The same folder, however spelt, changes nothing.
    const QString link = makeTempDir() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(notes, link));
    // A trailing slash, a symbolic link and an empty path, which stands for the default folder,
    // all lead to the folder in use. The call reports success although nothing moves.
    for (const QString &same : {notes + QStringLiteral("/"), link, QString()}) {
        EXPECT_TRUE(c.moveDocumentsFolderPathTo(same, true));
        EXPECT_EQ(c.noteDocuments().size(), 1);
        EXPECT_TRUE(QFileInfo::exists(notes + QStringLiteral("/One.rtf")));
    }
    // Never into a folder inside itself.
    EXPECT_FALSE(c.moveDocumentsFolderPathTo(notes + QStringLiteral("/inner"), true));
    EXPECT_EQ(c.documentsFolderPath(), notes);
    EXPECT_TRUE(QFileInfo::exists(notes + QStringLiteral("/One.rtf")));
    EXPECT_EQ(c.noteDocuments().size(), 1);

    const QString elsewhere = makeTempDir() + QStringLiteral("/Synced Notes");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // This file has the name of the note about to move in. It keeps both name and text, while the
    // incoming note becomes One-2.rtf, and afterwards both are open.
    ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/One.rtf"), noteRtf(QStringLiteral("already there"))));
    EXPECT_TRUE(c.moveDocumentsFolderPathTo(elsewhere, true));
    EXPECT_EQ(c.documentsFolderPath(), elsewhere);
    EXPECT_EQ(textOf(elsewhere + QStringLiteral("/One.rtf")), QStringLiteral("already there"));
    EXPECT_EQ(textOf(elsewhere + QStringLiteral("/One-2.rtf")), QStringLiteral("one"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/.keep")));
    EXPECT_TRUE(QFileInfo::exists(notes + QStringLiteral("/.keep")));
    EXPECT_EQ(names(c.noteDocuments()), (QStringList{QStringLiteral("One-2.rtf"), QStringLiteral("One.rtf")}));
    // The chosen folder is stored as bookmark data rather than as a plain path, so it has to be
    // resolved before it can be compared.
    const std::optional<platform::ResolvedBookmark> stored =
        platform::Bookmark::resolve(platform::UserDefaults::standard().dataForKey(QStringLiteral("RBDocumentControllerDocumentsFolderPath")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->path, elsewhere);

    // Back to the default folder without moving: the notes stay where they are.
    EXPECT_TRUE(c.moveDocumentsFolderPathTo(QString(), false));
    EXPECT_EQ(c.documentsFolderPath(), notes);
    // One.rtf left this folder in the earlier move. Only .keep remains, which is no note, so
    // nothing opens.
    EXPECT_TRUE(c.noteDocuments().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/One.rtf")));
}

TEST_F(DocumentControllerTest, SwitchWithTheSheet)
{
    TestController c;
    c.start();
    int calls = 0;
    bool answer = false;
    c.moveDocumentsFolderPathToWithDialogue(notes, QStringLiteral("msg"), [&](bool ok) { ++calls; answer = ok; });
    EXPECT_EQ(calls, 0);   // the folder in use: nothing at all
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/N.rtf"), noteRtf(QStringLiteral("n"))));
    // The file was written after start(), so the folder has to be read again for the note to be
    // open before the switch.
    c.openDocuments();
    alertAnswer = 1;   // "Cancel"
    // Cancelling calls back exactly once, with false. Together with the silent case above, this
    // means that a caller cannot count on a callback for each request.
    c.moveDocumentsFolderPathToWithDialogue(makeTempDir(), QStringLiteral("msg"), [&](bool ok) { ++calls; answer = ok; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answer);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Changing Folder..."));
    EXPECT_EQ(alerts[0].buttons, (QStringList{QStringLiteral("Migrate"), QStringLiteral("Cancel"), QStringLiteral("Do not migrate")}));
    EXPECT_EQ(c.documentsFolderPath(), notes);
}

TEST_F(DocumentControllerTest, LegacyFoldersMoveInUnderFreeNames)
{
    const QString home = RBDocumentController::userHomeFolderPath();
    const QString legacy = home + QStringLiteral("/Library/Application Support/Skerrit Free");
    ASSERT_TRUE(QDir().mkpath(legacy));
    // These files must exist before start(), which moves the old folder's notes in. The note
    // already in place keeps its name, and the older one is renamed to Note-2.rtf instead of
    // replacing it.
    ASSERT_TRUE(writeFile(legacy + QStringLiteral("/Note.rtf"), noteRtf(QStringLiteral("old edition"))));
    ASSERT_TRUE(writeFile(legacy + QStringLiteral("/.DS_Store"), "x"));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Note.rtf"), noteRtf(QStringLiteral("current"))));
    TestController c;
    c.start();
    EXPECT_EQ(textOf(notes + QStringLiteral("/Note.rtf")), QStringLiteral("current"));
    EXPECT_EQ(textOf(notes + QStringLiteral("/Note-2.rtf")), QStringLiteral("old edition"));
    EXPECT_TRUE(QFileInfo::exists(legacy + QStringLiteral("/.DS_Store")));   // hidden entries stay
    EXPECT_EQ(c.noteDocuments().size(), 2);
}

TEST_F(DocumentControllerTest, SavingAndVersionTimer)
{
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/S.rtf"), noteRtf(QStringLiteral("s"))));
    TestController c;
    c.start();
    bool active = true;
    // The lambda refers to the local flag, so changing the flag is enough to decide how the next
    // tick sees the application.
    c.applicationIsActive = [&] { return active; };
    RBDocument *doc = documentNamed(c, QStringLiteral("S.rtf"));
    ASSERT_TRUE(doc);

    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("saved")));
    doc->model()->setDirty(true);
    // A successful save does three things: it clears the dirty mark, flags the document for a
    // version and starts the timer. The version itself is made later, by a tick.
    c.saveThisDocument(doc);
    EXPECT_FALSE(doc->model()->isDirty());
    EXPECT_TRUE(doc->shouldAddVersion());
    EXPECT_TRUE(c.isVersionTimerActive());
    EXPECT_EQ(textOf(doc->fileURL()), QStringLiteral("saved"));

    // Ticks while the application stays active re-arm the timer; the first inactive tick versions.
    c.versioning();
    EXPECT_TRUE(c.isVersionTimerActive());
    EXPECT_TRUE(doc->shouldAddVersion());
    active = false;
    c.versioning();
    // The tick that makes the version also takes the flag down, and with the flag down the next
    // call adds nothing.
    EXPECT_FALSE(doc->shouldAddVersion());
    EXPECT_EQ(platform::FileVersions().versionsOfItemAtPath(doc->fileURL()).size(), 1);
    c.versioning();   // nothing saved since: no second version
    EXPECT_EQ(platform::FileVersions().versionsOfItemAtPath(doc->fileURL()).size(), 1);

    // A failed save stays dirty, is reported, and arms nothing.
    int failures = 0;
    // The callback writes to a local variable, so it has to be removed before the test ends. The
    // last argument is the token that removeObserver finds it by.
    platform::NotificationCenter::defaultCenter().addObserver(RBDocumentSaveDidFailNotification, nullptr,
                                                              [&](const platform::Notification &) { ++failures; }, this);
    const QString good = doc->fileURL();
    // Nobody can create folders under /proc, not even root, so this save fails whatever rights the
    // test runs with.
    doc->setFileURL(QStringLiteral("/proc/self/nowhere/S.rtf"));
    doc->model()->setDirty(true);
    c.saveThisDocument(doc);
    EXPECT_TRUE(doc->model()->isDirty());
    EXPECT_FALSE(c.isVersionTimerActive());
    EXPECT_FALSE(doc->shouldAddVersion());
    EXPECT_EQ(failures, 1);
    // The note is still dirty, so it gets its real path back before the controller goes away.
    doc->setFileURL(good);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DocumentControllerTest, NotesSavedBeforeATickGetOneVersionEach)
{
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/P.rtf"), noteRtf(QStringLiteral("p"))));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Q.rtf"), noteRtf(QStringLiteral("q"))));
    TestController c;
    c.start();
    // Inactive from the start, so the very first tick makes versions instead of waiting for
    // another one.
    c.applicationIsActive = [] { return false; };
    RBDocument *p = documentNamed(c, QStringLiteral("P.rtf"));
    RBDocument *q = documentNamed(c, QStringLiteral("Q.rtf"));
    for (int round = 0; round < 2; ++round) {   // P saved twice before the tick
        p->model()->setAttributedString(platform::AttributedString(QStringLiteral("p%1").arg(round)));
        p->model()->setDirty(true);
        c.saveThisDocument(p);
    }
    q->model()->setDirty(true);
    c.saveThisDocument(q);
    c.versioning();
    const QList<platform::FileVersion> pv = platform::FileVersions().versionsOfItemAtPath(p->fileURL());
    ASSERT_EQ(pv.size(), 1);
    EXPECT_EQ(platform::FileVersions().versionsOfItemAtPath(q->fileURL()).size(), 1);
    // P was saved as "p0" and then as "p1" before a single tick. The version holds the file as it
    // stood at the tick, so "p0" has no version of its own.
    EXPECT_EQ(textOf(pv.first().path), QStringLiteral("p1"));
}

TEST_F(DocumentControllerTest, WatchFollowsOutsideChanges)
{
    const QString a = notes + QStringLiteral("/A.rtf");
    const QString b = notes + QStringLiteral("/B.rtf");
    ASSERT_TRUE(writeFile(a, noteRtf(QStringLiteral("a1"))));
    ASSERT_TRUE(writeFile(b, noteRtf(QStringLiteral("b1"))));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/F.rbvlt"), "{}"));
    TestController c;
    c.start();
    ASSERT_EQ(c.noteDocuments().size(), 3);

    // Our own save changes nothing at the next event.
    RBDocument *docA = documentNamed(c, QStringLiteral("A.rtf"));
    docA->model()->setAttributedString(platform::AttributedString(QStringLiteral("a2 ours")));
    docA->model()->setDirty(true);
    c.saveThisDocument(docA);
    // Calling this directly stands in for an event from the watch. Only the folder is named, so
    // the controller must find out for itself which files changed, and must recognise that A's
    // change is its own save.
    c.fileModifiedAtPath(notes);
    EXPECT_EQ(docA->model()->attributedString()->string(), QStringLiteral("a2 ours"));
    EXPECT_FALSE(docA->model()->isDirty());

    // Another program rewrites A, deletes B and adds C.
    rewriteFromOutside(a, noteRtf(QStringLiteral("a3 theirs"), QStringLiteral("{\"anchor\":1,\"locationX\":\"0.2\",\"locationY\":\"1\"}")));
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/C.rtf"), noteRtf(QStringLiteral("c1"))));
    c.fileModifiedAtPath(notes);
    EXPECT_EQ(docA->model()->attributedString()->string(), QStringLiteral("a3 theirs"));
    EXPECT_EQ(docA->model()->anchor(), 0);   // its tab is on screen and stays where it is
    EXPECT_FALSE(documentNamed(c, QStringLiteral("B.rtf")));
    EXPECT_FALSE(QFileInfo::exists(b));   // forgotten, not written back
    EXPECT_TRUE(documentNamed(c, QStringLiteral("C.rtf")));
    EXPECT_TRUE(documentNamed(c, QStringLiteral("F.rbvlt")));
    // A further event finds nothing to do.
    const QByteArray after = readFile(a);
    c.fileModifiedAtPath(notes);
    // Unchanged bytes show that taking over the outside text did not lead to writing the note out
    // again.
    EXPECT_EQ(readFile(a), after);
    EXPECT_EQ(names(c.noteDocuments()), (QStringList{QStringLiteral("A.rtf"), QStringLiteral("C.rtf"), QStringLiteral("F.rbvlt")}));
}

TEST_F(DocumentControllerTest, WatchNeverRevertsOverUnsavedEdits)
{
    const QString path = notes + QStringLiteral("/Diary.rtf");
    ASSERT_TRUE(writeFile(path, noteRtf(QStringLiteral("morning"))));
    TestController c;
    c.start();
    RBDocument *doc = documentNamed(c, QStringLiteral("Diary.rtf"));
    ASSERT_TRUE(doc);
    // The note now holds text that exists only in memory, so reloading it from the file alone
    // would lose that text.
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("morning, typed here")));
    doc->model()->setDirty(true);

    rewriteFromOutside(path, noteRtf(QStringLiteral("morning, written on the phone")));
    c.fileModifiedAtPath(notes);
    QTest::qWait(10);   // the notice comes on the next turn

    // The outside version stays the note under its name; the local text is a new note beside it.
    EXPECT_EQ(textOf(path), QStringLiteral("morning, written on the phone"));
    // The open document switches to the outside text, and the typed text lives on in a second note
    // that is open too. The two texts are not merged.
    EXPECT_EQ(doc->model()->attributedString()->string(), QStringLiteral("morning, written on the phone"));
    const QString conflict = notes + QStringLiteral("/Diary (conflict).rtf");
    EXPECT_EQ(textOf(conflict), QStringLiteral("morning, typed here"));
    EXPECT_TRUE(documentNamed(c, QStringLiteral("Diary (conflict).rtf")));
    ASSERT_EQ(alerts.size(), 1);
    // The notice has to name the new file, since that is where the user finds the typed text.
    EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("Diary (conflict).rtf")));

    // A second conflict is numbered.
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("evening, typed")));
    doc->model()->setDirty(true);
    rewriteFromOutside(path, noteRtf(QStringLiteral("evening, phone")));
    c.fileModifiedAtPath(notes);
    // The first conflict file still exists, so the number goes after the suffix and before the
    // file ending, and the older text is kept.
    EXPECT_EQ(textOf(notes + QStringLiteral("/Diary (conflict)-2.rtf")), QStringLiteral("evening, typed"));
}

TEST_F(DocumentControllerTest, CommandsOnAllNotes)
{
    for (const char *name : {"One.rtf", "Two.rtf", "Three.rtf"})
        ASSERT_TRUE(writeFile(notes + QLatin1Char('/') + QLatin1String(name), noteRtf(QStringLiteral("text of ") + QLatin1String(name))));
    TestController c;
    c.start();
    RBDocument *one = documentNamed(c, QStringLiteral("One.rtf"));
    RBDocument *two = documentNamed(c, QStringLiteral("Two.rtf"));
    RBDocument *three = documentNamed(c, QStringLiteral("Three.rtf"));
    ASSERT_TRUE(one && two && three);
    const QList<RBDocument *> all = {one, two, three};
    one->model()->setExpanded(true);
    // One note is open and two are closed. As long as any of them is closed the command opens them
    // all; once all three are open, the same call closes them.
    c.expandAll();
    EXPECT_TRUE(two->model()->isExpanded());
    EXPECT_TRUE(three->model()->isExpanded());
    // Opening shows in the model at once, but closing is checked only after the animation has
    // ended. Waiting here also lets the next command start from notes at rest.
    letNotesSettle(all);
    c.expandAll();
    letNotesSettle(all);
    EXPECT_FALSE(one->model()->isExpanded() || two->model()->isExpanded() || three->model()->isExpanded());

    // A detached note counts as expanded and is collapsed with the rest.
    one->model()->setDetached(true);
    one->model()->setExpanded(true);
    c.expandAll();
    EXPECT_TRUE(two->model()->isExpanded());
    letNotesSettle(all);
    c.expandAll();
    letNotesSettle(all);
    EXPECT_FALSE(one->model()->isExpanded());

    // Search: notes with the text open, attached ones without it close.
    two->model()->setExpanded(true);
    // The notes read "text of One.rtf" and so on, so only the third one matches, and only if case
    // is ignored.
    c.findNotes(QStringLiteral("THREE"));
    EXPECT_TRUE(three->model()->isExpanded());
    letNotesSettle(all);
    EXPECT_FALSE(two->model()->isExpanded());

    // Resigning active collapses attached open notes only when asked to.
    one->model()->setDetached(true);
    one->model()->setExpanded(true);
    // The setting has not been stored yet, so this call leaves the open notes as they are.
    c.applicationWillResignActive();
    letNotesSettle(all);
    EXPECT_TRUE(three->model()->isExpanded());
    platform::UserDefaults::standard().setBool(QStringLiteral("RBCloseWhenInactive"), true);
    // The second try posts the notification instead of calling the method, which also shows that
    // the controller is listening for it.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillResignActiveNotification);
    letNotesSettle(all);
    EXPECT_FALSE(three->model()->isExpanded());
    // This note is detached, which exempts it here, although the command on all notes above did
    // close it.
    EXPECT_TRUE(one->model()->isExpanded());
}

} // namespace

namespace {

// Real files changed by another process; the watch follows within its latency plus half a second.
TEST_F(DocumentControllerTest, WatchFollowsAnotherProcess)
{
    const QString a = notes + QStringLiteral("/A.rtf");
    const QString b = notes + QStringLiteral("/B.rtf");
    const QString d = notes + QStringLiteral("/D.rtf");
    ASSERT_TRUE(writeFile(a, noteRtf(QStringLiteral("a1"))));
    ASSERT_TRUE(writeFile(b, noteRtf(QStringLiteral("b1"))));
    ASSERT_TRUE(writeFile(d, noteRtf(QStringLiteral("d1"))));
    TestController c;
    // The latency is set before start(), which begins the watching. The waits below are worked out
    // from these 0.3 seconds.
    c.setWatchLatencyForTesting(0.3);
    c.start();
    ASSERT_TRUE(c.isWatching());
    RBDocument *docA = documentNamed(c, QStringLiteral("A.rtf"));
    RBDocument *docD = documentNamed(c, QStringLiteral("D.rtf"));
    ASSERT_TRUE(docA && docD);
    // D has unsaved edits when its file changes.
    docD->model()->setAttributedString(platform::AttributedString(QStringLiteral("d typed")));
    docD->model()->setDirty(true);

    const QByteArray aNew = noteRtf(QStringLiteral("a2 from the phone"));
    const QByteArray dNew = noteRtf(QStringLiteral("d2 from the phone"));
    const QByteArray cNew = noteRtf(QStringLiteral("c1 new"));
    // The script changes files in four ways: A is replaced by a rename, B gets a new name, C is
    // created and D is overwritten in place. The contents arrive as parameters and are printed
    // with '%s', so neither the shell nor printf interprets the backslashes in the RTF. With set
    // -e a failed step shows in the exit code.
    const QString script = QStringLiteral(
        "set -e; cd \"$1\"; printf '%s' \"$2\" > .A.rtf.tmp; mv .A.rtf.tmp A.rtf; mv B.rtf B2.rtf; "
        "printf '%s' \"$3\" > C.rtf; printf '%s' \"$4\" > D.rtf");
    QProcess other;
    // The word "sh" after the script fills $0, which makes the notes folder $1 and the three texts
    // $2 to $4.
    other.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), notes,
                                            QString::fromLatin1(aNew), QString::fromLatin1(cNew), QString::fromLatin1(dNew)});
    ASSERT_TRUE(other.waitForFinished(5000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().constData();

    // qWaitFor keeps the event loop running, without which the watch could not deliver its events.
    // 800 milliseconds are the latency of 300 plus half a second, and this first wait gets another
    // 300.
    EXPECT_TRUE(QTest::qWaitFor([&] { return docA->model()->attributedString()->string() == QStringLiteral("a2 from the phone"); }, 800 + 300));
    EXPECT_TRUE(QTest::qWaitFor([&] { return documentNamed(c, QStringLiteral("B2.rtf")) && documentNamed(c, QStringLiteral("C.rtf")); }, 800));
    // No wait of its own: once the new name B2.rtf is open, the old one must already be gone from
    // the list.
    EXPECT_FALSE(documentNamed(c, QStringLiteral("B.rtf")));
    EXPECT_EQ(textOf(d), QStringLiteral("d2 from the phone"));
    // D was edited here and overwritten outside, so the typed text has to appear in a file of its
    // own while D.rtf keeps the other program's text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(notes + QStringLiteral("/D (conflict).rtf")); }, 800));
    EXPECT_EQ(textOf(notes + QStringLiteral("/D (conflict).rtf")), QStringLiteral("d typed"));
}

} // namespace

namespace {

// A move that fails stops, reports, and leaves every note open where it is.
TEST_F(DocumentControllerTest, FailedMoveKeepsTheNotesReachable)
{
    // On Linux this is normally a file system held in memory, so renaming a file from the notes
    // folder into it fails. Where it is missing or cannot be written, the test is skipped.
    const QString otherDevice = QStringLiteral("/dev/shm");
    if (!QFileInfo(otherDevice).isDir() || !QFileInfo(otherDevice).isWritable())
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Stay.rtf"), noteRtf(QStringLiteral("stay"))));
    TestController c;
    c.start();
    ASSERT_EQ(c.noteDocuments().size(), 1);
    // The X characters are replaced by random ones, and the folder is removed when the variable
    // goes out of scope.
    QTemporaryDir target(otherDevice + QStringLiteral("/skerrit-move-XXXXXX"));
    ASSERT_TRUE(target.isValid());
    EXPECT_FALSE(c.moveDocumentsFolderPathTo(target.path(), true));   // moves never copy across devices
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(c.documentsFolderPath(), notes);
    // The folder setting is written only for a move that worked. Otherwise the next start would
    // look for the notes in a folder they had not reached.
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey(QStringLiteral("RBDocumentControllerDocumentsFolderPath")));
    EXPECT_EQ(names(c.noteDocuments()), QStringList{QStringLiteral("Stay.rtf")});
    // The watch must be running after a failed move as well, or later changes from outside would
    // go unnoticed.
    EXPECT_TRUE(c.isWatching());
}

} // namespace
