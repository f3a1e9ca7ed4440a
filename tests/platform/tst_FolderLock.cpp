/*
 * Tests the folder lock between processes by starting this same executable a second time. The
 * child finds a folder in its environment, tries the lock during static initialisation, prints one
 * word and exits without reaching any test, unless told to hold. The tests take, copy and drop
 * locks in the parent and compare the child's word with what should still be held. The variable
 * must be set only for the child, or the test run itself would turn into one.
 */
#include "platform/app/FolderLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

using platform::FolderLock;

namespace {

const char *const kFolderVariable = "SKERRIT_TEST_FOLDER_LOCK";

// Child mode: this program re-run with the variable set tries the lock before the test main
// starts and says "held", "elsewhere" or "failed". A holder keeps the lock until killed.
int runFolderLockChild()
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    // An ordinary test run leaves here and goes on to its main function.
    if (folder.isEmpty())
        return 0;
    // No QCoreApplication exists this early, so acquiring has to work without one.
    const FolderLock lock = FolderLock::acquire(folder);
    const char *answer = lock.isHeld() ? "held\n" : lock.isHeldElsewhere() ? "elsewhere\n" : "failed\n";
    std::fputs(answer, stdout);
    // Output to a pipe is buffered, and neither the endless wait nor _exit flushes it; without
    // this the parent would never see the answer.
    std::fflush(stdout);
    if (lock.isHeld() && qEnvironmentVariableIsSet("SKERRIT_TEST_FOLDER_LOCK_HOLD")) {
        // A handled signal makes pause return, so it is called again to keep the lock alive.
        for (;;)
            ::pause();
    }
    ::_exit(0);
}

[[maybe_unused]] const int folderLockChild = runFolderLockChild();

void startChild(QProcess &child, const QString &folder, bool hold)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFolderVariable), folder);
    if (hold)
        env.insert(QStringLiteral("SKERRIT_TEST_FOLDER_LOCK_HOLD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Only errors are forwarded to the parent's own stream; standard output stays in the pipe,
    // where the answer is read.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
}

// What another process finds when it tries the folder.
QByteArray otherProcessFinds(const QString &folder)
{
    QProcess child;
    startChild(child, folder, false);
    // A child that cannot start or takes over ten seconds yields a text no test expects, so the
    // comparison fails instead of hanging.
    if (!child.waitForFinished(10000))
        return "no answer";
    return child.readAllStandardOutput().trimmed();
}

} // namespace

TEST(FolderLock, EverySpellingOfTheFolderMeetsTheSameLock)
{
    const QString base = testsupport::makeTempDir(QStringLiteral("folderlock"));
    const QString notes = base + QStringLiteral("/Notes");
    ASSERT_TRUE(QDir().mkpath(notes + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(notes, base + QStringLiteral("/Link")));

    // The optional lets the test release the lock at a chosen moment by resetting it.
    std::optional<FolderLock> held(FolderLock::acquire(notes));
    ASSERT_TRUE(held->isHeld()) << held->error().description.toStdString();
    EXPECT_EQ(held->path(), QDir(notes).canonicalPath());

    const struct { const char *name; QString path; } rows[] = {
        {"the same path", notes},
        {"a trailing slash", notes + QStringLiteral("/")},
        {"a symbolic link", base + QStringLiteral("/Link")},
        {"a detour through a subfolder", notes + QStringLiteral("/sub/..")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(otherProcessFinds(row.path), QByteArray("elsewhere"));
    }

    // Nothing is written into the folder, which may be synced.
    EXPECT_EQ(QDir(notes).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("sub")});

    // Once released, the link can be locked by the child, so the refusals above came from this
    // process's hold.
    held.reset();
    EXPECT_EQ(otherProcessFinds(base + QStringLiteral("/Link")), QByteArray("held"));
}

TEST(FolderLock, HoldsOfOneProcessAreSharedUntilTheLastGoes)
{
    const QString notes = testsupport::makeTempDir(QStringLiteral("folderlock"));
    // The link lies beside the temporary folder, not in it, so the test removes it separately at
    // the end.
    ASSERT_TRUE(QFile::link(notes, notes + QStringLiteral("-link")));
    std::optional<FolderLock> first(FolderLock::acquire(notes));
    std::optional<FolderLock> second(FolderLock::acquire(notes + QStringLiteral("-link")));
    ASSERT_TRUE(first->isHeld());
    ASSERT_TRUE(second->isHeld()) << "our own hold must not count as another process's";

    first.reset();
    EXPECT_EQ(otherProcessFinds(notes), QByteArray("elsewhere"));
    // The copy shares the hold: resetting the second lock changes nothing for others, and only
    // overwriting the copy with an empty lock frees the folder.
    FolderLock copy = *second;
    second.reset();
    EXPECT_EQ(otherProcessFinds(notes), QByteArray("elsewhere"));
    copy = FolderLock();
    EXPECT_EQ(otherProcessFinds(notes), QByteArray("held"));
    QFile::remove(notes + QStringLiteral("-link"));
}

TEST(FolderLock, LockOfAKilledProcessIsGoneWithIt)
{
    const QString notes = testsupport::makeTempDir(QStringLiteral("folderlock"));
    QProcess holder;
    startChild(holder, notes, true);
    // Waiting for the child's word ensures it already has the lock; otherwise this process could
    // get there first.
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("held"));

    const FolderLock refused = FolderLock::acquire(notes);
    EXPECT_EQ(refused.status(), FolderLock::Status::HeldElsewhere);
    EXPECT_TRUE(refused.error().description.contains(QDir(notes).canonicalPath())) << refused.error().description.toStdString();

    ::kill(pid_t(holder.processId()), SIGKILL);
    // The kill takes effect asynchronously, so the child must be gone before the lock is tried
    // again.
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(FolderLock::acquire(notes).isHeld());
}

TEST(FolderLock, WhatIsNoFolderFails)
{
    const QString base = testsupport::makeTempDir(QStringLiteral("folderlock"));
    ASSERT_TRUE(testsupport::writeFile(base + QStringLiteral("/file"), "x"));
    // Both a missing path and a plain file count as failures, not as locks held elsewhere.
    for (const QString &path : {base + QStringLiteral("/missing"), base + QStringLiteral("/file")}) {
        SCOPED_TRACE(path.toStdString());
        const FolderLock lock = FolderLock::acquire(path);
        EXPECT_EQ(lock.status(), FolderLock::Status::Failed);
        EXPECT_FALSE(lock.error().isNull());
    }
    EXPECT_EQ(FolderLock().status(), FolderLock::Status::Failed);
}

TEST(FolderLock, KnowsWhenItsFolderLeftItsPath)
{
    const QString base = testsupport::makeTempDir(QStringLiteral("folderlock"));
    const QString notes = base + QStringLiteral("/notes");
    const struct {
        const char *name;
        std::function<bool()> change;
        bool left;
    } rows[] = {
        {"untouched", [] { return true; }, false},
        {"a file added inside", [&] { return testsupport::writeFile(notes + QStringLiteral("/a.rtf"), "x"); }, false},
        {"removed", [&] { return QDir(notes).removeRecursively(); }, true},
        {"moved away", [&] { return QDir().rename(notes, base + QStringLiteral("/moved")); }, true},
        {"removed and made again", [&] { return QDir(notes).removeRecursively() && QDir().mkpath(notes); }, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier rows leave files or a moved folder behind, and a leftover "moved" could block
        // the rename, so each row starts from an empty base. The previous row's lock has already
        // gone out of scope.
        QDir(base).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(notes));
        const FolderLock lock = FolderLock::acquire(notes);
        ASSERT_TRUE(lock.isHeld());
        ASSERT_TRUE(row.change());
        // A folder existing at the path is not enough: the one made again has the same path but
        // still counts as left, while a new file inside changes nothing.
        EXPECT_EQ(lock.folderLeftItsPath(), row.left);
    }
    // A lock that never had a folder reports false.
    EXPECT_FALSE(FolderLock().folderLeftItsPath());
}
