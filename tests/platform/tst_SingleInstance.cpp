/*
 * These tests drive a guard that lets one process own a folder while later starts pass it a reopen
 * request over a local socket. A later start is played either by a second thread or by this same
 * program run again as a child, which takes its role during static initialisation, before the test
 * main. The owner answers from its event loop, so a test that holds the owner itself has to keep
 * that loop running while it waits. Folders come from makeTempDir, and the checks look at the
 * reported status, the lock and socket files, and how often reopenRequested fired.
 */
#include "platform/app/ApplicationDelegate.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/app/SingleInstance.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SingleInstance;

namespace {

// The name also forms the file names in the folder, and the tests spell out Skerrit.lock and
// Skerrit.socket, so a change here has to be made in those literals too.
const QString kName = QStringLiteral("Skerrit");

// Child mode: this program re-run with these variables set takes part in the guard before the
// test main starts. It reports on stdout: "primary" (and then "reopen" per request, serving
// until killed), or "acknowledged"/"unanswered", exiting 0 when another instance runs.
int runSingleInstanceChild()
{
    const QString folder = qEnvironmentVariable("SKERRIT_TEST_SINGLE_INSTANCE_FOLDER");
    // Without the variable this is an ordinary test run, and returning lets initialisation carry
    // on to the test main.
    if (folder.isEmpty())
        return 0;
    // QCoreApplication keeps referring to argc and argv for its whole life, and argv needs
    // writable strings, hence static arrays instead of literals.
    static char name[] = "tst_platform";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    QCoreApplication app(argc, argv);
    auto say = [](const char *line) {
        std::fputs(line, stdout);
        // Output to a pipe is buffered, and neither _exit nor SIGKILL flushes it, so without this
        // the parent would miss the line.
        std::fflush(stdout);
    };
    std::unique_ptr<SingleInstance> instance = SingleInstance::acquire(kName, folder);
    if (instance->isPrimary()) {
        // Connected before "primary" is printed, so a parent that reacts to that line cannot have
        // its request go unreported.
        QObject::connect(instance.get(), &SingleInstance::reopenRequested, [&] { say("reopen\n"); });
        say("primary\n");
        // The parent normally ends this loop with SIGKILL. Should it return, the _exit keeps the
        // child from going on to run the tests itself.
        app.exec();
        ::_exit(0);
    }
    // Exit code 4 stands for any status but AlreadyRunning, so a parent that expects 0 also
    // notices a guard that failed in another way.
    say(instance->reopenAcknowledged() ? "acknowledged\n" : "unanswered\n");
    ::_exit(instance->status() == SingleInstance::Status::AlreadyRunning ? 0 : 4);
}

// The initialiser does the work; the value itself is not needed. It must stay below kName, because
// objects of one source file are initialised in order of definition and the child uses that name.
[[maybe_unused]] const int singleInstanceChild = runSingleInstanceChild();

// The folder variable, added to a copy of our environment, is what puts the new process in the
// child role. Its stderr is passed through to ours, so stdout holds just the report lines that
// tests compare exactly.
void startChild(QProcess &child, const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SKERRIT_TEST_SINGLE_INSTANCE_FOLDER"), folder);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
}

// Waits, serving our own event loop meanwhile, until the child has finished.
bool waitForExit(QProcess &child, int ms = 15000)
{
    return QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, ms);
}

// Each poll drains the pipe into out, so text that arrives in pieces is still found. On a timeout
// out keeps what did arrive, which the callers print.
bool waitForOutput(QProcess &child, QByteArray &out, const QByteArray &text, int ms = 15000)
{
    return QTest::qWaitFor([&] {
        out += child.readAllStandardOutput();
        return out.contains(text);
    }, ms);
}

// A later start in this process, on another thread so that our loop can answer it.
std::future<std::pair<SingleInstance::Status, bool>> acquireElsewhere(const QString &folder)
{
    // The async policy matters: a deferred task would start only at get(), and isReady would stay
    // false. The guard is created and destroyed on the worker thread, and just its two results
    // cross over.
    return std::async(std::launch::async, [folder] {
        auto second = SingleInstance::acquire(kName, folder);
        return std::pair{second->status(), second->reopenAcknowledged()};
    });
}

bool isReady(const std::future<std::pair<SingleInstance::Status, bool>> &f)
{
    // A zero wait turns this into a poll, leaving the calling thread free to run its event loop
    // between checks.
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Stores one entry per question, so comparing the list checks both how often the reopen handling
// ran and which flag it was given.
struct ReopenDelegate : platform::ApplicationDelegate {
    QList<bool> asked;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override
    {
        asked << hasVisibleWindows;
        return false;
    }
};

} // namespace

TEST(SingleInstance, SecondInstanceForwardsReopenToTheFirst)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("single"));
    ReopenDelegate delegate;
    platform::ApplicationLifecycle lifecycle(qobject_cast<QGuiApplication *>(qApp));
    lifecycle.setDelegate(&delegate);
    {
        // The inner block ends the owner's life before the checks below that its files are gone.
        auto first = SingleInstance::acquire(kName, folder);
        ASSERT_EQ(first->status(), SingleInstance::Status::Primary);
        EXPECT_FALSE(first->error()) << qPrintable(first->error().description);
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Skerrit.lock")));
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Skerrit.socket")));
        int reopens = 0;
        QObject::connect(first.get(), &SingleInstance::reopenRequested, [&] { ++reopens; });

        auto second = acquireElsewhere(folder);
        // Both conditions are awaited because the thread's result and the signal here arrive
        // independently of each other.
        EXPECT_TRUE(QTest::qWaitFor([&] { return isReady(second) && reopens == 1; }, 10000));
        // get() on an unfinished future would block the very thread whose loop has to answer, so
        // the test stops here instead.
        ASSERT_TRUE(isReady(second));
        const auto [status, acknowledged] = second.get();
        EXPECT_EQ(status, SingleInstance::Status::AlreadyRunning);
        EXPECT_TRUE(acknowledged);
        EXPECT_EQ(reopens, 1);
        EXPECT_EQ(delegate.asked, QList<bool>{false});   // the application's reopen handling ran
    }
    // Released on destruction: the next start is the first again.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Skerrit.lock")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Skerrit.socket")));
    EXPECT_TRUE(SingleInstance::acquire(kName, folder)->isPrimary());
}

TEST(SingleInstance, SecondProcessExitsZeroAfterSendingReopen)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("single"));
    auto first = SingleInstance::acquire(kName, folder);
    ASSERT_TRUE(first->isPrimary());
    int reopens = 0;
    QObject::connect(first.get(), &SingleInstance::reopenRequested, [&] { ++reopens; });

    QProcess child;
    startChild(child, folder);
    // The owner lives on this thread, so the wait has to run the loop; a blocking wait for the
    // process would leave the child's request unanswered.
    ASSERT_TRUE(waitForExit(child));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAllStandardOutput(), QByteArray("acknowledged\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopens == 1; }, 2000));
}

TEST(SingleInstance, LockOfAKilledProcessIsTakenOver)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("single"));
    QProcess holder;
    startChild(holder, folder);
    QByteArray out;
    // The child prints this once it owns the folder. Going on earlier could let the acquire below
    // win the lock itself.
    ASSERT_TRUE(waitForOutput(holder, out, "primary\n")) << out.constData();
    auto blocked = SingleInstance::acquire(kName, folder);   // the holder answers from its own loop
    EXPECT_EQ(blocked->status(), SingleInstance::Status::AlreadyRunning);
    EXPECT_TRUE(blocked->reopenAcknowledged());
    ::kill(pid_t(holder.processId()), SIGKILL);
    // SIGKILL runs no destructors, so nothing cleans up. Waiting until the child is reaped means
    // its process id no longer belongs to a zombie when the lock is tried again.
    ASSERT_TRUE(waitForExit(holder));
    // The crash left both files behind.
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/Skerrit.lock")));
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/Skerrit.socket")));

    auto taken = SingleInstance::acquire(kName, folder);
    ASSERT_EQ(taken->status(), SingleInstance::Status::Primary);
    EXPECT_FALSE(taken->error()) << qPrintable(taken->error().description);
    int reopens = 0;
    QObject::connect(taken.get(), &SingleInstance::reopenRequested, [&] { ++reopens; });
    auto later = acquireElsewhere(folder);   // reaches the new listener, not the dead socket
    EXPECT_TRUE(QTest::qWaitFor([&] { return isReady(later) && reopens == 1; }, 10000));
    ASSERT_TRUE(isReady(later));
    EXPECT_EQ(later.get(), std::pair(SingleInstance::Status::AlreadyRunning, true));
}

TEST(SingleInstance, UnreadableOldLockFileIsTakenOver)
{
    // The first and last rows have the same empty contents and differ just in age, so the file's
    // modification time decides between taking over and standing back, though no instance runs in
    // either.
    struct Row { const char *name; QByteArray contents; int ageSeconds; SingleInstance::Status expected; };
    const Row rows[] = {
        {"empty and old", QByteArray(), 60, SingleInstance::Status::Primary},
        {"garbage and old", QByteArray("\x01\x02 not a lock"), 60, SingleInstance::Status::Primary},
        // A lock being written right now is left alone.
        {"empty and new", QByteArray(), 0, SingleInstance::Status::AlreadyRunning},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = testsupport::makeTempDir(QStringLiteral("single"));
        const QString lock = folder + QStringLiteral("/Skerrit.lock");
        ASSERT_TRUE(testsupport::writeFile(lock, row.contents));
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Done after the write, which itself sets the time to now; an age of 60 moves it one
        // minute back.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-row.ageSeconds), QFileDevice::FileModificationTime));
        f.close();
        auto instance = SingleInstance::acquire(kName, folder);
        EXPECT_EQ(instance->status(), row.expected);
    }
}

TEST(SingleInstance, ProcessesStartingTogetherRunOnlyOnce)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("race"));
    constexpr int count = 4;
    QProcess children[count];
    for (QProcess &child : children)
        startChild(child, folder);

    // All but one exit 0 having forwarded; the one left runs and got their requests.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // A child that is still starting does not count as finished, so with four children this
        // waits for exactly three exits.
        return std::count_if(std::begin(children), std::end(children),
                             [](const QProcess &c) { return c.state() == QProcess::NotRunning; }) == count - 1;
    }, 20000));
    int primaries = 0;
    for (QProcess &child : children) {
        if (child.state() != QProcess::NotRunning) {
            ++primaries;
            QByteArray out;
            // One line per child that gave way, count - 1 = 3, so this text has to change along
            // with count.
            EXPECT_TRUE(waitForOutput(child, out, "reopen\nreopen\nreopen\n")) << out.constData();
            EXPECT_TRUE(out.startsWith("primary\n")) << out.constData();
            ::kill(pid_t(child.processId()), SIGKILL);
            // Lets the killed child be reaped before its QProcess is destroyed.
            waitForExit(child);
        } else {
            EXPECT_EQ(child.exitCode(), 0);
            EXPECT_EQ(child.readAllStandardOutput(), QByteArray("acknowledged\n"));
        }
    }
    EXPECT_EQ(primaries, 1);
}

TEST(SingleInstance, ListenerAcceptsOnlyTheReopenMessage)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("single"));
    auto first = SingleInstance::acquire(kName, folder);
    ASSERT_TRUE(first->isPrimary());
    int reopens = 0;
    QObject::connect(first.get(), &SingleInstance::reopenRequested, [&] { ++reopens; });

    const struct {
        const char *name;
        // Each entry is sent as a write of its own, with a pause after it, to show that the
        // listener joins parts before judging them.
        QList<QByteArray> writes;
        bool accepted;
    } rows[] = {
        {"the message", {"reopen\n"}, true},
        {"the message in two parts", {"reo", "pen\n"}, true},
        {"another word", {"hello\n"}, false},
        {"upper case", {"REOPEN\n"}, false},
        {"without the line end, then more", {"reopen", "X"}, false},
        {"trailing bytes", {"reopen\nextra"}, false},
        {"twice", {"reopen\nreopen\n"}, false},
        {"a large message", {QByteArray(64 * 1024, 'r')}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const int before = reopens;
        auto answer = std::async(std::launch::async, [&] {
            QLocalSocket socket;
            socket.connectToServer(first->socketPath());
            if (!socket.waitForConnected(2000))
                return QByteArray("(no connection)");
            for (const QByteArray &bytes : row.writes) {
                socket.write(bytes);
                socket.waitForBytesWritten(2000);
                // The pause makes it likely that "reo" and "pen\n" reach the listener in separate
                // reads.
                QThread::msleep(50);
            }
            QByteArray received;
            // Ends when the server hangs up or when 3 seconds pass without data. The second case
            // leaves the socket connected and gets its own text below, so it cannot pass for a
            // refusal, which is an empty answer.
            while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(3000))
                received += socket.readAll();
            // Bytes that came together with the hang-up are still in the buffer after the state
            // has changed.
            received += socket.readAll();
            // Closed by the server (not by our timeout) either way.
            if (socket.state() == QLocalSocket::ConnectedState)
                return QByteArray("(still connected)");
            return received;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        // A little more loop time, so that a surplus reopenRequested would still be counted.
        QTest::qWait(20);
        EXPECT_EQ(answer.get(), row.accepted ? QByteArray("ok\n") : QByteArray());
        EXPECT_EQ(reopens - before, row.accepted ? 1 : 0);
    }
}

TEST(SingleInstance, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const QString folder = testsupport::makeTempDir(QStringLiteral("single"));
    auto first = SingleInstance::acquire(kName, folder);
    ASSERT_TRUE(first->isPrimary());
    int reopens = 0;
    QObject::connect(first.get(), &SingleInstance::reopenRequested, [&] { ++reopens; });
    // Open the file permissions up, so only the peer check stands in the way.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QByteArray path = QFile::encodeName(first->socketPath());
    ::chmod(path.constData(), 0666);

    // Filled in before the fork, so the child has nothing left to allocate or convert. The zeroed
    // struct supplies the terminating null, for which the strict length check below keeps one byte
    // free.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        ::alarm(5);
        // The group goes first, because once the user id has been given up the process may no
        // longer change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        // Each failing step has its own exit code: 10 for the change of user, 11 for connecting,
        // 12 for writing and 13 for an answer that should not have come.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(11);
        if (::write(fd, "reopen\n", 7) != 7)
            ::_exit(12);
        char buffer[8];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::_exit(got <= 0 ? 0 : 13);   // closed (or reset) without an answer
    }
    int status = 0;
    // WNOHANG keeps this a poll, so the loop can deal with the child's connection; a blocking
    // waitpid would leave the child in read until its alarm.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QTest::qWait(50);
    EXPECT_EQ(reopens, 0);
}
