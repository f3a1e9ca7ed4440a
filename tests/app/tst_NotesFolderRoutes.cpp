// The routes of the notes folder from the Notes pane and its folder popover: a chosen folder,
// the sync service's notes folder and the cloud switch. Each shows the folder in use afterwards,
// also after a failure; moves take only the notes.
#include <gtest/gtest.h>

#include "app/preferences/FolderPanel.h"
#include "app/preferences/FolderSelectorViewController.h"
#include "app/preferences/NotesFolderRoutes.h"
#include "app/preferences/PathControl.h"
#include "app/preferences/PreferenceNotesViewController.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfWriter.h"
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ui/Alert.h"
#include "platform/workspace/FileManager.h"
#include "tests/app/NotesFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

#include <optional>

namespace {

using notestest::names;
using testsupport::makeTempDir;
using testsupport::writeFile;

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

QByteArray noteRtf(const QString &text)
{
    return platform::RtfWriter::write(platform::AttributedString(text), platform::DocumentAttributes());
}

// Each test starts with a filled default folder and with scripted answers in place of the alert
// and the folder panel. A test sets alertAnswer or panelAnswer first, then calls the pane, then
// compares what is shown with what is on disk.
class NotesFolderRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes = RBDocumentController::applicationSupportFolderPath();
        ASSERT_TRUE(QDir().mkpath(notes));
        // Three entries count as notes: a plain RTF file, an RTFD bundle (a folder with TXT.rtf
        // inside) and a hidden RTF file. The last two files written, list.txt and .DS_Store, do
        // not count and must stay where they are in each move.
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/A.rtf"), noteRtf(QStringLiteral("a"))));
        ASSERT_TRUE(QDir().mkpath(notes + QStringLiteral("/B.rtfd")));
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/B.rtfd/TXT.rtf"), noteRtf(QStringLiteral("b"))));
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/.hidden.rtf"), noteRtf(QStringLiteral("h"))));
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/list.txt"), "not a note"));
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/.DS_Store"), "not a note"));
        // Both responders read their answer at the moment they are asked, so a test can change it
        // between two calls without installing them again.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec);
            return alertAnswer;
        });
        FolderPanel::setResponderForTesting([this](const FolderPanelOptions &options) {
            panels.append(options.message);
            lastOptions = options;
            return panelAnswer;
        });
        // Fetched after the files are written: the count is checked straight away, with no reload
        // in between. Three is A.rtf, B.rtfd and .hidden.rtf.
        controller = RBEdgeDocumentController::sharedDocumentController();
        ASSERT_TRUE(controller);
        ASSERT_EQ(controller->noteDocuments().size(), 3);
    }
    void TearDown() override
    {
        // The panel responder holds a pointer to this fixture, and the container path is not a
        // member of it. Both are put back so that the next test does not meet them.
        FolderPanel::setResponderForTesting({});
        platform::CloudContainer::setContainerPath({});
    }

    // The folder the pane shows, in both of its views.
    void expectShown(const PreferenceNotesViewController &pane, const QString &folder)
    {
        // The field and the path control are separate widgets, so each is compared by itself, and
        // then the controller, which holds the folder really in use. A pane that updated only one
        // of them would fail here.
        EXPECT_EQ(pane.documentsFolderPathField()->text(), folder);
        EXPECT_EQ(pane.pathControl()->path(), folder);
        EXPECT_EQ(controller->documentsFolderPath(), folder);
    }

    QString notes;
    RBEdgeDocumentController *controller = nullptr;
    QList<platform::AlertSpec> alerts;
    // Returned for each alert. In the cloud dialogues 0 goes ahead with the migration and 1
    // cancels it.
    int alertAnswer = 0;
    QStringList panels;
    // What the latest panel was opened with, kept so that tests can check its start folder and
    // whether it lets new folders be made.
    FolderPanelOptions lastOptions;
    // No value stands for a cancelled panel, which differs from choosing an empty path.
    std::optional<QString> panelAnswer;
};

TEST_F(NotesFolderRoutesTest, CustomFolderSwitchesWithoutMovingNotes)
{
    PreferenceNotesViewController pane;
    expectShown(pane, notes);
    const QString chosen = makeTempDir() + QStringLiteral("/Chosen");
    ASSERT_TRUE(QDir().mkpath(chosen));
    // The chosen folder gets a note of its own, so the list after the switch tells whose notes are
    // loaded: Here.rtf alone means that nothing was carried over or merged.
    ASSERT_TRUE(writeFile(chosen + QStringLiteral("/Here.rtf"), noteRtf(QStringLiteral("here"))));

    panelAnswer = std::nullopt;   // cancelled: nothing changes
    pane.changeDocumentsFolderPath();
    expectShown(pane, notes);

    panelAnswer = chosen;
    pane.changeDocumentsFolderPath();
    // The panel opens at the folder in use before the switch, not at the one chosen.
    EXPECT_EQ(lastOptions.startFolder, notes);
    EXPECT_TRUE(lastOptions.canCreateFolders);
    expectShown(pane, chosen);
    EXPECT_EQ(names(controller->noteDocuments()), QStringList{QStringLiteral("Here.rtf")});
    // The old notes stay behind on disk, which is why the reset below finds all three again.
    EXPECT_TRUE(QFileInfo::exists(notes + QStringLiteral("/A.rtf")));

    pane.resetDocumentsFolderPath();
    expectShown(pane, notes);
    EXPECT_EQ(controller->noteDocuments().size(), 3);

    // The folder popover takes the same road and shows the folder in use.
    FolderSelectorViewController popover;
    // panelAnswer still holds the chosen folder, so the popover's panel gives the same answer as
    // the pane's did.
    popover.choose();
    EXPECT_EQ(popover.pathControl()->path(), chosen);
    popover.resetDocumentsFolderPath();
    EXPECT_EQ(popover.pathControl()->path(), notes);
    // Neither switch moves files, so no step of this test has anything to ask or report.
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(NotesFolderRoutesTest, AFailedSwitchShowsTheFolderStillInUse)
{
    PreferenceNotesViewController pane;
    // A file where the chosen folder should be: the switch cannot make it.
    const QString file = makeTempDir() + QStringLiteral("/plain-file");
    ASSERT_TRUE(writeFile(file, "x"));
    panelAnswer = file + QStringLiteral("/sub");
    pane.changeDocumentsFolderPath();
    expectShown(pane, notes);

    // The sync folder inside the notes folder: refused, nothing moves.
    const QString inner = notes + QStringLiteral("/") + NotesFolderRoutes::SyncFolderName;
    ASSERT_TRUE(QDir().mkpath(inner));
    // Drops whatever the failed switch above may have reported, so the count of one belongs to the
    // refused move alone.
    alerts.clear();
    pane.setDropboxPathTo(inner);
    EXPECT_EQ(alerts.size(), 1);
    expectShown(pane, notes);
    EXPECT_TRUE(QFileInfo::exists(notes + QStringLiteral("/A.rtf")));
    // The sync folder made inside the notes folder stays on disk but is not taken for a note, so
    // the list is still the three from the set-up.
    EXPECT_EQ(names(controller->noteDocuments()),
              (QStringList{QStringLiteral(".hidden.rtf"), QStringLiteral("A.rtf"), QStringLiteral("B.rtfd")}));
}

TEST_F(NotesFolderRoutesTest, SyncServiceFolderTakesOnlyTheNotes)
{
    PreferenceNotesViewController pane;
    const QString apps = QDir::homePath() + QStringLiteral("/Dropbox/Apps");
    const QString sync = apps + QStringLiteral("/") + NotesFolderRoutes::SyncFolderName;
    // Also makes the sync folder and its parents. The subfolder serves as a wrong choice now and
    // later as an entry that was there before the move.
    ASSERT_TRUE(QDir().mkpath(sync + QStringLiteral("/sub")));

    // A folder inside the sync folder is not taken.
    panelAnswer = sync + QStringLiteral("/sub");
    pane.setupForDropboxSync();
    EXPECT_EQ(lastOptions.startFolder, apps);
    // The sync folder has to exist already, so unlike the panel for a custom folder this one
    // offers no way to make a new one.
    EXPECT_FALSE(lastOptions.canCreateFolders);
    expectShown(pane, notes);

    // The trailing slash is accepted but not kept: the pane and the controller must show the path
    // without it, since expectShown() compares plain strings.
    panelAnswer = sync + QStringLiteral("/");
    pane.setupForDropboxSync();
    expectShown(pane, sync);
    // A move, not a copy: each note is at the new place and gone from the old one. Looking for
    // TXT.rtf shows that the bundle went with its contents.
    for (const char *name : {"A.rtf", "B.rtfd/TXT.rtf", ".hidden.rtf"}) {
        EXPECT_TRUE(QFileInfo::exists(sync + QLatin1Char('/') + QLatin1String(name))) << name;
        EXPECT_FALSE(QFileInfo::exists(notes + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    for (const char *name : {"list.txt", ".DS_Store"}) {
        EXPECT_TRUE(QFileInfo::exists(notes + QLatin1Char('/') + QLatin1String(name))) << name;
        EXPECT_FALSE(QFileInfo::exists(sync + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(sync + QStringLiteral("/sub")));
    EXPECT_EQ(controller->noteDocuments().size(), 3);

    // Already there, however spelt: nothing moves, nothing is renamed.
    const QString link = makeTempDir() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(sync, link));
    // Three spellings of the folder in use: a trailing slash, a symbolic link from elsewhere, and
    // a detour through the subfolder and back. Comparing the strings alone would take each for a
    // new folder and move the notes onto themselves.
    for (const QString &same : {sync + QStringLiteral("/"), link, sync + QStringLiteral("/sub/..")}) {
        SCOPED_TRACE(same.toStdString());
        pane.setDropboxPathTo(same);
        expectShown(pane, sync);
        // A numbered copy such as A-2.rtf would be the trace of a note that met itself at the
        // target.
        EXPECT_FALSE(QFileInfo::exists(sync + QStringLiteral("/A-2.rtf")));
    }
    EXPECT_TRUE(alerts.isEmpty());
}

TEST(NotesFolderRoutes, SyncPanelOffersAndTakesOnlyTheNotesFolder)
{
    // Only the last component of the path decides in these rows, with or without a trailing slash.
    // It must match in full: the final row begins with the right name but goes on with " Old" and
    // is refused. The root and the empty path have no component that could match.
    const struct { const char *path; bool enabled; bool valid; } rows[] = {
        {"/home/me/Dropbox/Apps/Wennick! Notes", true, true},
        {"/home/me/Dropbox/Apps/Wennick! Notes/", true, true},
        {"/home/me/Dropbox/Apps/Wennick! Notes/sub", false, false},
        {"/home/me/Dropbox/Apps", false, false},
        {"/", false, false},
        {"", false, false},
        {"/home/me/Wennick! Notes Old", false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(NotesFolderRoutes::panelShouldEnableURL(QString::fromUtf8(row.path)), row.enabled);
        EXPECT_EQ(NotesFolderRoutes::panelValidateURL(QString::fromUtf8(row.path)), row.valid);
    }
}

TEST_F(NotesFolderRoutesTest, CloudSwitchWithoutAContainerTurnsBackOff)
{
    PreferenceNotesViewController pane;
    EXPECT_FALSE(pane.iCloudEnabled());
    pane.iCloudBox()->click();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, platform::localized(QStringLiteral("Requires iCloud")));
    // The box may be turned back only once the event loop runs, so the test lets events through
    // for up to a second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.iCloudBox()->isChecked(); }, 1000));
    // hasKey() tells a stored false from a setting that was never written. The failed switch must
    // leave an explicit "off".
    EXPECT_TRUE(defaults().hasKey(SettingsTable::KeyDefaultUsesICloud));
    EXPECT_FALSE(defaults().boolForKey(SettingsTable::KeyDefaultUsesICloud));
    expectShown(pane, notes);
}

TEST_F(NotesFolderRoutesTest, CloudSwitchOnAndOff)
{
    const QString container = makeTempDir() + QStringLiteral("/Cloud");
    ASSERT_TRUE(QDir().mkpath(container));
    // Set before the pane is made, so that the pane has the cloud available from the start.
    platform::CloudContainer::setContainerPath(container);
    const QString cloud = container + QStringLiteral("/Documents");
    PreferenceNotesViewController pane;
    ASSERT_TRUE(pane.iCloudEnabled());
    // waitForDone() blocks until the pool's work is finished but runs no events. The short qWait()
    // then delivers what that work has posted to this thread.
    auto settle = [&] {
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
    };
    auto stored = [] { return defaults().boolForKey(SettingsTable::KeyDefaultUsesICloud); };

    // Rows in turn: the switch, the dialogue's answer, then the stored value and the folder.
    const struct { const char *row; bool on; int answer; bool storedAfter; const QString &folder; int dialogues; } rows[] = {
        {"on, cancelled", true, 1, false, notes, 1},
        {"on, migrate", true, 0, true, cloud, 1},
        {"on, already there", true, 0, true, cloud, 0},
        {"off, cancelled", false, 1, true, cloud, 1},
        {"off, migrate", false, 0, false, notes, 1},
        {"off, already local", false, 0, false, notes, 0},
    };
    // The rows build on each other and must keep their order. Row 1 is cancelled and stays local,
    // row 2 moves to the cloud, so row 3 finds nothing to do and asks nothing. Rows 4 to 6 go the
    // same way back.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.row);
        alerts.clear();
        alertAnswer = row.answer;
        // setChecked() does not emit clicked(), so the pane's method is called by hand. The box is
        // set first, as after a real click, which lets the cancelled rows show that it is turned
        // back.
        pane.iCloudBox()->setChecked(row.on);
        pane.setUsesICloud(row.on);
        settle();
        EXPECT_EQ(alerts.size(), row.dialogues);
        EXPECT_EQ(stored(), row.storedAfter);
        // The box follows the stored value and not the click: in the first row it is switched on,
        // the dialogue is cancelled, and it must be off again.
        EXPECT_EQ(pane.iCloudBox()->isChecked(), row.storedAfter);
        expectShown(pane, row.folder);
        EXPECT_TRUE(QFileInfo::exists(row.folder + QStringLiteral("/A.rtf")));
        // The file that is no note stays in the default folder through each migration, there and
        // back.
        EXPECT_TRUE(QFileInfo::exists(notes + QStringLiteral("/list.txt")));
    }
}

TEST(NotesFolderPathControl, ComponentsOpenTheirFolders)
{
    QList<QUrl> opened;
    platform::FileManager::setSkipBusForTesting(true);
    // With the bus skipped, requests to open a folder come to this function, which only notes the
    // URL. No file manager is started by the test.
    platform::FileManager::setFallbackOpenerForTesting([&](const QUrl &url) { opened.append(url); });
    PathControl control;
    control.setPath(QStringLiteral("/home/me/Notes/"));
    // Each component is the full path up to that point, starting with the root at index 0. The
    // trailing slash adds none, so there are four.
    EXPECT_EQ(control.componentPaths(),
              (QStringList{QStringLiteral("/"), QStringLiteral("/home"), QStringLiteral("/home/me"), QStringLiteral("/home/me/Notes")}));
    control.clickComponent(3);
    control.clickComponent(1);
    // Index 9 lies past the last component, 3, and must open nothing: the list below has only the
    // first two clicks, in their order.
    control.clickComponent(9);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/me/Notes")), QUrl::fromLocalFile(QStringLiteral("/home"))}));
    // The opener refers to the local list, so it is removed before the list goes.
    platform::FileManager::setFallbackOpenerForTesting({});
    platform::FileManager::setSkipBusForTesting(false);
}

} // namespace
