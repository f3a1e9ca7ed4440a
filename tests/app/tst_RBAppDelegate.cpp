/*
 * Checks what the application delegate does at start-up and on reopening: copying defaults, making
 * folders, marking the first run, resetting the counters kept per version and showing notices. The
 * tests share one standard defaults store, so the fixture clears the keys they depend on and
 * answers alerts with a preset button. Each test makes its own delegate and calls its entry
 * methods directly. Delayed effects are waited for with a timeout, and a notice that must stay
 * away is checked after a pause.
 */
#include <gtest/gtest.h>

#include "app/settings/Q4Manager.h"
#include "app/shell/RBAppDelegate.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

using platform::UserDefaults;

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answer is read when the alert appears, so a test can change it between calls. The
        // lambda holds this, which is why TearDown removes it.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec);
            return answer;
        });
        UserDefaults &d = UserDefaults::standard();
        // Removed rather than set to false or 0, because some rows and tests need the keys to be
        // absent.
        for (const char *key : {"FirstRun", "RBAppLastVersion", "RBAppLaunchCountForVersion", "RBAppRatingDisplayed",
                                "CompatibilityWarning", "DoubleClickWarning"})
            d.removeObject(QString::fromLatin1(key));
    }
    void TearDown() override { platform::Alert::setResponder({}); }

    QList<platform::AlertSpec> alerts;
    int answer = 0;
};

TEST_F(AppDelegateTest, StartUpCopiesTheDefaultsAndMakesTheFolders)
{
    RBAppDelegate delegate;
    delegate.awakeFromNib();
    UserDefaults &d = UserDefaults::standard();
    EXPECT_EQ(d.integerForKey(QStringLiteral("HeaderWindowSize")), 50);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("RBFoldingEffect")));
    EXPECT_FALSE(d.hasKey(QStringLiteral("RBDefaultUsesICloud")));   // absent until the user answers
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(QFileInfo(controller->documentsFolderPath()).isDir());
    EXPECT_TRUE(QFileInfo(controller->vltFolderPath()).isDir());
    EXPECT_TRUE(controller->vltFolderPath().endsWith(QStringLiteral("/Skerrit Folders")));
    // The same 50 as in the defaults: the controller has to agree with the copied value.
    EXPECT_EQ(controller->headerSize(), 50);
}

TEST_F(AppDelegateTest, FirstRunIsMarkedAfterASecond)
{
    RBAppDelegate delegate;
    delegate.setRelatedApplicationPaths({});
    delegate.applicationDidFinishLaunching();
    // Still false when the call returns, as the mark is set later from the event loop; code
    // running until then sees a first run.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("FirstRun")));
    QTRY_VERIFY_WITH_TIMEOUT(UserDefaults::standard().boolForKey(QStringLiteral("FirstRun")), 3000);
}

TEST_F(AppDelegateTest, VersionBookkeeping)
{
    UserDefaults &d = UserDefaults::standard();
    d.setBool(QStringLiteral("FirstRun"), true);
    struct Row { const char *lastVersion; bool resets; };
    // An absent or empty version counts as a change, just like an older one. The text "same" is
    // never stored: in that row resets is false, so the current version is written instead.
    const Row rows[] = {{"Version 0.9 (1)", true}, {nullptr, true}, {"", true}, {"same", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.lastVersion ? row.lastVersion : "(absent)");
        const QString current = Q4Manager().versionString();
        if (!row.lastVersion)
            d.removeObject(QStringLiteral("RBAppLastVersion"));
        else
            d.setObject(QStringLiteral("RBAppLastVersion"), row.resets ? QString::fromLatin1(row.lastVersion) : current);
        // Both values differ from their reset state, so either outcome shows: a reset gives 0 and
        // false, while an unchanged version keeps 7 and true.
        d.setInteger(QStringLiteral("RBAppLaunchCountForVersion"), 7);
        d.setBool(QStringLiteral("RBAppRatingDisplayed"), true);
        RBAppDelegate delegate;
        delegate.setRelatedApplicationPaths({});
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(d.stringForKey(QStringLiteral("RBAppLastVersion")), current);
        EXPECT_EQ(d.integerForKey(QStringLiteral("RBAppLaunchCountForVersion")), row.resets ? 0 : 7);
        EXPECT_EQ(d.boolForKey(QStringLiteral("RBAppRatingDisplayed")), !row.resets);
    }
}

TEST_F(AppDelegateTest, CompatibilityNoticeNamesTheOtherApplications)
{
    const QString dir = testsupport::makeTempDir();
    QDir(dir).mkpath(QStringLiteral("Veltrin.app"));
    QDir(dir).mkpath(QStringLiteral("Skerrit Free.app"));
    UserDefaults::standard().setBool(QStringLiteral("FirstRun"), true);
    answer = 1;   // "Do not show this again"
    {
        RBAppDelegate delegate;
        // Of these three paths only the first and last were created. The notice must therefore
        // skip Veltrin Free and list the others in this order, without the .app ending.
        delegate.setRelatedApplicationPaths({dir + QStringLiteral("/Veltrin.app"), dir + QStringLiteral("/Veltrin Free.app"),
                                             dir + QStringLiteral("/Skerrit Free.app")});
        delegate.applicationDidFinishLaunching();
        QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 3000);
    }
    EXPECT_EQ(alerts[0].title, QStringLiteral("Please Note"));
    EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("Veltrin, Skerrit Free"))) << alerts[0].text.toStdString();
    EXPECT_EQ(alerts[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Do not show this again")}));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("CompatibilityWarning")));

    // Turned off: not shown again.
    RBAppDelegate again;
    // This application still exists on disk, so only the stored choice can keep the notice away.
    again.setRelatedApplicationPaths({dir + QStringLiteral("/Veltrin.app")});
    again.applicationDidFinishLaunching();
    // Long enough for a delayed notice to appear, if one were going to.
    QTest::qWait(1300);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(AppDelegateTest, ReopenNotice)
{
    RBAppDelegate delegate;
    answer = 0;   // "Where is the menu item?"
    // The alert is shown during the call itself, so it can be counted right away. The result is
    // false with or without visible windows.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].buttons.first(), QStringLiteral("Where is the menu item?"));
    // Asking for the menu item is not a refusal, so the notice stays on for the next reopen.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("DoubleClickWarning")));
    answer = 1;   // "Do not show this again"
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("DoubleClickWarning")));
    // The notice is now turned off: this third call adds no alert and the count stays at 2.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(alerts.size(), 2);
}

} // namespace
