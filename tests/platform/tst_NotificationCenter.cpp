/*
 * Checks which observers a post reaches, in which order, and what happens when the list changes
 * while a post is under way. Observers are called synchronously in registration order, filtered by
 * name and sender, and can be removed by token or by owner. Senders and owners are only addresses,
 * so plain local ints serve as both. Most tests use a center of their own; the one for worker
 * threads uses the shared default center and has to remove its observer before its locals go away.
 */
#include "platform/notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;

namespace {

const QString Saved = QStringLiteral("NoteSavedNotification");
const QString Moved = QStringLiteral("NoteMovedNotification");

} // namespace

TEST(NotificationCenter, DeliversToMatchingObserversInRegistrationOrder)
{
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    QStringList calls;
    // Builds an observer that logs "who:name:k". The label is copied into the lambda because the
    // parameter is gone once record returns, while the log is shared by reference.
    auto record = [&](const QString &who) {
        return [&calls, who](const Notification &n) {
            calls << who + QLatin1Char(':') + n.name + QLatin1Char(':') + n.userInfo.value(QStringLiteral("k")).toString();
        };
    };
    center.addObserver(Saved, nullptr, record(QStringLiteral("saved-any")));
    // An empty name matches any notification, and a null sender matches any sender.
    center.addObserver({}, nullptr, record(QStringLiteral("all")));
    center.addObserver(Saved, &senderA, record(QStringLiteral("saved-A")));
    center.addObserver(Moved, nullptr, record(QStringLiteral("moved")));
    center.addObserver({}, &senderB, record(QStringLiteral("all-B")));

    // Three of the five match. "moved" waits for another name and "all-B" for another sender.
    center.post(Saved, &senderA, {{QStringLiteral("k"), 1}});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("saved-any:NoteSavedNotification:1"),
                                  QStringLiteral("all:NoteSavedNotification:1"),
                                  QStringLiteral("saved-A:NoteSavedNotification:1")}));

    calls.clear();
    // Posted without user info, so the value of "k" is empty and the entries end in a colon.
    center.post(Saved, &senderB);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("saved-any:NoteSavedNotification:"),
                                  QStringLiteral("all:NoteSavedNotification:"),
                                  QStringLiteral("all-B:NoteSavedNotification:")}));

    calls.clear();
    center.post(Moved);   // no sender: only observers without an object filter
    EXPECT_EQ(calls, (QStringList{QStringLiteral("all:NoteMovedNotification:"),
                                  QStringLiteral("moved:NoteMovedNotification:")}));
}

TEST(NotificationCenter, RemovesByTokenAndByOwner)
{
    NotificationCenter center;
    int ownerA = 0, ownerB = 0;
    QStringList calls;
    center.addObserver(Saved, nullptr, [&](const Notification &) { calls << QStringLiteral("a1"); }, &ownerA);
    // Only this token is kept. "b2" has the same owner, so it shows that removal by token takes
    // one registration and not the owner's others.
    const ObserverToken b = center.addObserver(Saved, nullptr, [&](const Notification &) { calls << QStringLiteral("b"); }, &ownerB);
    center.addObserver(Moved, nullptr, [&](const Notification &) { calls << QStringLiteral("a2"); }, &ownerA);
    center.addObserver(Saved, nullptr, [&](const Notification &) { calls << QStringLiteral("b2"); }, &ownerB);

    center.removeObserver(b);
    center.removeObserver(b);             // twice is harmless
    // A default token stands for no registration.
    center.removeObserver(ObserverToken{});
    center.removeObserver(static_cast<const void *>(nullptr));   // removes nothing
    center.post(Saved);
    center.post(Moved);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("a2")}));

    calls.clear();
    // Takes out both of this owner's observers, although they listen for different names.
    center.removeObserver(&ownerA);
    center.post(Saved);
    center.post(Moved);
    EXPECT_EQ(calls, QStringList{QStringLiteral("b2")});
}

TEST(NotificationCenter, ChangesDuringAPostTakeEffectAsDocumented)
{
    NotificationCenter center;
    QStringList calls;
    // Declared before the first observer, which captures it by reference, and filled in only after
    // that observer is registered. This works because the lambda reads it during the post.
    ObserverToken second;
    int lateOwner = 0;
    center.addObserver(Saved, nullptr, [&](const Notification &) {
        calls << QStringLiteral("first");
        center.removeObserver(second);   // registered after us: must not run in this post
        center.addObserver(Saved, nullptr, [&](const Notification &) { calls << QStringLiteral("late"); }, &lateOwner);
    });
    second = center.addObserver(Saved, nullptr, [&](const Notification &) { calls << QStringLiteral("second"); });
    center.addObserver(Saved, nullptr, [&](const Notification &) { calls << QStringLiteral("third"); });

    center.post(Saved);
    // "first" removes "second" before its turn and adds "late", which has to wait for the next
    // post. "third" still runs although the list changed ahead of it.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));

    calls.clear();
    center.post(Saved);   // the one added in the first post runs now; the one added now does not
    // "first" runs again and removes a token that is already gone, which has no effect. It also
    // adds another "late", which makes no entry in this post.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("third"), QStringLiteral("late")}));
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndPostAgain)
{
    NotificationCenter center;
    QStringList calls;
    ObserverToken self;
    ObserverToken movedB;
    self = center.addObserver(Saved, nullptr, [&](const Notification &n) {
        calls << QStringLiteral("saved ") + n.userInfo.value(QStringLiteral("n")).toString();
        // The lambda goes on using its captures after removing itself, so the center has to keep
        // the function alive until the call returns.
        center.removeObserver(self);
        center.post(Moved);   // nested post; the outer one continues afterwards
    });
    center.addObserver(Moved, nullptr, [&](const Notification &) {
        calls << QStringLiteral("moved A");
        center.removeObserver(movedB);   // also skips movedB in the outer post's future
    });
    movedB = center.addObserver(Moved, nullptr, [&](const Notification &) { calls << QStringLiteral("moved B"); });
    center.addObserver(Saved, nullptr, [&](const Notification &) { calls << QStringLiteral("saved 2"); });

    center.post(Saved, nullptr, {{QStringLiteral("n"), 1}});
    // The nested post runs to its end inside "saved 1": "moved A" removes "moved B" before its
    // turn, and only then does the outer post go on to "saved 2".
    EXPECT_EQ(calls, (QStringList{QStringLiteral("saved 1"), QStringLiteral("moved A"), QStringLiteral("saved 2")}));

    calls.clear();
    center.post(Saved, nullptr, {{QStringLiteral("n"), 2}});
    // With the first observer gone there is no nested post either, so a single entry is left.
    EXPECT_EQ(calls, QStringList{QStringLiteral("saved 2")});
}

TEST(NotificationCenter, PostOnMainThreadQueuesFromAWorker)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Gives the registration an owner, so that the end of the test can remove it from the shared
    // center without a token.
    int owner = 0;
    QThread *deliveredOn = nullptr;
    QVariantMap info;
    center.addObserver(Saved, nullptr, [&](const Notification &n) {
        deliveredOn = QThread::currentThread();
        info = n.userInfo;
    }, &owner);

    std::thread worker([&] { center.postOnMainThread(Saved, nullptr, {{QStringLiteral("from"), QStringLiteral("worker")}}); });
    // Joining first means the worker has finished with the queue call, so the variables can be
    // read here without a race. The event loop has not run since, so nothing can have been
    // delivered yet.
    worker.join();
    EXPECT_EQ(deliveredOn, nullptr);   // queued, not delivered on the worker

    // Runs the event loop of the main thread, which is where the queued post gets delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredOn != nullptr; }, 2000));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(info.value(QStringLiteral("from")).toString(), QStringLiteral("worker"));
    // The lambda holds references to locals of this test, so it must not stay in the default
    // center.
    center.removeObserver(&owner);
}

// Many owners removed in turn (the notes at a quit), by owner and by token: those left are
// still called, in registration order, and the removed never.
TEST(NotificationCenter, ManyRemovalsKeepTheRestInOrder)
{
    platform::NotificationCenter center;
    constexpr int owners = 1000;
    // The addresses of these elements serve as owners. The vector has its full size from the
    // start, so they do not move.
    std::vector<int> keys(owners);
    std::vector<platform::ObserverToken> middle(owners);
    QList<int> calls;
    for (int i = 0; i < owners; ++i) {
        // Each owner registers three observers, logged as 3i, 3i + 1 and 3i + 2. Owner 2 logs 6, 7
        // and 8, so registration order is simply ascending numbers.
        center.addObserver(QStringLiteral("N"), nullptr, [&calls, i](const platform::Notification &) { calls.append(i * 3); }, &keys[i]);
        middle[i] = center.addObserver(QStringLiteral("N"), nullptr, [&calls, i](const platform::Notification &) { calls.append(i * 3 + 1); }, &keys[i]);
        center.addObserver(QStringLiteral("N"), nullptr, [&calls, i](const platform::Notification &) { calls.append(i * 3 + 2); }, &keys[i]);
    }
    // Even owners go entirely; odd ones divisible by 3 lose only their middle observer. The
    // removals thus leave gaps of different sizes all over the list.
    for (int i = 0; i < owners; ++i) {
        if (i % 2 == 0)
            center.removeObserver(static_cast<const void *>(&keys[i]));
        else if (i % 3 == 0)
            center.removeObserver(middle[i]);
    }
    center.post(QStringLiteral("N"));
    QList<int> expected;
    // Repeats the rule for those left: owner 1 gives 3, 4, 5, owner 3 gives 9 and 11, owner 5
    // gives 15, 16, 17.
    for (int i = 1; i < owners; i += 2) {
        expected << i * 3;
        if (i % 3 != 0)
            expected << i * 3 + 1;
        expected << i * 3 + 2;
    }
    EXPECT_EQ(calls, expected);

    // Removing a token twice, or one of a removed owner, changes nothing.
    center.removeObserver(middle[0]);
    center.removeObserver(middle[3]);
    // The odd owners are the last with observers, so the list is empty after this.
    for (int i = 1; i < owners; i += 2)
        center.removeObserver(static_cast<const void *>(&keys[i]));
    calls.clear();
    center.post(QStringLiteral("N"));
    EXPECT_TRUE(calls.isEmpty());
}
