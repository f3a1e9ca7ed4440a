// The real program on a real X server with two monitors: it opens a folder of notes placed on
// every edge of both screens and quits, and no clean note is rewritten.
#include <gtest/gtest.h>

#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <csignal>

namespace {

TEST(StartOnTwoMonitors, CleanNotesAreNeverRewritten)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    EXPECT_GE(QGuiApplication::screens().size(), 2) << "expected two monitors from scripts/test";

    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString notes = data + QStringLiteral("/Skerrit");
    ASSERT_TRUE(QDir().mkpath(notes));
    // Keeps the exact bytes written for each path, to compare with what is on disk after the quit.
    QMap<QString, QByteArray> files;
    // The first four rows cover the four edges, two on each monitor. The last names screen index 7
    // and a header position of 9000, so a place unlikely to exist on the test's monitors is loaded
    // too.
    const char *places[] = {
        R"({"anchor":0,"locationX":"0.3","locationY":"0","screenIndex":0,"windowWidth":250,"windowHeight":337})",
        R"({"anchor":1,"locationX":"0.6","locationY":"1","screenIndex":0,"windowWidth":300,"windowHeight":300})",
        R"({"anchor":2,"locationX":"0","locationY":"0.4","screenIndex":1,"windowWidth":260,"windowHeight":320})",
        R"({"anchor":3,"locationX":"1","locationY":"0.7","screenIndex":1,"windowWidth":280,"windowHeight":360})",
        R"({"anchor":0,"locationX":"0.5","locationY":"0","screenIndex":7,"detached":true,"headerPositionX":9000,"headerPositionY":9000})",
    };
    // The five places repeat, eight notes to each; note 7, for example, gets places[2].
    for (int i = 0; i < 40; ++i) {
        platform::DocumentAttributes a;
        a.comment = QString::fromLatin1(places[i % 5]);
        const QByteArray bytes = platform::RtfWriter::write(platform::AttributedString(QStringLiteral("Note %1 text").arg(i)), a);
        const QString path = notes + QStringLiteral("/Note %1.rtf").arg(i);
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
        files.insert(path, bytes);
    }

    QProcess app;
    // The number in this text must match the loop above.
    QByteArray out = screentest::startProgram(app, "opening 40 notes");
    ASSERT_TRUE(out.contains("opening 40 notes")) << out.constData();
    ::kill(pid_t(app.processId()), SIGTERM);
    // Waiting for the exit means anything saved while quitting is already on disk when the files
    // are compared.
    ASSERT_TRUE(app.waitForFinished(20000));
    out += app.readAll();
    EXPECT_EQ(app.exitCode(), 0) << out.constData();
    // Whole files are compared byte for byte, so even a reordered key in the placement comment
    // would fail.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(testsupport::readFile(it.key()), it.value()) << it.key().toStdString();
}

} // namespace
