// The real program on a real X server: the preference window opened from the status menu; on
// the Notes pane the tab-size slider, dragged with the pointer, makes every tab on screen
// larger; on the General pane the start-at-login box writes the autostart entry, and taking
// the tick off removes it. Where to point is measured on the same window made in this process
// (same fonts, same screen), which is never shown.
#include <gtest/gtest.h>

#include "app/preferences/PreferenceGeneralViewController.h"
#include "app/preferences/PreferenceNotesViewController.h"
#include "app/preferences/PreferenceWindowController.h"
#include "app/settings/PreferenceController.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/loginitems/LoginItems.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

using screentest::click;
using screentest::countNear;
using screentest::grabDesktop;
using screentest::settle;
using screentest::xdotool;

// Set as the background of the test's notes and counted again by tabPixels, so both sides must use
// this one constant.
const QColor paper(250, 226, 120);
const QString launcherEntry = QStringLiteral("com.pellmoor.skerrit.launcher");

// Points inside the preference window, from its top-left corner.
struct Spots {
    QPoint generalItem;
    QPoint notesItem;
    QPoint sliderHandle;
    QPoint loginBox;
};

QPoint centreOf(QWidget *widget, QWidget *window)
{
    // mapTo needs window to be an ancestor of widget, which holds for the toolbar buttons passed
    // in here.
    return widget->mapTo(window, widget->rect().center());
}

Spots measureSpots()
{
    Spots spots;
    // The panes are made before the controller, so that their typed pointers are at hand for
    // finding the check box and the slider. Each cast relies on the index matching the pane's
    // class.
    PreferenceWindowController::PaneViews panes = PreferenceWindowController::makePanes();
    auto *general = static_cast<PreferenceGeneralViewController *>(panes[PreferenceWindowController::GeneralPane]);
    auto *notes = static_cast<PreferenceNotesViewController *>(panes[PreferenceWindowController::NotesPane]);
    {
        // The inner block destroys the controller and its window before the shared controllers are
        // reset below.
        PreferenceWindowController controller(panes);
        QWidget *window = controller.windowWidget();
        // Lets show() lay the window out, which gives the widgets their real positions, without
        // putting a second preference window on the screen.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        auto *toolbar = window->findChild<QToolBar *>(QStringLiteral("PreferenceToolbar"));
        spots.generalItem = centreOf(toolbar->widgetForAction(controller.toolbarItem(PreferenceToolbarItem::General)), window);
        spots.notesItem = centreOf(toolbar->widgetForAction(controller.toolbarItem(PreferenceToolbarItem::Notes)), window);

        // A pane is selected before anything in it is measured, and the wait lets the window's
        // height settle, since positions are taken relative to the whole window.
        controller.generalPane();
        QTest::qWait(1000);
        QCheckBox *login = general->checkBox(QStringLiteral("RBLaunchOnStartup"));
        // Aims 8 pixels in from the left, at the tick box itself. The widget's centre could fall
        // on empty space if the layout stretches it beyond its label.
        spots.loginBox = login->mapTo(window, QPoint(8, login->height() / 2));

        controller.displayPane();
        QTest::qWait(1000);
        QSlider *slider = notes->headerSizeSlider();
        const int length = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
        // The handle's left edge travels over the width minus the handle's length, and half the
        // length then gives its middle. With a range of 0 to 100, value 50, width 210 and length
        // 10, that is 100 + 5 = 105.
        const int x = QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), slider->value(),
                                                      slider->width() - length) + length / 2;
        spots.sliderHandle = slider->mapTo(window, QPoint(x, slider->height() / 2));
        window->hide();
    }
    // This process's document controller held the notes folder; the program needs it.
    RBEdgeDocumentController::resetSharedForTesting();
    PreferenceController::resetSharedForTesting();
    return spots;
}


// The top-left corner of the program's preference window, or none.
std::optional<QPoint> preferenceWindowCorner()
{
    // If xdotool finds nothing or cannot run, its output is empty, the loop has no ids and the
    // caller gets nullopt.
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Preferences$")});
    search.waitForFinished(5000);
    const QStringList ids = QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        geometry.waitForFinished(5000);
        // Start values that fail the check below, so a window whose geometry cannot be read is
        // passed over.
        int x = -1, y = -1, width = 0;
        // With --shell the geometry comes as lines such as X=120. Cutting the two characters of
        // "X=" leaves 120.
        for (const QString &line : QString::fromUtf8(geometry.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("X=")))
                x = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("Y=")))
                y = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("WIDTH=")))
                width = line.mid(6).toInt();
        }
        // The search can return several windows of the same name; the first with a position on the
        // screen and a width above 100 is taken, which passes over tiny ones.
        if (x >= 0 && y >= 0 && width > 100)
            return QPoint(x, y);
    }
    return std::nullopt;
}

// Paper-coloured pixels in the band along the bottom edge, where the tabs hang.
int tabPixels(const QImage &desktop, const QRect &screen)
{
    return countNear(desktop, QRect(screen.left(), screen.bottom() - 160, screen.width(), 160), paper);
}

TEST(PreferencePanesEndToEnd, TabSizeSliderResizesEveryTabAndStartAtLoginWritesTheEntry)
{
    if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Must come before the program starts, because measuring takes hold of the notes folder in
    // this process for a while.
    const Spots spots = measureSpots();

    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 3; ++i) {
        platform::DocumentAttributes a;
        // Places the three tabs at 0.2, 0.5 and 0.8 of the bottom edge, far enough apart to grow
        // without covering one another.
        a.comment = screentest::placement(0, 0.2 + 0.3 * i, 0, QStringLiteral("critter.cat"));
        a.backgroundColor = platform::TextColor::fromRgb8(paper.red(), paper.green(), paper.blue());
        const QByteArray bytes = platform::RtfWriter::write(platform::AttributedString(QStringLiteral("note %1").arg(i)), a);
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/Note %1.rtf").arg(i), bytes));
    }
    const QString entry = platform::LoginItems::entryPath(launcherEntry);
    // An entry left by an earlier run could make the check after the first click pass without
    // anything being written.
    QFile::remove(entry);

    QProcess app;
    ASSERT_TRUE(screentest::startWithTabs(app, 3));
    const QRect screen = QGuiApplication::screens().at(0)->geometry();
    // Parks the pointer in the middle of the screen, away from the tabs, so that it does not
    // affect the count taken next.
    xdotool({QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.center().y())});
    const QImage before = grabDesktop();
    const int tabsBefore = tabPixels(before, screen);
    ASSERT_GT(tabsBefore, 500) << "no tabs on the bottom edge";

    // Preferences... is the fifth item up from the bottom of the status menu.
    ASSERT_EQ(screentest::handOver(QStringLiteral("show-menu")), 0);
    settle(800);
    // With nothing selected, the first Up picks the menu's last item, so five presses reach the
    // fifth from the bottom. An item added below Preferences would need one more Up.
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Up"), QStringLiteral("Up"),
             QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
    settle(1500);
    const std::optional<QPoint> corner = preferenceWindowCorner();
    ASSERT_TRUE(corner) << "no preference window";

    click(*corner + spots.notesItem);
    settle(1200);
    screentest::keep(grabDesktop(), QStringLiteral("preferences-notes-before.png"));
    // Right only while the program opens with the same slider value that this process measured.
    const QPoint handle = *corner + spots.sliderHandle;
    xdotool({QStringLiteral("mousemove"), QString::number(handle.x()), QString::number(handle.y()), QStringLiteral("mousedown"),
             QStringLiteral("1")});
    // Eight moves of 12 pixels carry the handle 96 pixels to the right with the button held down,
    // pausing after each so the program can follow.
    for (int step = 1; step <= 8; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(handle.x() + 12 * step), QString::number(handle.y())});
        settle(60);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    settle(1500);
    const QImage after = grabDesktop();
    screentest::keep(after, QStringLiteral("preferences-notes-after.png"));
    // Growth of more than a quarter is required: from 1000 pixels before, the count must exceed
    // 1250.
    EXPECT_GT(tabPixels(after, screen), tabsBefore * 5 / 4) << "the tabs did not grow";

    // The corner is not looked up again, so this relies on the window's top-left staying put when
    // the pane changes.
    click(*corner + spots.generalItem);
    settle(1200);
    click(*corner + spots.loginBox);
    settle(800);
    EXPECT_TRUE(QFileInfo::exists(entry)) << entry.toStdString();
    EXPECT_TRUE(testsupport::readFile(entry).contains("skerrit-launcher"));
    // The same spot again: the first click set the tick, this one takes it off.
    click(*corner + spots.loginBox);
    settle(800);
    EXPECT_FALSE(QFileInfo::exists(entry));

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
}

} // namespace
