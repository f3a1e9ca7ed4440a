// The real program on a real X server with many notes: every tab comes up mapped, drawn as Qt
// draws it; a click on a tab right after start-up opens its note and a drag moves another.
#include <gtest/gtest.h>

#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

using screentest::countNear;
using screentest::grabDesktop;
using screentest::keep;
using screentest::xdotool;

// The two papers are far apart in colour, so a count of pixels near one does not pick up the
// other.
const QColor ClickedPaper(40, 110, 230);
const QColor DraggedPaper(240, 90, 170);
constexpr double ClickedAlong = 0.25;
constexpr double DraggedAlong = 0.7;

// A test writes its notes first, then starts the program, since the wait for mapped windows relies
// on the number written. One process object serves every start within a test, so quit() must come
// before a second start.
class ManyTabsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
        ASSERT_TRUE(QDir().mkpath(folder));
        screen = QGuiApplication::screens().at(0)->geometry();
        // The pointer rests away from every tab.
        xdotool({QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.center().y())});
    }

    // Runs after a failed assertion or a skip too, so it first checks whether the program is
    // running. SIGTERM gets 20 seconds to work before the program is killed.
    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            ::kill(pid_t(app.processId()), SIGTERM);
            if (!app.waitForFinished(20000))
                app.kill();
            app.waitForFinished(5000);
        }
    }

    void writeNote(const QString &name, int anchor, double along, const QColor &paper)
    {
        platform::DocumentAttributes a;
        a.comment = screentest::placement(anchor, along, 0, QStringLiteral("critter.cat"));
        a.backgroundColor = platform::TextColor::fromRgb8(paper.red(), paper.green(), paper.blue());
        ASSERT_TRUE(testsupport::writeFile(folder + QLatin1Char('/') + name + QStringLiteral(".rtf"),
                                           platform::RtfWriter::write(platform::AttributedString(QStringLiteral("A note")), a)));
    }

    // count notes: two on the bottom edge to click and drag, the rest on the other edges.
    void writeNotes(int count)
    {
        writeNote(QStringLiteral("Clicked"), 0, ClickedAlong, ClickedPaper);
        writeNote(QStringLiteral("Dragged"), 0, DraggedAlong, DraggedPaper);
        // The edge is 1 + i % 3, never the bottom edge 0, and i / 3 is the position along it, so
        // no two notes share a place. With 200 notes the last, i = 199, goes to edge 2 at 0.05 +
        // 0.9 * 66 / 67, about 0.94, which stays short of the corner.
        for (int i = 2; i < count; ++i)
            writeNote(QStringLiteral("Note %1").arg(i), 1 + i % 3, 0.05 + 0.9 * (i / 3) / double(count / 3 + 1),
                      QColor::fromHsv(i * 37 % 360, 120, 230));
    }

    // Starts the program and waits until count windows of it are mapped; the milliseconds
    // that took from the start, or -1.
    qint64 startAndWaitForTabs(int count, bool light = true)
    {
        screentest::markStartedBefore();
        QElapsedTimer t;
        t.start();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tabs are counted as X windows, so the program must run on Qt's xcb platform whatever
        // the environment says.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Every tab through Qt, as a reference.
        if (!light)
            env.insert(QStringLiteral("SKERRIT_LIGHT_WINDOWS"), QStringLiteral("0"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(SKERRIT_PROGRAM), {});
        if (!app.waitForStarted(10000))
            return -1;
        while (t.elapsed() < 30000 && app.state() == QProcess::Running) {
            // Extra windows end the wait as well, so a test that needs the exact number has to
            // compare it afterwards.
            if (screentest::mappedWindowsOf(app.processId()) >= count)
                return t.elapsed();
            QThread::msleep(20);
        }
        return -1;
    }

    // Waits for the exit, which leaves the process object free for another start and TearDown with
    // nothing to stop.
    void quit()
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        EXPECT_TRUE(app.waitForFinished(20000));
    }

    QString folder;
    QRect screen;
    QProcess app;
};

TEST_F(ManyTabsEndToEnd, EveryTabIsMappedAndAClickRightAfterStartOpensItsNoteAndADragMovesAnother)
{
    constexpr int Count = 200;
    writeNotes(Count);
    ASSERT_GE(startAndWaitForTabs(Count), 0) << "not every tab was mapped";
    EXPECT_EQ(screentest::mappedWindowsOf(app.processId()), Count);

    // At once, in one go: onto the tab and click.
    const int clickX = screen.left() + int(ClickedAlong * screen.width());
    const int bottom = screen.top() + screen.height();
    // Move and click go in one xdotool call, so no second process start comes between them and the
    // click lands as early as possible.
    xdotool({QStringLiteral("mousemove"), QString::number(clickX), QString::number(bottom - 12), QStringLiteral("click"),
             QStringLiteral("1")});
    // A 200 by 200 box centred on the click, from 280 to 80 pixels above the bottom edge. Of its
    // 40000 pixels more than 36000 must be paper, which leaves a tenth for text and other drawing.
    const QRect page(clickX - 100, bottom - 280, 200, 200);
    QElapsedTimer t;
    t.start();
    QImage shot;
    // Grabs at least once and then about every 100 ms until the page is filled or 5 seconds have
    // passed; the last grab is the one kept and judged.
    do {
        screentest::settle(100);
        shot = grabDesktop();
    } while (countNear(shot, page, ClickedPaper) < 200 * 200 * 9 / 10 && t.elapsed() < 5000);
    keep(shot, QStringLiteral("many-tabs-clicked.png"));
    EXPECT_GT(countNear(shot, page, ClickedPaper), 200 * 200 * 9 / 10) << "the click did not open the note";

    // A drag along the edge moves the other closed tab.
    const int from = screen.left() + int(DraggedAlong * screen.width());
    const int to = from + 200;
    QStringList drag = {QStringLiteral("mousemove"), QString::number(from), QString::number(bottom - 12),
                        QStringLiteral("mousedown"), QStringLiteral("1")};
    // Ten moves of 20 pixels, the last exactly at the target, with pauses between them so the
    // program sees a gradual drag and not one jump.
    for (int x = from + 20; x <= to; x += 20)
        drag << QStringLiteral("sleep") << QStringLiteral("0.02") << QStringLiteral("mousemove") << QString::number(x)
             << QString::number(bottom - 12);
    drag << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    xdotool(drag);
    screentest::settle(800);
    shot = grabDesktop();
    keep(shot, QStringLiteral("many-tabs-dragged.png"));
    // The boxes around the new and old places cannot overlap: one starts 140 pixels right of the
    // old place, the other ends 40 right of it. The limits of 40 and 10 leave room for a few stray
    // pixels.
    EXPECT_GT(countNear(shot, QRect(to - 60, bottom - 50, 120, 50), DraggedPaper), 40) << "tab not at its new place";
    EXPECT_LT(countNear(shot, QRect(from - 40, bottom - 50, 80, 50), DraggedPaper), 10) << "tab still at its old place";
    quit();
}

// Runs the program twice over the same notes, first with light windows switched off as the
// reference, and compares the two screenshots pixel by pixel.
TEST_F(ManyTabsEndToEnd, TabsDrawnWithoutAQtWindowLookAsQtDrawsThem)
{
    constexpr int Count = 20;
    writeNotes(Count);
    QImage shots[2];
    // The flag doubles as the index: shots[0] is the Qt reference, shots[1] the light windows.
    for (const bool light : {false, true}) {
        ASSERT_GE(startAndWaitForTabs(Count, light), 0) << "not every tab was mapped";
        // A mapped window need not be painted yet, so the grab waits a little longer.
        screentest::settle(1500);
        shots[light] = grabDesktop();
        keep(shots[light], light ? QStringLiteral("many-tabs-light.png") : QStringLiteral("many-tabs-qt.png"));
        quit();
        screentest::settle(300);
    }
    // The loops take their bounds from the first image and read both, so a size mismatch has to
    // stop the test here.
    ASSERT_EQ(shots[0].size(), shots[1].size());
    int differing = 0;
    for (int y = 0; y < shots[0].height(); ++y)
        for (int x = 0; x < shots[0].width(); ++x)
            differing += shots[0].pixel(x, y) != shots[1].pixel(x, y);
    // There is no tolerance: a single pixel off by one colour step fails the test.
    EXPECT_EQ(differing, 0);
}

} // namespace
