// The real program: one process owns a notes folder, whatever the environments of the others.
#include <gtest/gtest.h>

#include "app/storage/RBDocumentController.h"
#include "platform/app/FolderLock.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfWriter.h"
#include "platform/ui/Alert.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

using testsupport::waitForOutput;

// Starts the program with XDG_RUNTIME_DIR set to runtime, or unset when there is none; the
// rest of the environment (home, data and config folders) is this test's.
void startProgram(QProcess &p, const std::optional<QString> &runtime)
{
    // Both streams go into one buffer, so the searches of the output below find a message
    // whichever stream the program writes it to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The copied environment may already hold this process's XDG_RUNTIME_DIR. Leaving out the
    // insert would pass that value on, so the unset case removes the variable explicitly.
    if (runtime)
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), *runtime);
    else
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SKERRIT_PROGRAM), {});
}

QString runtimeDir(const char *name)
{
    const QString dir = testsupport::makeTempDir(QString::fromLatin1(name));
    // Mode 0700: the XDG base directory specification wants the runtime folder to be open to its
    // owner alone.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

// Sends SIGTERM and waits up to 15 seconds for the end. Call it only while p runs: processId() is
// 0 otherwise, and kill() with 0 signals the caller's whole process group. The result of the wait
// is not returned, so callers look at the files or the exit code afterwards.
void stop(QProcess &p)
{
    ::kill(pid_t(p.processId()), SIGTERM);
    p.waitForFinished(15000);
}

TEST(NotesFolderOwner, ASecondProcessInAnotherEnvironmentNeverOpensTheNotes)
{
    // No reopen notice, so nothing waits for a person.
    platform::UserDefaults::standard().setBool(QStringLiteral("DoubleClickWarning"), true);
    // The programs started below are separate processes, so the setting has to be written out
    // before the first of them starts.
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
    const QString notes = RBDocumentController::applicationSupportFolderPath();
    ASSERT_TRUE(QDir().mkpath(notes));
    const QString note = notes + QStringLiteral("/Shared.rtf");
    ASSERT_TRUE(testsupport::writeFile(note, platform::RtfWriter::write(platform::AttributedString(QStringLiteral("one owner")))));
    const QByteArray bytes = testsupport::readFile(note);

    const QString runtimeA = runtimeDir("runtime-a");
    QProcess first;
    startProgram(first, runtimeA);
    QByteArray firstOut;
    // Waiting for this line fixes who comes first. Without it the two processes could race and the
    // second might get the folder.
    ASSERT_TRUE(waitForOutput(first, "opening 1 notes", firstOut)) << firstOut.constData();

    // Both rows share the first process's home, and so its notes folder, but neither has its
    // runtime folder. Whatever keeps them out must therefore not depend on XDG_RUNTIME_DIR.
    const struct { const char *name; std::optional<QString> runtime; } others[] = {
        {"another XDG_RUNTIME_DIR", runtimeDir("runtime-b")},
        {"no XDG_RUNTIME_DIR", std::nullopt},
    };
    for (const auto &other : others) {
        SCOPED_TRACE(other.name);
        QProcess second;
        startProgram(second, other.runtime);
        ASSERT_TRUE(second.waitForFinished(15000));
        const QByteArray out = second.readAll();
        // The exit code means something only after a normal exit, so a crash is ruled out before
        // the code 1 of a refusal is checked.
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1) << out.constData();
        EXPECT_FALSE(out.contains("opening")) << out.constData();
        // The expected path has its symbolic links resolved, because the message is to name the
        // real folder and the temporary home may be reached through a link.
        EXPECT_TRUE(out.contains(QDir(notes).canonicalPath().toUtf8())) << "the message names the folder: " << out.constData();
        EXPECT_TRUE(out.contains("in use by another Skerrit")) << out.constData();
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    stop(first);
    // Compared only after the first process has ended, so a write made while it shuts down would
    // show as well.
    EXPECT_EQ(testsupport::readFile(note), bytes);

    // A running process the second can reach (its socket in the config folder) gets "reopen".
    QProcess noRuntime;
    startProgram(noRuntime, std::nullopt);
    QByteArray noRuntimeOut;
    ASSERT_TRUE(waitForOutput(noRuntime, "opening 1 notes", noRuntimeOut)) << noRuntimeOut.constData();
    QProcess second;
    startProgram(second, runtimeDir("runtime-c"));
    ASSERT_TRUE(second.waitForFinished(15000));
    const QByteArray out = second.readAll();
    // Here the second process hands over its request and ends with 0. In the loop above it could
    // not reach the owner and ended with 1. In neither case does it open the notes.
    EXPECT_EQ(second.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("asked it to reopen")) << out.constData();
    EXPECT_FALSE(out.contains("opening")) << out.constData();
    EXPECT_EQ(noRuntime.state(), QProcess::Running);
    stop(noRuntime);
    EXPECT_EQ(noRuntime.exitCode(), 0);
}

// Carries the folder to the child process and also marks it as the child: in an ordinary run of
// all tests the variable is unset and ChildHolder skips itself.
const char *const HolderVariable = "SKERRIT_TEST_FOLDER_HOLDER";

// Runs only in the child: holds the folder until killed.
TEST(NotesFolderOwner, ChildHolder)
{
    const QString folder = qEnvironmentVariable(HolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of NotesFolderOwner.SwitchingToAFolderAnotherProcessOwnsIsRefused";
    // The lock is a local of a function that never returns, so it lasts as long as the process
    // does.
    const platform::FolderLock lock = platform::FolderLock::acquire(folder);
    std::fputs(lock.isHeld() ? "held\n" : "not held\n", stdout);
    // Standard output is a pipe here and therefore fully buffered. Without the flush the line
    // would stay in the buffer while the child sleeps, and the parent would wait in vain.
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

// Makes start() callable from the test, which runs a controller of its own.
class SwitchingController : public RBDocumentController {
public:
    using RBDocumentController::start;
};

TEST(NotesFolderOwner, SwitchingToAFolderAnotherProcessOwnsIsRefused)
{
    QList<platform::AlertSpec> alerts;
    platform::Alert::setResponder([&alerts](const platform::AlertSpec &spec) {
        alerts.append(spec);
        return 0;
    });
    const QString target = testsupport::makeTempDir(QStringLiteral("owned"));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(HolderVariable), target);
    holder.setProcessEnvironment(env);
    // Runs this same test binary again, filtered down to ChildHolder, because the folder must
    // belong to a different process.
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=NotesFolderOwner.ChildHolder")});
    QByteArray out;
    ASSERT_TRUE(waitForOutput(holder, "held\n", out)) << out.constData();

    SwitchingController c;
    c.start();
    const QString before = c.documentsFolderPath();
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "moving the notes" : "not moving them");
        alerts.clear();
        // A refusal has four signs, the same with and without moving: false is returned, the path
        // stays, one alert names the folder, and nothing is put into it.
        EXPECT_FALSE(c.moveDocumentsFolderPathTo(target, moving));
        EXPECT_EQ(c.documentsFolderPath(), before);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].title.contains(QDir(target).canonicalPath())) << alerts[0].title.toStdString();
        // With its default filters isEmpty() passes over hidden entries, so this speaks of visible
        // files such as notes and not of dot files.
        EXPECT_TRUE(QDir(target).isEmpty());
    }

    stop(holder);
    // The same call now succeeds, which shows that the refusal came from the other process's hold
    // and not from the folder itself. stop() has waited for the holder's end, so its lock is gone
    // by now.
    EXPECT_TRUE(c.moveDocumentsFolderPathTo(target, false));
    EXPECT_EQ(c.documentsFolderPath(), target);
    EXPECT_TRUE(c.moveDocumentsFolderPathTo(QString(), false));   // the default folder again
    // The responder refers to the local list of alerts, so it is removed before that list goes out
    // of scope.
    platform::Alert::setResponder({});
}

} // namespace
