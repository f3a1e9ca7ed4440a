/*
 * These tests cover the messages a running instance accepts on its socket: plain reopen and named
 * actions registered with setAcceptedActions. Sender and owner share one thread here, so nothing
 * is answered until the test runs the event loop, either inside the send helper or through the
 * waits that follow. Signal spies then show which requests got through and with which name.
 */
#include <gtest/gtest.h>

#include "platform/app/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

namespace {

using platform::SingleInstance;

// What a raw peer gets back for the bytes it sends: the acknowledgement or nothing.
QByteArray send(const QString &socketPath, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // This can succeed before the owner's loop has run, because the system queues the connection
    // on the listening socket.
    if (!socket.waitForConnected(1000))
        return "no connection";
    socket.write(bytes);
    socket.waitForBytesWritten(500);
    QByteArray answer;
    // Every round lets the owner, on this same thread, accept, read and reply, then waits up to 20
    // ms, which bounds the loop at about a second. It stops early at 3 bytes, the length of
    // "ok\n", or when the owner hangs up.
    for (int i = 0; i < 50 && socket.state() == QLocalSocket::ConnectedState && answer.size() < 3; ++i) {
        QCoreApplication::processEvents();
        if (socket.waitForReadyRead(20))
            answer += socket.readAll();
    }
    answer += socket.readAll();
    return answer;
}

TEST(SingleInstanceActions, OnlyTheExactKnownMessagesAreTaken)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("instance-actions"));
    std::unique_ptr<SingleInstance> primary = SingleInstance::acquire(QStringLiteral("actions"), folder);
    ASSERT_TRUE(primary->isPrimary());
    // "Bad Name" is passed to show that the setter drops invalid names: the row that sends it
    // below expects a refusal.
    primary->setAcceptedActions({QStringLiteral("new-note"), QStringLiteral("show-menu"), QStringLiteral("Bad Name")});
    QSignalSpy actions(primary.get(), &SingleInstance::actionRequested);
    QSignalSpy reopens(primary.get(), &SingleInstance::reopenRequested);

    struct Row {
        const char *name;
        QByteArray bytes;
        bool accepted;
    };
    const Row rows[] = {
        {"reopen", "reopen\n", true},
        {"an accepted action", "action new-note\n", true},
        {"another accepted action", "action show-menu\n", true},
        {"an action not accepted", "action quit\n", false},
        {"an invalid name refused when set", "action Bad Name\n", false},
        {"no newline", "action new-note", false},
        {"trailing bytes", "action new-note\nreopen\n", false},
        {"two messages", "reopen\nreopen\n", false},
        {"prefix only", "action \n", false},
        {"case differs", "ACTION new-note\n", false},
        {"a longer name", "action new-note-x\n", false},
    };
    int expectedActions = 0;
    int expectedReopens = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray answer = send(primary->socketPath(), row.bytes);
        EXPECT_EQ(answer == "ok\n", row.accepted) << answer.toStdString();
        // Running totals, so a refused row must leave both counts as they were. After the first
        // three rows they stand at two actions and one reopen.
        if (row.accepted)
            ++(row.bytes.startsWith("action") ? expectedActions : expectedReopens);
        QTest::qWait(20);
        EXPECT_EQ(actions.size(), expectedActions);
        EXPECT_EQ(reopens.size(), expectedReopens);
    }
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0).at(0).toString(), QStringLiteral("new-note"));
    EXPECT_EQ(actions.at(1).at(0).toString(), QStringLiteral("show-menu"));
}

TEST(SingleInstanceActions, ALaterStartHandsItsActionOver)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("instance-handover"));
    std::unique_ptr<SingleInstance> primary = SingleInstance::acquire(QStringLiteral("handover"), folder);
    ASSERT_TRUE(primary->isPrimary());
    primary->setAcceptedActions({QStringLiteral("expand-all")});
    QSignalSpy actions(primary.get(), &SingleInstance::actionRequested);

    // The later start runs in this process too: its connection is served by our event loop,
    // which it does not run, so it sees its message delivered without the answer.
    std::unique_ptr<SingleInstance> later = SingleInstance::acquire(QStringLiteral("handover"), folder, QStringLiteral("expand-all"));
    EXPECT_EQ(later->status(), SingleInstance::Status::AlreadyRunning);
    // The message is already waiting in the socket, and this is the first time the loop runs to
    // read it. The wait succeeds only for a signal emitted while it lasts.
    EXPECT_TRUE(actions.wait(1000));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0).at(0).toString(), QStringLiteral("expand-all"));
}

TEST(SingleInstanceActions, ActionNames)
{
    // A name starts with a lower-case letter and goes on with lower-case letters, digits or
    // hyphens. The longest good one has 32 characters, and the longest bad one has 33 and fails
    // for its length alone.
    for (const char *good : {"new-note", "a", "x1", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_TRUE(SingleInstance::isValidActionName(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", "-a", "1a", "New", "a b", "a\n", "a_b", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(SingleInstance::isValidActionName(QString::fromLatin1(bad))) << bad;
}

} // namespace
