/*
 * Exercises a notes controller as it switches between a local documents folder and a cloud folder,
 * checking the folder in use, the stored preference, the alerts shown and where the note files end
 * up. The fixture starts the controller before a container path is set and keeps its local folder
 * for comparison; a test then sets the path if it needs one and calls a first-run entry point.
 * Folder changes are polled for with a timeout, since they may land after the call returns. The
 * container path, responder and defaults outlive a single fixture, so they are reset around the
 * tests.
 */
#include <gtest/gtest.h>

#include "app/settings/AppGlobals.h"
#include "app/settings/RBLinks.h"
#include "app/shell/RBCloudAccount.h"
#include "app/storage/RBDocumentController.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ui/Alert.h"
#include "tests/app/NotesFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

using platform::CloudContainer;
using platform::UserDefaults;
using testsupport::makeTempDir;

const QString UsesCloud = QStringLiteral("RBDefaultUsesICloud");

// The steps with a configured container folder (a plain folder standing in for the account).
class CloudNotesFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            // Titles are kept in the order shown. The return value picks the button: the cloud
            // question gets the test's answer, any other alert gets 1.
            alerts.append(spec.title);
            return spec.title == platform::localized(QStringLiteral("Use iCloud?")) ? answer : 1;
        });
        RBLinks::setOpenerForTesting([](const QUrl &) {});
        // A preference left by an earlier test would count as an answer already given and keep the
        // question from being asked.
        UserDefaults::standard().removeObject(UsesCloud);
        container = makeTempDir() + QStringLiteral("/Cloud");
        ASSERT_TRUE(QDir().mkpath(container));
        controller.start();
        local = controller.documentsFolderPath();
        ASSERT_TRUE(testsupport::writeFile(local + QStringLiteral("/Note.rtf"), "{\\rtf1\\ansi note}"));
    }
    void TearDown() override
    {
        notesFeatureEnabled = true;
        CloudContainer::setContainerPath(QString());
        // The responder captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        platform::Alert::setResponder({});
        RBLinks::setOpenerForTesting({});
    }

    notestest::TestController controller;
    QString container;
    QString local;
    QStringList alerts;
    // Button index for the cloud question: 0 is yes, 1 is no.
    int answer = 0;
};

TEST_F(CloudNotesFolderTest, WithoutAContainerNothingHappens)
{
    controller.moveToICloudFirstRun();
    controller.firstRunICloudLookup();
    // Runs the event loop for a moment, so that a delayed folder change or alert would be caught
    // by the checks below.
    QTest::qWait(100);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(UserDefaults::standard().hasKey(UsesCloud));
    EXPECT_EQ(controller.documentsFolderPath(), local);
}

TEST_F(CloudNotesFolderTest, FirstRunTakesTheCloudFolderWithoutAsking)
{
    CloudContainer::setContainerPath(container);
    controller.firstRunICloudLookup();
    QTRY_COMPARE_WITH_TIMEOUT(controller.documentsFolderPath(), container + QStringLiteral("/Documents"), 3000);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(UsesCloud));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(local + QStringLiteral("/Note.rtf")));   // not moved
}

TEST_F(CloudNotesFolderTest, LaterRunAsksOnce)
{
    CloudContainer::setContainerPath(container);
    answer = 1;   // "No"
    controller.moveToICloudFirstRun();
    EXPECT_EQ(alerts, QStringList{platform::localized(QStringLiteral("Use iCloud?"))});
    // The key must exist first, so that the false below is a stored no and not a missing answer.
    ASSERT_TRUE(UserDefaults::standard().hasKey(UsesCloud));
    EXPECT_FALSE(UserDefaults::standard().boolForKey(UsesCloud));
    // The stored no settles the question, so a second call adds no title to the list.
    controller.moveToICloudFirstRun();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(controller.documentsFolderPath(), local);
}

TEST_F(CloudNotesFolderTest, LaterRunYesMovesTheNotesAndOffersTheMobileApp)
{
    CloudContainer::setContainerPath(container);
    controller.moveToICloudFirstRun();
    const QString cloudNotes = container + QStringLiteral("/Documents");
    QTRY_COMPARE_WITH_TIMEOUT(controller.documentsFolderPath(), cloudNotes, 3000);
    EXPECT_TRUE(QFileInfo::exists(cloudNotes + QStringLiteral("/Note.rtf")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/Note.rtf")));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(UsesCloud));
    // The order matters: the offer follows the question, and the responder answers it with 1.
    EXPECT_EQ(alerts, (QStringList{platform::localized(QStringLiteral("Use iCloud?")), platform::localized(QStringLiteral("iOS Version"))}));
}

TEST_F(CloudNotesFolderTest, WithTextNotesOffTheAnswerIsYesWithoutMoving)
{
    CloudContainer::setContainerPath(container);
    notesFeatureEnabled = false;
    controller.moveToICloudFirstRun();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(UsesCloud));
    EXPECT_EQ(controller.documentsFolderPath(), local);
}

TEST_F(CloudNotesFolderTest, TheAccountGoingAwaySwitchesBackWithoutCopying)
{
    CloudContainer::setContainerPath(container);
    controller.firstRunICloudLookup();
    const QString cloudNotes = container + QStringLiteral("/Documents");
    QTRY_COMPARE_WITH_TIMEOUT(controller.documentsFolderPath(), cloudNotes, 3000);
    // This note exists only in the cloud folder, so finding it in the local one later would reveal
    // a copy.
    ASSERT_TRUE(testsupport::writeFile(cloudNotes + QStringLiteral("/Cloud.rtf"), "{\\rtf1\\ansi cloud}"));

    // A change that leaves an account changes nothing.
    RBCloudAccount::iCloudAccountDidChange(&controller);
    EXPECT_EQ(controller.documentsFolderPath(), cloudNotes);

    // An empty path stands for an account that is gone; the notification alone, as above, must not
    // switch folders.
    CloudContainer::setContainerPath(QString());
    RBCloudAccount::iCloudAccountDidChange(&controller);
    EXPECT_EQ(controller.documentsFolderPath(), local);
    ASSERT_TRUE(UserDefaults::standard().hasKey(UsesCloud));
    EXPECT_FALSE(UserDefaults::standard().boolForKey(UsesCloud));
    EXPECT_TRUE(QFileInfo::exists(cloudNotes + QStringLiteral("/Cloud.rtf")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/Cloud.rtf")));
}

} // namespace
