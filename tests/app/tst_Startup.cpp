// The real program: starts, keeps one instance, and quits in order on a signal.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

#include "platform/defaults/UserDefaults.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

using testsupport::waitForOutput;

void startProgram(QProcess &p)
{
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SKERRIT_PROGRAM), {});
}

TEST(Startup, OneInstanceAndAnOrderlyQuit)
{
    // No reopen notice, so nothing waits for a person.
    platform::UserDefaults::standard().setBool(QStringLiteral("DoubleClickWarning"), true);
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());

    const struct { const char *name; int signal; } rows[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QProcess first;
        startProgram(first);
        QByteArray firstOut;
        ASSERT_TRUE(waitForOutput(first, "Skerrit starting", firstOut)) << firstOut.constData();

        QProcess second;
        startProgram(second);
        ASSERT_TRUE(second.waitForFinished(15000));
        const QByteArray secondOut = second.readAll();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << secondOut.constData();
        EXPECT_TRUE(secondOut.contains("already running")) << secondOut.constData();
        EXPECT_FALSE(secondOut.contains("Skerrit starting")) << secondOut.constData();
        EXPECT_EQ(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), row.signal);
        ASSERT_TRUE(first.waitForFinished(15000));
        firstOut += first.readAll();
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0) << firstOut.constData();
        EXPECT_TRUE(firstOut.contains("Skerrit quit")) << firstOut.constData();
    }
}

} // namespace
