// The real program against a settings file that is a FIFO: it never opens it, starts on the
// defaults, shows its note's tab and quits on SIGTERM within two seconds.
#include <gtest/gtest.h>

#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

// Puts a FIFO where the settings file belongs, starts the program with one coloured note and looks
// for that colour on the screen. After SIGTERM it compares the note's bytes and looks at what lies
// at the settings path and beside it.
TEST(HostileStart, SettingsFileThatIsAFifo)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString settings = config + QStringLiteral("/com.pellmoor.skerrit.plist");
    ASSERT_TRUE(QDir().mkpath(config));
    // mkfifo fails when the path already exists, so a leftover from an earlier run has to go
    // first.
    QFile::remove(settings);
    // A plain open of a FIFO for reading blocks until a writer comes, and none ever does here, so
    // a program that opened it that way would hang before its notes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);

    const QString notes = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
    ASSERT_TRUE(QDir().mkpath(notes));
    const QColor paper(40, 110, 230);
    platform::DocumentAttributes a;
    a.comment = screentest::placement(0, 0.3, 0, QStringLiteral("critter.cat"));
    a.backgroundColor = platform::TextColor::fromRgb8(paper.red(), paper.green(), paper.blue());
    const QByteArray bytes = platform::RtfWriter::write(platform::AttributedString(QStringLiteral("A note")), a);
    const QString note = notes + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(testsupport::writeFile(note, bytes));

    QProcess app;
    QByteArray out = screentest::startProgram(app, "opening 1 notes");
    ASSERT_TRUE(out.contains("opening 1 notes")) << out.constData();
    QThread::msleep(1500);

    const QRect left = QGuiApplication::screens().at(0)->geometry();
    // The same 0.3 as in the note's placement: on a screen 1920 wide, x is 576 and the box
    // searched runs from 516 over 120 pixels.
    const int x = left.left() + int(0.3 * left.width());
    const int bottom = left.top() + left.height();
    EXPECT_GT(screentest::countNear(screentest::grabDesktop(), QRect(x - 60, bottom - 50, 120, 50), paper), 40)
        << "no tab on the bottom edge";

    QElapsedTimer quit;
    quit.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(2000)) << "still running 2 s after SIGTERM";
    out += app.readAll();
    EXPECT_LT(quit.elapsed(), 2000);
    EXPECT_EQ(app.exitCode(), 0) << out.constData();
    EXPECT_EQ(testsupport::readFile(note), bytes);

    // The FIFO itself was moved aside, never opened; the settings written at quit are a file.
    struct stat st {};
    // lstat reads the type from the directory entry, so the check itself cannot block on the FIFO.
    ASSERT_EQ(::lstat(QFile::encodeName(settings + QStringLiteral(".corrupt")).constData(), &st), 0) << out.constData();
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (QFileInfo::exists(settings)) {
        EXPECT_TRUE(QFileInfo(settings).isFile());
    }
}

} // namespace
