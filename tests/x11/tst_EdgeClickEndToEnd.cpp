// The real program on a real X server: with a strip on the bottom edge, resting the pointer
// there and clicking makes a new note file on that edge.
#include <gtest/gtest.h>

#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <csignal>

namespace {

using screentest::xdotool;
using screentest::settle;

// Sets up one note on a side edge and the settings for the strip, starts the program, then moves
// the pointer to the bottom edge and clicks with xdotool. The result is read from the notes
// folder: a second .rtf file has to appear, and its text has to name the bottom edge.
TEST(EdgeClickEndToEnd, RestingOnTheBottomStripAndClickingMakesANoteThere)
{
    if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
    ASSERT_TRUE(QDir().mkpath(folder));
    platform::DocumentAttributes a;
    // Anchor 2 keeps this note off the bottom edge, where the click has to land.
    a.comment = screentest::placement(2, 0.5, 0, QStringLiteral("critter.cat"));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/Note.rtf"),
                                       platform::RtfWriter::write(platform::AttributedString(QStringLiteral("A note")), a)));
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setBool(QStringLiteral("FirstRun"), true);
    defaults.setInteger(QStringLiteral("RBEdgeClickWindow-0"), 4);
    defaults.setFloat(QStringLiteral("RBClickDelay"), 0.3f);
    // The program is a separate process, so the settings must be written out before it starts.
    ASSERT_TRUE(defaults.synchronize());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Starting from the middle makes the later move a real arrival at the edge.
    xdotool({QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.center().y())});

    QProcess app;
    ASSERT_TRUE(screentest::startWithTabs(app, 1));
    const QStringList before = QDir(folder).entryList({QStringLiteral("*.rtf")}, QDir::Files);
    ASSERT_EQ(before.size(), 1);

    // Come to rest on the bottom edge, wait past the delay, click.
    xdotool({QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.bottom())});
    // One second against the 0.3 set for RBClickDelay above.
    settle(1000);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});

    QStringList made;
    QElapsedTimer t;
    t.start();
    // The other process writes the file in its own time, so the folder is polled for up to 5
    // seconds and the loop ends at the first new name.
    while (t.elapsed() < 5000) {
        made = QDir(folder).entryList({QStringLiteral("*.rtf")}, QDir::Files);
        made.removeAll(QStringLiteral("Note.rtf"));
        if (!made.isEmpty())
            break;
        settle(50);
    }
    ASSERT_EQ(made.size(), 1) << "the click on the strip made no note";
    const QByteArray bytes = testsupport::readFile(folder + QLatin1Char('/') + made.first());
    // Anchor 0 is the bottom edge; the note written above has 2.
    EXPECT_TRUE(bytes.contains("\"anchor\":0")) << bytes.left(400).constData();

    ::kill(pid_t(app.processId()), SIGTERM);
    EXPECT_TRUE(app.waitForFinished(20000));
    // The check before this is an EXPECT, so a program that outlasts the 20 seconds still gets
    // killed here.
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished(5000);
    }
}

} // namespace
