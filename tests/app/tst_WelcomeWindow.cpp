/*
 * Drives the welcome window through its buttons and reads the result back from two places that
 * must agree: the login item registered for the launcher and the launch-on-startup default. Both
 * outlive a single test, as does the opener for links, so the fixture resets the default and swaps
 * the opener around each test. The first-run test goes through a whole application delegate
 * instead and relies on the event loop for the delayed window. The pill tests need no window: they
 * render the cell into an image and sample single pixels.
 */
#include "app/preferences/MyCustomCheckboxCell.h"
#include "app/preferences/WelcomeWindowController.h"

#include "app/settings/PreferenceController.h"
#include "app/settings/Q4Manager.h"
#include "app/settings/RBLinks.h"
#include "app/settings/SettingsTable.h"
#include "app/shell/RBAppDelegate.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/loginitems/LoginItems.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {

using platform::UserDefaults;

QString launcher()
{
    return PreferenceController::launcherIdentifierFor(Q4Manager().bundleID());
}

class WelcomeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The standard defaults outlive the fixture, so a value stored by an earlier test would
        // still be there; the closing test needs the key to be absent.
        UserDefaults::standard().removeObject(SettingsTable::KeyLaunchOnStartup);
        // The lambda captures this fixture, so TearDown must replace it before the fixture is
        // destroyed.
        RBLinks::setOpenerForTesting([this](const QUrl &url) { opened.append(url); });
    }
    void TearDown() override { RBLinks::setOpenerForTesting({}); }

    QList<QUrl> opened;
};

TEST_F(WelcomeWindowTest, FillsItsTextsFromTheStringTable)
{
    WelcomeWindowController controller;
    EXPECT_FALSE(controller.titleLabel()->text().isEmpty());
    EXPECT_FALSE(controller.tutorialLabel()->text().isEmpty());
    EXPECT_FALSE(controller.loginLabel()->text().isEmpty());
    EXPECT_FALSE(controller.startButton()->text().isEmpty());
    EXPECT_FALSE(controller.iconView()->pixmap().isNull());
    EXPECT_FALSE(controller.loginButton()->isChecked());
}

// The login choice is applied as chosen, and the setting tells what the login items hold.
TEST_F(WelcomeWindowTest, StartAppliesTheLoginChoiceAndCloses)
{
    // The order matters: the second round finds the entry made by the first, so "off" has to
    // remove a real entry, and the login items end up off for later tests.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        WelcomeWindowController controller;
        controller.showWindow();
        // A window that never appeared would also pass the isShown() check after the click, so the
        // round stops here if it is not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        controller.loginButton()->setChecked(on);
        controller.startButton()->click();
        EXPECT_FALSE(controller.isShown());
        EXPECT_EQ(platform::LoginItems::isEnabled(launcher()), on);
        EXPECT_EQ(UserDefaults::standard().objectForKey(SettingsTable::KeyLaunchOnStartup), QVariant(on));
    }
}

TEST_F(WelcomeWindowTest, AFailedLoginRegistrationIsNotStoredAsOn)
{
    // A file where the autostart folder should be: no entry can be written.
    const QString autostart = QFileInfo(platform::LoginItems::entryPath(launcher())).absolutePath();
    // rmdir removes only an empty folder. If other entries keep it in place, the file cannot be
    // written there and the assertion ends the test.
    QDir().rmdir(autostart);
    ASSERT_TRUE(testsupport::writeFile(autostart, "not a folder"));
    WelcomeWindowController controller;
    controller.loginButton()->setChecked(true);
    controller.start();
    EXPECT_FALSE(platform::LoginItems::isEnabled(launcher()));
    EXPECT_EQ(UserDefaults::standard().objectForKey(SettingsTable::KeyLaunchOnStartup), QVariant(false));
    // Frees the path again, so that later registrations can make the folder.
    QFile::remove(autostart);
}

TEST_F(WelcomeWindowTest, TheTutorialOpensAndClosingOtherwiseLeavesTheLoginSetting)
{
    WelcomeWindowController controller;
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    controller.tutorialButton()->click();
    // Comparing the whole list also proves that the click opened exactly one link.
    EXPECT_EQ(opened, QList<QUrl>{RBLinks::helpVideoURL()});
    EXPECT_TRUE(controller.isShown());

    // The tick is held by the checkbox alone until the start button applies it, so closing the
    // window drops it.
    controller.loginButton()->setChecked(true);
    controller.window()->close();
    EXPECT_FALSE(controller.isShown());
    // The key must still be missing, not merely false: closing makes no choice on the user's
    // behalf.
    EXPECT_FALSE(UserDefaults::standard().hasKey(SettingsTable::KeyLaunchOnStartup));
    EXPECT_FALSE(platform::LoginItems::isEnabled(launcher()));
}

// Searches by object name because the delegate owns the controller's window out of the test's
// reach. A hidden window counts as none.
QWidget *shownWelcomeWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("WelcomeWindowController") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The welcome comes once: a second after the first launch, which marks the first run.
TEST_F(WelcomeWindowTest, ShownOnlyOnTheFirstRun)
{
    UserDefaults &d = UserDefaults::standard();
    d.removeObject(SettingsTable::KeyFirstRun);
    {
        RBAppDelegate delegate;
        delegate.setRelatedApplicationPaths({});
        delegate.applicationDidFinishLaunching();
        // Still null right after launch, since the window waits for a timer that runs only once
        // events are processed.
        EXPECT_EQ(shownWelcomeWindow(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(shownWelcomeWindow() != nullptr, 3000);
        EXPECT_TRUE(d.boolForKey(SettingsTable::KeyFirstRun));
    }
    // Leaving the block destroyed the delegate, and its window must go with it; otherwise the
    // second launch would find the old one.
    EXPECT_EQ(shownWelcomeWindow(), nullptr);
    {
        RBAppDelegate delegate;
        delegate.setRelatedApplicationPaths({});
        delegate.applicationDidFinishLaunching();
        // Waits past the one-second delay; an immediate check would pass even if the window were
        // about to come.
        QTest::qWait(1300);
        EXPECT_EQ(shownWelcomeWindow(), nullptr);
    }
}

// Draws the pill on a grey ground, at one device pixel per point.
QImage drawPill(bool on, bool enabled, const QString &title = {}, QSize size = {120, 40})
{
    MyCustomCheckboxCell cell(title);
    cell.resize(size);
    cell.setChecked(on);
    cell.setEnabled(enabled);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so a pixel's alpha tells whether the
    // cell itself painted there.
    cell.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(PillCheckboxCell, OnIsFilledBlueOffIsAWhiteOutline)
{
    const QRgb blue = MyCustomCheckboxCell::fillColor().rgb();   // 0, 135, 222
    // Inside the pill away from the title, and on its outline at the top middle.
    const QPoint inside(24, 20);
    const QPoint outline(60, 2);

    const QImage on = drawPill(true, true);
    EXPECT_EQ(on.pixel(inside), blue) << "on: blue inside";
    EXPECT_EQ(on.pixel(60, 20), blue);
    EXPECT_EQ(on.pixelColor(1, 1).alpha(), 0) << "outside the inset";

    const QImage off = drawPill(false, true);
    EXPECT_EQ(off.pixelColor(inside).alpha(), 0) << "off: nothing inside";
    EXPECT_EQ(off.pixelColor(outline), QColor(Qt::white)) << "off: the white outline";

    // Disabled draws the same at 30 %.
    const QImage faded = drawPill(true, false);
    // 30 % of 255 is 76.5, hence 77 give or take one.
    EXPECT_NEAR(faded.pixelColor(inside).alpha(), 77, 1);
    // pixel() returns the premultiplied value, so the colour is divided by alpha before comparing.
    // Blue 222 is kept as about 67 at alpha 77, and 67 × 255 / 77 gives 222 again; rounding at
    // such a low alpha explains the tolerance of 3.
    const QRgb straight = qUnpremultiply(faded.pixel(inside));
    EXPECT_NEAR(qGreen(straight), qGreen(blue), 3);
    EXPECT_NEAR(qBlue(straight), qBlue(blue), 3);
    EXPECT_EQ(qRed(straight), 0);
}

TEST(PillCheckboxCell, TheTitleIsCentredAndWhite)
{
    const QImage image = drawPill(false, true, QStringLiteral("W"), {120, 40});
    bool white = false;
    // Glyph shapes depend on the installed font, so a box around the centre (60, 20) is searched
    // for one opaque white pixel. The box stays clear of the white outline at y 2.
    for (int x = 50; x < 70 && !white; ++x) {
        for (int y = 12; y < 30 && !white; ++y)
            white = image.pixelColor(x, y) == QColor(Qt::white);
    }
    EXPECT_TRUE(white) << "a white title in the middle";

    struct Row {
        QRectF frame;
        QSizeF text;
        QRectF expected;
    };
    // The title is centred, then moved 2 down: in the second row x is 10 + (100 - 30) / 2 = 45 and
    // y is 5 + (30 - 16) / 2 + 2 = 14. A title wider than the frame sticks out evenly on both
    // sides, which makes x negative.
    const Row rows[] = {
        {{0, 0, 120, 40}, {40, 20}, {40, 12, 40, 20}},
        {{10, 5, 100, 30}, {30, 16}, {45, 14, 30, 16}},
        {{0, 0, 60, 40}, {100, 20}, {-20, 12, 100, 20}},   // wider than the frame
    };
    for (const Row &row : rows)
        EXPECT_EQ(MyCustomCheckboxCell::titleRect(row.frame, row.text), row.expected);
    EXPECT_EQ(MyCustomCheckboxCell::titleFont().pixelSize(), 16);
    EXPECT_TRUE(MyCustomCheckboxCell::titleFont().bold());
}

} // namespace
