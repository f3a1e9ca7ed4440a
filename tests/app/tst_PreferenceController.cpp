/*
 * Checks that preferences pass correctly between the user defaults and the shared controller,
 * mostly by writing a key on one side and reading the result on the other. The controller and the
 * defaults are shared by all tests here, so the tests set or remove many of the keys they depend
 * on first. Some results lie elsewhere: window levels depend on faked screens, notices on a
 * visible window, and the login item on a file on disk.
 */
#include <gtest/gtest.h>

#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/loginitems/LoginItems.h"
#include "platform/windows/WindowLevel.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTest>
#include <QWidget>

namespace {

using platform::UserDefaults;

PreferenceController &service()
{
    return PreferenceController::sharedPreferenceController();
}

// Updates the defaults with one key set by the user and one missing: the 7 must survive, and the
// missing key must get its default of 0.5.
TEST(PreferenceController, CopyInKeepsTheUsersValues)
{
    UserDefaults &d = UserDefaults::standard();
    d.setInteger(QStringLiteral("HeaderWindowSize"), 7);
    d.removeObject(QStringLiteral("RBClickDelay"));
    service().updateUserDefaults();
    EXPECT_EQ(d.integerForKey(QStringLiteral("HeaderWindowSize")), 7);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("RBClickDelay")), 0.5);
}

TEST(PreferenceController, WindowLevels)
{
    platform::Screen s;
    s.id = 1;
    s.frame = QRectF(0, 0, 1440, 900);
    struct Row { qint64 floatOnTop; bool dockHidden; long anchor; bool belowMenuBar; long level; };
    const long menu = platform::MainMenuWindowLevel + 4, dock = platform::DockWindowLevel - 2;
    // With floating off the level is normal in both rows, whatever the other settings. With it on,
    // the bottom edge gets the dock level even when the dock is hidden, the left edge gets it with
    // the menu bar setting on, and the top and right edges get the menu level with that setting
    // off.
    const Row rows[] = {
        {0, true, AnchorTop, true, platform::NormalWindowLevel},
        {0, false, AnchorBottom, false, platform::NormalWindowLevel},
        {1, true, AnchorTop, false, menu},
        {1, true, AnchorBottom, false, dock},
        {1, false, AnchorLeft, true, dock},
        {1, false, AnchorRight, false, menu},
    };
    UserDefaults &d = UserDefaults::standard();
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.floatOnTop << row.dockHidden << row.anchor << row.belowMenuBar);
        // The bottom of the visible frame tells the two dock states apart, 4 points against 70;
        // the top stays at 878 in both, so the menu bar's 22 points do not change.
        s.visibleFrame = row.dockHidden ? QRectF(0, 4, 1440, 874) : QRectF(0, 70, 1440, 808);
        platform::ScreenList::setFake({s});
        d.setInteger(QStringLiteral("RBFloatOnTop"), row.floatOnTop);
        d.setBool(QStringLiteral("RBEdgeBelowMenuBar"), row.belowMenuBar);
        EXPECT_EQ(service().windowLevelForAnchor(row.anchor), row.level);
    }
    // The fake screens would otherwise stay in force for later tests.
    platform::ScreenList::clearFake();
}

TEST(PreferenceController, OpacityFontAndColour)
{
    UserDefaults &d = UserDefaults::standard();
    d.removeObject(QStringLiteral("RBNotesTransparency"));
    EXPECT_EQ(service().transparency(), 1.0);
    d.setDouble(QStringLiteral("RBNotesTransparency"), 0.7);
    // The expected value has float precision: 0.7f widened to double is slightly below 0.7, so a
    // comparison with plain 0.7 would fail.
    EXPECT_EQ(service().transparency(), double(0.7f));
    EXPECT_EQ(service().transparency(false), double(0.7f));
    d.setDouble(QStringLiteral("RBNotesTransparencyCollapsed"), 0.4);
    EXPECT_EQ(service().transparency(true), double(0.4f));

    d.setObject(QStringLiteral("RBDefaultFontFamilyName"), QStringLiteral("DejaVu Sans"));
    d.setObject(QStringLiteral("RBDefaultFontName"), QStringLiteral("No Such Font Anywhere"));
    // A font name that cannot be found gives no font at all; the family does not step in until the
    // name is removed.
    EXPECT_FALSE(service().defaultFont());
    d.removeObject(QStringLiteral("RBDefaultFontName"));
    d.setInteger(QStringLiteral("RBDefaultFontPointSize"), 15);
    ASSERT_TRUE(service().defaultFont());
    EXPECT_EQ(service().defaultFont()->family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(service().defaultFont()->pointSizeF(), 15);
    d.removeObject(QStringLiteral("RBDefaultFontFamilyName"));
    // The stored size of 15 is still there, but without a family it is not used and 13 applies.
    EXPECT_EQ(service().defaultFont()->pointSizeF(), 13);

    d.removeObject(QStringLiteral("RBDefaultFontColor"));
    EXPECT_FALSE(service().defaultTextColor());
    d.setObject(QStringLiteral("RBDefaultFontColor"), QStringLiteral("#ff8000"));
    ASSERT_TRUE(service().defaultTextColor());
    EXPECT_EQ(service().defaultTextColor()->toQColor().red(), 255);
    // Text that cannot be read as a colour counts like a missing key.
    d.setObject(QStringLiteral("RBDefaultFontColor"), QStringLiteral("not a colour"));
    EXPECT_FALSE(service().defaultTextColor());
}

TEST(PreferenceController, OneTimeNotices)
{
    UserDefaults &d = UserDefaults::standard();
    d.setBool(QStringLiteral("PreferenceAlert_Off"), true);
    service().showAlertWithMessgae(QStringLiteral("one"), QStringLiteral("First"));
    ASSERT_TRUE(service().alertWindow());
    QTRY_VERIFY_WITH_TIMEOUT(service().alertWindow()->isVisible(), 3000);
    // A notice that is turned off neither shows nor takes over the buttons.
    service().showAlertWithMessgae(QStringLiteral("two"), QStringLiteral("Off"));
    EXPECT_EQ(service().currentAlertKey(), QStringLiteral("PreferenceAlert_First"));
    service().okClicked();
    EXPECT_FALSE(service().alertWindow()->isVisible());
    EXPECT_FALSE(d.boolForKey(QStringLiteral("PreferenceAlert_First")));

    // "OK" stores nothing: it shows again; "Do not show this again" turns it off.
    service().showAlertWithMessgae(QStringLiteral("one"), QStringLiteral("First"));
    QTRY_VERIFY_WITH_TIMEOUT(service().alertWindow()->isVisible(), 3000);
    service().doNotShowAgainButtonClicked();
    EXPECT_TRUE(d.boolForKey(QStringLiteral("PreferenceAlert_First")));
    EXPECT_TRUE(service().currentAlertKey().isEmpty());
}

TEST(PreferenceController, IconSizeAndLoginItem)
{
    // The fraction is cut off, not rounded: 47.9 is stored as 47, not 48.
    service().setIconSize(47.9);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("VLTIconSize")), 47);

    const QString launcher = PreferenceController::launcherIdentifierFor(QStringLiteral("com.pellmoor.skerrit"));
    service().setLaunchOnStartup(true);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("RBLaunchOnStartup")));
    // The switch has two effects, a stored flag and an entry file on disk; turning it off must
    // delete the file.
    const QByteArray entry = testsupport::readFile(platform::LoginItems::entryPath(launcher));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]")) << entry.constData();
    EXPECT_TRUE(entry.contains("Exec=\""));
    service().setLaunchOnStartup(false);
    EXPECT_FALSE(QFile::exists(platform::LoginItems::entryPath(launcher)));
    // An unknown identifier falls back to the same launcher.
    EXPECT_EQ(PreferenceController::launcherIdentifierFor(QStringLiteral("unknown.id")), launcher);
}

TEST(PreferenceController, FinderPreferencesFileMustBeAPropertyList)
{
    const QString dir = testsupport::makeTempDir();
    const QString wrongName = dir + QStringLiteral("/other.plist");
    const QString notPlist = dir + QStringLiteral("/com.apple.finder.plist");
    ASSERT_TRUE(testsupport::writeFile(wrongName, "<plist version=\"1.0\"><dict/></plist>"));
    ASSERT_TRUE(testsupport::writeFile(notPlist, "garbage"));
    // Each file meets one condition only: the first has valid content under the wrong name, the
    // second the right name with other content. Neither may leave a bookmark behind.
    EXPECT_FALSE(PreferenceController::takeFinderPreferencesFile(wrongName, QStringLiteral("FinderTagBookmark")));
    EXPECT_FALSE(PreferenceController::takeFinderPreferencesFile(notPlist, QStringLiteral("FinderTagBookmark")));
    EXPECT_FALSE(UserDefaults::standard().hasKey(QStringLiteral("FinderTagBookmark")));
    // The name is that of the file just refused, so only the content makes the difference.
    ASSERT_TRUE(testsupport::writeFile(notPlist, "<plist version=\"1.0\"><dict/></plist>"));
    EXPECT_TRUE(PreferenceController::takeFinderPreferencesFile(notPlist, QStringLiteral("FinderTagBookmark")));
    EXPECT_TRUE(UserDefaults::standard().hasKey(QStringLiteral("FinderTagBookmark")));
}

} // namespace
