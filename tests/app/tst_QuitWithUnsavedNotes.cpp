// Quitting never drops an edit that could not be saved: a quit someone asked for keeps running
// or saves copies elsewhere; a quit by signal writes recovery copies, named at the next start.
#include <gtest/gtest.h>

#include <optional>

#include "app/shell/RBAppDelegate.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/document/FileWrapper.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/OpenPanel.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>

namespace {

using platform::UserDefaults;
using testsupport::readFile;
using testsupport::writeFile;

// A quit by signal leaves the paths of its copies under this key, and the next start removes it
// once it has named them. SetUp clears it so that an earlier test cannot cause a notice.
const QString KeyRecoveredNotes = QStringLiteral("RBRecoveredNotes");

// Writes to the paths the predicate accepts fail as on a full disk, for the guard's life.
class WriteFailure {
public:
    // The hook is global and the destructor installs an empty function instead of the previous
    // one, so guards must not be nested: the inner one would end the outer one's failures as well.
    explicit WriteFailure(std::function<bool(const QString &)> failWhen)
    {
        platform::FileWrapper::setWriteFailureForTesting(std::move(failWhen));
    }
    ~WriteFailure() { platform::FileWrapper::setWriteFailureForTesting({}); }
    // A copy would clear the hook when it was destroyed, while the first guard still counted on
    // it.
    WriteFailure(const WriteFailure &) = delete;
    WriteFailure &operator=(const WriteFailure &) = delete;
};

bool anyContains(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.contains(text))
            return true;
    return false;
}

QString textOf(const QString &path)
{
    const std::optional<platform::AttributedString> text = platform::RtfReader::readPath(path);
    // The marker keeps an unreadable file from looking like an empty note when a comparison fails.
    return text ? text->string() : QStringLiteral("<unreadable>");
}

// Copies one level, hidden files included, and ignores subfolders. QFile::copy does not overwrite,
// so a name already taken in the target makes this return false, with the files copied so far left
// in place.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden))
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    return true;
}

// Lets a quit run through its dialogs with nobody present. Alerts and folder panels are answered
// from queues that a test fills beforehand, and what was asked is recorded for checking. The
// lifecycle connects the real application object to the delegate, so quit() and signals take their
// normal path.
class QuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults &d = UserDefaults::standard();
        // Makes the run count as a later one; a delegate started without this key sets it by
        // itself after a delay.
        d.setBool(QStringLiteral("FirstRun"), true);
        d.removeObject(KeyRecoveredNotes);
        notes = RBDocumentController::applicationSupportFolderPath();
        ASSERT_TRUE(QDir().mkpath(notes));
        // With no answer queued the alert returns -1, as if closed without a choice, so an
        // unexpected alert cannot block the run and still shows up in the list.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec);
            return answers.isEmpty() ? -1 : answers.takeFirst();
        });
        // An empty queue stands for a cancelled dialog. The counter goes up either way, which lets
        // a test prove that no panel was asked for.
        platform::OpenPanel::setResponder([this](const QString &) -> std::optional<QString> {
            ++panels;
            if (folders.isEmpty())
                return std::nullopt;
            return folders.takeFirst();
        });
        controller = RBEdgeDocumentController::sharedDocumentController();
        ASSERT_NE(controller, nullptr);
        // An empty list keeps programs installed on this machine from adding a compatibility
        // notice to the alerts.
        delegate.setRelatedApplicationPaths({});
        lifecycle = std::make_unique<platform::ApplicationLifecycle>(qApp);
        lifecycle->setDelegate(&delegate);
        capture.emplace(&messages);
    }
    void TearDown() override
    {
        // The responders are cleared because their lambdas hold this, and the fixture is destroyed
        // right after TearDown.
        capture.reset();
        lifecycle.reset();
        platform::Alert::setResponder({});
        platform::OpenPanel::setResponder({});
    }

    // The callback has to run before the open call returns, since it writes to a local by
    // reference. The result is null if the open failed or gave another kind of document.
    RBDocument *openNote(const QString &path)
    {
        RBDocument *out = nullptr;
        controller->openDocumentWithContentsOfURL(path, true, [&out](platform::Document *doc, bool, const platform::Error &) {
            out = qobject_cast<RBDocument *>(doc);
        });
        return out;
    }

    // Changes the model, not the file, and sets the dirty flag itself, so that the quit finds an
    // unsaved note. A note without text starts from an empty string.
    static void edit(RBDocument *doc, const QString &added)
    {
        platform::AttributedString text = doc->currentText().value_or(platform::AttributedString());
        text.append(added, {});
        doc->model()->setAttributedString(text);
        doc->model()->setDirty(true);
    }

    // The added slash keeps out neighbours with a similar name: with notes at /a/Notes, the path
    // /a/Notes2/x does not match.
    bool failsInNotes(const QString &path) const { return path.startsWith(notes + QLatin1Char('/')); }

    // Runs the event loop with `inLoop` queued, until the application quits or a watchdog fires.
    int runLoop(const std::function<void()> &inLoop)
    {
        // Exit code 99 after ten seconds tells a hang from a real quit, which ends with 0. The
        // timer is local, so it cannot fire into a later loop.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);
        // Queued rather than called, because quit() has no effect until exec() is running.
        QTimer::singleShot(0, qApp, inLoop);
        return QApplication::exec();
    }

    QString notes;
    RBEdgeDocumentController *controller = nullptr;
    RBAppDelegate delegate;
    // Declared after the delegate and so destroyed before it, which keeps the pointer given to
    // setDelegate valid.
    std::unique_ptr<platform::ApplicationLifecycle> lifecycle;
    QList<platform::AlertSpec> alerts;
    // Button indexes, used up from the front, one for each alert to come.
    QList<int> answers;
    QStringList folders;
    int panels = 0;
    QStringList messages;
    // Declared after messages, which it writes to, so it is gone before the list is. The optional
    // lets capturing start at the end of SetUp.
    std::optional<testsupport::MessageCapture> capture;
};

// Four quits in turn fail to save and must leave the program running with the edit intact; a fifth
// saves a copy elsewhere and ends the loop.
TEST_F(QuitTest, AQuitThatCannotSaveKeepsRunningUntilCopiesAreSaved)
{
    const QString path = notes + QStringLiteral("/Shopping.rtf");
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(platform::AttributedString(QStringLiteral("milk")))));
    // Kept as bytes, so that even a rewrite with the same text would be noticed.
    const QByteArray onDisk = readFile(path);
    RBDocument *doc = openNote(path);
    ASSERT_NE(doc, nullptr);
    edit(doc, QStringLiteral(" and eggs"));

    const QString copies = testsupport::makeTempDir(QStringLiteral("copies"));
    // Occupies the name the copy would take first.
    ASSERT_TRUE(writeFile(copies + QStringLiteral("/Shopping.rtf"), "another file"));
    const QString refusing = testsupport::makeTempDir(QStringLiteral("refusing"));
    // Failing in the notes folder blocks the normal save, and failing in the second folder blocks
    // a copy as well. The copies folder stays writable for the last quit.
    WriteFailure full([&](const QString &p) { return failsInNotes(p) || p.startsWith(refusing + QLatin1Char('/')); });

    // The answers are positions in this list: 0 keeps running, 1 asks for a folder.
    const QStringList buttons = {platform::localized(QStringLiteral("Keep Running")), platform::localized(QStringLiteral("Save a Copy..."))};
    struct Row {
        const char *name;
        QList<int> answers;
        QStringList folders;
        int alerts;
    };
    // In the last row, answer 1 opens the panel, the refusing folder is chosen, the copy fails and
    // a second alert appears, which answer 0 closes: two alerts. The third row also picks 1, but
    // no folder is queued, so the panel counts as cancelled.
    const Row keepsRunning[] = {
        {"Keep Running", {0}, {}, 1},
        {"alert closed", {-1}, {}, 1},
        {"folder dialog cancelled", {1}, {}, 1},
        {"the copy fails too, then Keep Running", {1, 0}, {refusing}, 2},
    };
    int rc = runLoop([&] {
        for (const Row &row : keepsRunning) {
            SCOPED_TRACE(row.name);
            alerts.clear();
            answers = row.answers;
            folders = row.folders;
            QCoreApplication::quit();
            // Lets queued parts of the quit run now, so that its outcome is settled before the
            // checks.
            QCoreApplication::processEvents();
            // A failed ASSERT leaves just this lambda. The final quit is then never reached and
            // the watchdog ends the loop with 99.
            ASSERT_EQ(alerts.size(), row.alerts);
            for (const platform::AlertSpec &alert : alerts) {
                EXPECT_EQ(alert.buttons, buttons);
                EXPECT_TRUE(alert.text.contains(QStringLiteral("Shopping.rtf"))) << alert.text.toStdString();
            }
            EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("No space left on device"))) << alerts[0].text.toStdString();
            if (row.alerts == 2) {   // the second names why the copy failed
                EXPECT_TRUE(alerts[1].text.contains(refusing)) << alerts[1].text.toStdString();
            }
            // A refused quit must leave no trace, or the next one could not start afresh: not
            // terminating, still dirty, text complete, file untouched.
            EXPECT_FALSE(lifecycle->isTerminating());
            EXPECT_TRUE(doc->model()->isDirty());
            EXPECT_EQ(doc->currentText().value_or(platform::AttributedString()).string(), QStringLiteral("milk and eggs"));
            EXPECT_EQ(readFile(path), onDisk);
            EXPECT_TRUE(QDir(refusing).isEmpty()) << "a failed copy leaves nothing behind";
        }
        alerts.clear();
        answers = {1};
        folders = {copies};
        QCoreApplication::quit();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(lifecycle->isTerminating());
    EXPECT_EQ(alerts.size(), 1);

    // The taken name stays as it was; the copy takes the first free one and reads back whole.
    EXPECT_EQ(readFile(copies + QStringLiteral("/Shopping.rtf")), QByteArray("another file"));
    EXPECT_EQ(textOf(copies + QStringLiteral("/Shopping-2.rtf")), QStringLiteral("milk and eggs"));
    EXPECT_EQ(readFile(path), onDisk);
    // The user saw the list: no recovery copies besides.
    EXPECT_FALSE(UserDefaults::standard().hasKey(KeyRecoveredNotes));
    // Filtered by name, because other tests may have left copies in this folder.
    EXPECT_TRUE(QDir(controller->recoveredNotesFolderPath()).entryList({QStringLiteral("Shopping*")}).isEmpty());
}

// Three notes are open and two are edited, so two copies are expected and none for the clean one.
// Two later starts follow: the first reports the copies, the second is silent.
TEST_F(QuitTest, AQuitBySignalWritesRecoveryCopiesThatTheNextStartNames)
{
    const QString text = notes + QStringLiteral("/Errands.rtf");
    const QString package = notes + QStringLiteral("/Garden.rtfd");
    const QString clean = notes + QStringLiteral("/Clean.rtf");
    ASSERT_TRUE(writeFile(text, platform::RtfWriter::write(platform::AttributedString(QStringLiteral("milk")))));
    ASSERT_TRUE(writeFile(clean, platform::RtfWriter::write(platform::AttributedString(QStringLiteral("clean")))));
    ASSERT_TRUE(copyFolder(testsupport::fixturePath(QStringLiteral("rtf/d001.rtfd")), package));
    RBDocument *textNote = openNote(text);
    RBDocument *packageNote = openNote(package);
    ASSERT_TRUE(textNote && packageNote && openNote(clean));
    edit(textNote, QStringLiteral(" and eggs"));
    edit(packageNote, QStringLiteral("plant tulips"));
    WriteFailure full([this](const QString &p) { return failsInNotes(p); });

    // Raised inside the running loop, so the signal has a loop to end. A result of 0 means an
    // orderly quit, not a process killed by the signal or stopped by the watchdog.
    EXPECT_EQ(runLoop([] { ::raise(SIGTERM); }), 0);
    EXPECT_TRUE(alerts.isEmpty()) << "nobody is there to answer";
    EXPECT_EQ(panels, 0);

    const QString recovered = controller->recoveredNotesFolderPath();
    EXPECT_EQ(recovered, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Skerrit Recovered"));
    // Inside the notes folder the copies would hit the same write failure as the notes.
    EXPECT_FALSE(recovered.startsWith(notes + QLatin1Char('/')));
    const QStringList names =
        QDir(recovered).entryList({QStringLiteral("Errands*"), QStringLiteral("Garden*"), QStringLiteral("Clean*")},
                                  QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // Sorted by name, so index 0 is Errands and index 1 is Garden.
    ASSERT_EQ(names.size(), 2) << names.join(QStringLiteral(", ")).toStdString();
    // The anchors rule out a counter or a temporary suffix after the extension.
    const QRegularExpression dated(QStringLiteral("^(Errands|Garden) \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.(rtfd|rtf)$"));
    for (const QString &name : names)
        EXPECT_TRUE(dated.match(name).hasMatch()) << name.toStdString();
    const QString textCopy = recovered + QLatin1Char('/') + names[0];
    const QString packageCopy = recovered + QLatin1Char('/') + names[1];
    ASSERT_TRUE(textCopy.endsWith(QStringLiteral(".rtf")) && packageCopy.endsWith(QStringLiteral(".rtfd")));

    // Complete notes of the same form: the text, and the package with its picture.
    EXPECT_EQ(textOf(textCopy), QStringLiteral("milk and eggs"));
    EXPECT_TRUE(textOf(packageCopy).endsWith(QStringLiteral("plant tulips")));
    const std::optional<platform::AttributedString> packageText = platform::RtfReader::readPath(packageCopy);
    ASSERT_TRUE(packageText);
    EXPECT_TRUE(packageText->containsAttachments());
    QStringList pictures;
    // Compared by content, since the written package may name the picture differently. One match
    // means it was neither lost nor doubled.
    for (const QString &name : QDir(packageCopy).entryList(QDir::Files))
        if (readFile(packageCopy + QLatin1Char('/') + name) == readFile(testsupport::fixturePath(QStringLiteral("rtf/d001.rtfd/unknown.png"))))
            pictures.append(name);
    EXPECT_EQ(pictures.size(), 1) << QDir(packageCopy).entryList(QDir::Files).join(QStringLiteral(", ")).toStdString();

    // Named on stderr, and kept for the next start on disk.
    for (const QString &copy : {textCopy, packageCopy})
        EXPECT_TRUE(anyContains(messages, copy)) << copy.toStdString();
    EXPECT_TRUE(readFile(UserDefaults::standard().filePath()).contains(textCopy.toUtf8()));
    EXPECT_TRUE(QDir(notes).entryList({QStringLiteral("* 20*")}).isEmpty()) << "nothing goes into the notes folder";

    // The next start names both, in one notice and on stderr; the one after says nothing.
    messages.clear();
    {
        // A new delegate in the same process plays the next start; what carries over is the stored
        // defaults.
        RBAppDelegate next;
        next.setRelatedApplicationPaths({});
        next.applicationDidFinishLaunching();
        for (const QString &copy : {textCopy, packageCopy})
            EXPECT_TRUE(anyContains(messages, copy)) << copy.toStdString();
        // The notice may appear after the launch call has returned, so it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 3000);
    }
    EXPECT_TRUE(alerts[0].text.contains(textCopy) && alerts[0].text.contains(packageCopy)) << alerts[0].text.toStdString();
    EXPECT_EQ(alerts[0].buttons, QStringList{platform::localized(QStringLiteral("OK"))});
    // Removing the key is what keeps the start after this one quiet.
    EXPECT_FALSE(UserDefaults::standard().hasKey(KeyRecoveredNotes));
    {
        RBAppDelegate later;
        later.setRelatedApplicationPaths({});
        later.applicationDidFinishLaunching();
        // Gives a late notice time to appear before its absence is checked.
        QTest::qWait(200);
    }
    EXPECT_EQ(alerts.size(), 1);
}

} // namespace
