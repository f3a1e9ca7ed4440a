/*
 * Runs FolderEvents against real temporary folders and checks which paths and flags its batches
 * carry, when they come, and what follows when the watched folder disappears or returns. A typical
 * test connects a Recorder, starts the stream, changes files with blocking calls and then waits.
 * Delivery happens on the application's thread while a wait runs the event loop, so changes made
 * between two waits meet the stream together. Batch counts are totals since the Recorder was made,
 * and a second, quiet wait shows that nothing more arrives. Changes inside a subfolder are
 * expected under the name of its top-level entry.
 */
#include "platform/folderevents/FolderEvents.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTest>
#include <QThread>

#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FolderEvent;
using platform::FolderEvents;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// Short enough for quick tests. Each operation below runs without returning to the event
// loop, so all of its kernel events are queued before the first is read and fall into one
// window however slowly the machine runs.
constexpr double Latency = 0.2;
constexpr int WaitMs = 10000;
// Three windows of 200 ms make 600 ms, long enough for a late second batch to open its window and
// be delivered.
constexpr int QuietMs = 3 * int(Latency * 1000);

// Turns flags into text for failure messages, joined in the order of the table: Created and
// Modified give created|modified. No flags give an empty string, and a flag without an entry in
// the table is left out.
QString describe(FolderEvent::Flags flags)
{
    static const QList<QPair<FolderEvent::Flag, const char *>> names{
        {FolderEvent::Created, "created"},       {FolderEvent::Removed, "removed"},
        {FolderEvent::Modified, "modified"},     {FolderEvent::Renamed, "renamed"},
        {FolderEvent::MustRescan, "rescan"},     {FolderEvent::RootChanged, "root-changed"},
    };
    QStringList parts;
    for (const auto &[flag, name] : names) {
        if (flags & flag)
            parts << QString::fromLatin1(name);
    }
    return parts.join(QLatin1Char('|'));
}

// Collects delivered batches and checks what every delivery must satisfy.
struct Recorder {
    QList<QList<FolderEvent>> batches;
    // Carried over from batch to batch, so ids must rise strictly across the whole stream and not
    // just within one delivery. Starting from 0 also means that an id of 0 fails.
    quint64 lastId = 0;

    explicit Recorder(FolderEvents &events)
    {
        // The lambda keeps a pointer to this Recorder, so the object must stay at its address
        // while events can emit. It has to be made before the first wait, or the first batches
        // would be missed.
        QObject::connect(&events, &FolderEvents::eventsArrived, &events, [this](const QList<FolderEvent> &batch) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_FALSE(batch.isEmpty());
            for (const FolderEvent &event : batch) {
                EXPECT_GT(event.id, lastId) << event.path.toStdString();
                lastId = event.id;
            }
            batches.append(batch);
        });
    }

    // Counts batches since the start, so a later step passes the earlier total plus one. It
    // returns true at once if enough have already arrived.
    bool waitFor(qsizetype count) { return QTest::qWaitFor([&] { return batches.size() >= count; }, WaitMs); }
    // True when no further batch arrives for a while.
    bool staysAt(qsizetype count)
    {
        QTest::qWait(QuietMs);
        return batches.size() == count;
    }
};

QMap<QString, FolderEvent::Flags> byPath(const QList<FolderEvent> &batch)
{
    QMap<QString, FolderEvent::Flags> result;
    for (const FolderEvent &event : batch) {
        // A map would silently keep just the last of two equal paths, so a repeated path has to be
        // caught before it is inserted.
        EXPECT_FALSE(result.contains(event.path)) << "duplicate path " << event.path.toStdString();
        result.insert(event.path, event.flags);
    }
    return result;
}

struct Expected {
    QString name;   // relative to the watched folder; empty for the folder itself
    // Flags in neither set are allowed: a row that requires Renamed and forbids Removed accepts
    // Renamed together with Modified.
    FolderEvent::Flags required;
    FolderEvent::Flags forbidden = {};
};

// The batch names exactly the expected paths, each with the required flags and none of the
// forbidden ones.
void expectBatch(const QList<FolderEvent> &batch, const QString &dir, const QList<Expected> &expected)
{
    const QMap<QString, FolderEvent::Flags> got = byPath(batch);
    QStringList gotPaths = got.keys();
    QStringList wantPaths;
    for (const Expected &e : expected)
        wantPaths << (e.name.isEmpty() ? dir : dir + QLatin1Char('/') + e.name);
    // The keys of a QMap come out sorted, so the wanted paths need the same order for the lists to
    // match. A missing or an extra path fails here.
    wantPaths.sort();
    EXPECT_EQ(gotPaths, wantPaths);
    for (const Expected &e : expected) {
        const QString path = e.name.isEmpty() ? dir : dir + QLatin1Char('/') + e.name;
        const FolderEvent::Flags flags = got.value(path);
        SCOPED_TRACE(QStringLiteral("%1: %2").arg(e.name, describe(flags)).toStdString());
        EXPECT_EQ(flags & e.required, e.required);
        EXPECT_FALSE(flags & e.forbidden);
    }
}

bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

bool renamePath(const QString &from, const QString &to)
{
    // The system call replaces an existing target in one step, which the rows for atomic
    // replacement need; QFile::rename refuses when the target exists.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool touch(const QString &path)
{
    // Access and modification time get the same fixed value. No byte is written, so this reaches
    // the stream as a change of attributes and must still be reported as Modified.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool makePackage(const QString &path)
{
    return QDir().mkpath(path + QStringLiteral("/Pictures")) && writeFile(path + QStringLiteral("/TXT.rtf"), "{\\rtf1 a}")
           && writeFile(path + QStringLiteral("/Pictures/pic.png"), "png");
}

} // namespace

TEST(FolderEvents, EachOperationGivesOneBatchNamingTheTopLevelEntry)
{
    using F = FolderEvent;
    using Op = std::function<bool(const QString &dir, const QString &outside)>;
    // setup runs before the stream starts and must leave no trace in the batch; action runs after
    // it. Both get the watched folder and one outside it, for moves across the border.
    struct Row {
        const char *name;
        Op setup;
        Op action;
        QList<Expected> expected;
    };
    const auto nothing = [](const QString &, const QString &) { return true; };
    const auto oneNote = [](const QString &d, const QString &) { return writeFile(d + "/a.rtf", "one"); };
    const auto onePackage = [](const QString &d, const QString &) { return makePackage(d + "/Pkg.rtfd"); };

    // The flags describe what happened to a name, not what is there at the end, so a temporary
    // file that is already gone is still listed. A rename within the folder gives Renamed on both
    // names, while a move across its border adds Removed or Created, since one side is out of
    // sight. In a package the inner names, temporary ones included, collapse into the package's
    // own entry, which is Modified even when an inner file is created and renamed.
    const QList<Row> rows{
        {"create a file", nothing, [](const QString &d, const QString &) { return writeFile(d + "/a.rtf", "new"); },
         {{"a.rtf", F::Created | F::Modified, F::Removed}}},
        {"append to a file", oneNote, [](const QString &d, const QString &) { return appendTo(d + "/a.rtf", "more"); },
         {{"a.rtf", F::Modified, F::Created | F::Removed}}},
        {"set a file's date", oneNote, [](const QString &d, const QString &) { return touch(d + "/a.rtf"); },
         {{"a.rtf", F::Modified, F::Created | F::Removed}}},
        {"atomic replace through a temporary file", oneNote,
         [](const QString &d, const QString &) {
             return writeFile(d + "/.a.rtf.sync-tmp", "replaced") && renamePath(d + "/.a.rtf.sync-tmp", d + "/a.rtf");
         },
         {{"a.rtf", F::Renamed, F::Removed}, {".a.rtf.sync-tmp", F::Created | F::Renamed}}},
        {"rename", oneNote, [](const QString &d, const QString &) { return renamePath(d + "/a.rtf", d + "/b.rtf"); },
         {{"a.rtf", F::Renamed, F::Created | F::Removed}, {"b.rtf", F::Renamed, F::Created | F::Removed}}},
        {"delete", oneNote, [](const QString &d, const QString &) { return QFile::remove(d + "/a.rtf"); },
         {{"a.rtf", F::Removed, F::Created}}},
        {"move out of the folder", oneNote,
         [](const QString &d, const QString &o) { return renamePath(d + "/a.rtf", o + "/a.rtf"); },
         {{"a.rtf", F::Removed | F::Renamed, F::Created}}},
        {"move in from outside",
         [](const QString &, const QString &o) { return writeFile(o + "/a.rtf", "from outside"); },
         [](const QString &d, const QString &o) { return renamePath(o + "/a.rtf", d + "/a.rtf"); },
         {{"a.rtf", F::Created | F::Renamed, F::Removed}}},
        {"make a package with a file inside", nothing,
         [](const QString &d, const QString &) { return makePackage(d + "/New.rtfd"); },
         {{"New.rtfd", F::Created, F::Removed}}},
        {"rewrite the text inside a package", onePackage,
         [](const QString &d, const QString &) { return writeFile(d + "/Pkg.rtfd/TXT.rtf", "{\\rtf1 b}"); },
         {{"Pkg.rtfd", F::Modified, F::Created | F::Removed}}},
        {"atomic replace of the text inside a package", onePackage,
         [](const QString &d, const QString &) {
             return writeFile(d + "/Pkg.rtfd/TXT.rtf.tmp", "{\\rtf1 c}")
                    && renamePath(d + "/Pkg.rtfd/TXT.rtf.tmp", d + "/Pkg.rtfd/TXT.rtf");
         },
         {{"Pkg.rtfd", F::Modified, F::Created | F::Removed}}},
        {"change two folders down in a package", onePackage,
         [](const QString &d, const QString &) { return appendTo(d + "/Pkg.rtfd/Pictures/pic.png", "more"); },
         {{"Pkg.rtfd", F::Modified, F::Created | F::Removed}}},
        {"delete a package", onePackage,
         [](const QString &d, const QString &) { return QDir(d + "/Pkg.rtfd").removeRecursively(); },
         {{"Pkg.rtfd", F::Removed, F::Created}}},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = makeTempDir(QStringLiteral("watched"));
        const QString outside = makeTempDir(QStringLiteral("outside"));
        ASSERT_TRUE(row.setup(dir, outside));

        // The Recorder is connected before start, and the action follows with no wait in between,
        // so the whole action falls into one window.
        FolderEvents events(dir, Latency);
        Recorder recorder(events);
        platform::Error error;
        ASSERT_TRUE(events.start(&error)) << error.description.toStdString();
        ASSERT_TRUE(row.action(dir, outside));

        ASSERT_TRUE(recorder.waitFor(1));
        expectBatch(recorder.batches.first(), dir, row.expected);
        EXPECT_TRUE(recorder.staysAt(1));
    }
}

// One stream lives through the whole sequence, and each step starts from the layout the one before
// it left, so steps can't be reordered or run alone. Kernel watches stay with a folder and not
// with its path. After a rename they must report under the new name, and after a move out they
// must be dropped, or c.png written outside would still be reported.
TEST(FolderEvents, WatchesFollowFoldersAsTheyComeRenameAndGo)
{
    using F = FolderEvent;
    const QString dir = makeTempDir(QStringLiteral("watched"));
    const QString outside = makeTempDir(QStringLiteral("outside"));
    FolderEvents events(dir, Latency);
    Recorder recorder(events);
    ASSERT_TRUE(events.start());

    struct Step {
        const char *name;
        std::function<bool()> action;
        QList<Expected> expected;   // empty: nothing may be reported
    };
    // The second step shows that a folder made while watching gets a watch of its own, down to its
    // subfolders: a.png lands two levels down and comes up as a change to Pkg.rtfd, without
    // Created. Later steps repeat this after a rename, a return from outside and a move to the top
    // level.
    const QList<Step> steps{
        {"new package with a subfolder", [&] { return QDir().mkpath(dir + "/Pkg.rtfd/Pictures"); },
         {{"Pkg.rtfd", F::Created}}},
        {"file in the new subfolder", [&] { return writeFile(dir + "/Pkg.rtfd/Pictures/a.png", "a"); },
         {{"Pkg.rtfd", F::Modified, F::Created}}},
        {"rename the package", [&] { return renamePath(dir + "/Pkg.rtfd", dir + "/Renamed.rtfd"); },
         {{"Pkg.rtfd", F::Renamed}, {"Renamed.rtfd", F::Renamed}}},
        {"file in the renamed package", [&] { return writeFile(dir + "/Renamed.rtfd/Pictures/b.png", "b"); },
         {{"Renamed.rtfd", F::Modified}}},
        {"move the package out", [&] { return renamePath(dir + "/Renamed.rtfd", outside + "/Away.rtfd"); },
         {{"Renamed.rtfd", F::Removed}}},
        {"change in the package now outside", [&] { return writeFile(outside + "/Away.rtfd/Pictures/c.png", "c"); },
         {}},
        {"move it back in", [&] { return renamePath(outside + "/Away.rtfd", dir + "/Back.rtfd"); },
         {{"Back.rtfd", F::Created}}},
        {"file in the package moved in", [&] { return writeFile(dir + "/Back.rtfd/Pictures/d.png", "d"); },
         {{"Back.rtfd", F::Modified}}},
        {"subfolder moved up to the top level",
         [&] { return renamePath(dir + "/Back.rtfd/Pictures", dir + "/Pictures"); },
         {{"Back.rtfd", F::Modified}, {"Pictures", F::Renamed}}},
        {"file in the moved subfolder", [&] { return writeFile(dir + "/Pictures/e.png", "e"); },
         {{"Pictures", F::Modified}}},
    };

    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype before = recorder.batches.size();
        ASSERT_TRUE(step.action());
        if (step.expected.isEmpty()) {
            EXPECT_TRUE(recorder.staysAt(before));
            continue;
        }
        ASSERT_TRUE(recorder.waitFor(before + 1));
        expectBatch(recorder.batches.last(), dir, step.expected);
        EXPECT_TRUE(recorder.staysAt(before + 1));
    }
}

// Two hundred files, each written and then appended to, cause far more kernel events than paths.
// They must merge into one entry per file with the flags joined.
TEST(FolderEvents, ABurstComesAsOneBatchOfDistinctPaths)
{
    const QString dir = makeTempDir(QStringLiteral("watched"));
    FolderEvents events(dir, Latency);
    Recorder recorder(events);
    ASSERT_TRUE(events.start());

    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        const QString path = dir + QStringLiteral("/Note %1.rtf").arg(i);
        ASSERT_TRUE(writeFile(path, "x"));
        ASSERT_TRUE(appendTo(path, "y"));
        expected << path;
    }
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_TRUE(recorder.staysAt(1));
    const QMap<QString, FolderEvent::Flags> got = byPath(recorder.batches.first());
    // Creation order is not text order: Note 10.rtf sorts before Note 2.rtf. The map's keys are in
    // text order.
    expected.sort();
    EXPECT_EQ(got.keys(), expected);
    for (FolderEvent::Flags flags : got)
        EXPECT_EQ(flags, FolderEvent::Created | FolderEvent::Modified) << describe(flags).toStdString();
}

TEST(FolderEvents, ASteadyStreamIsDeliveredWindowByWindow)
{
    // The window opens at the first event and is not pushed back by later ones, so batches
    // keep coming while the changes go on.
    const QString dir = makeTempDir(QStringLiteral("watched"));
    FolderEvents events(dir, Latency);
    Recorder recorder(events);
    ASSERT_TRUE(events.start());
    const QString path = dir + QStringLiteral("/a.rtf");
    ASSERT_TRUE(writeFile(path, "x"));
    qsizetype seenWhileWriting = 0;
    for (int i = 0; i < 24; ++i) {
        QTest::qWait(50);
        // Taken before this round's append, so the batches counted came while writing was still
        // going on. The loop lasts at least 24 x 50 = 1200 ms, time for several windows of 200 ms.
        // If each change restarted the window, gaps of 50 ms would hold delivery back until the
        // writing ended.
        seenWhileWriting = recorder.batches.size();
        ASSERT_TRUE(appendTo(path, "y"));
    }
    EXPECT_GE(seenWhileWriting, 2);
}

// A change comes after the latency, not before and not much after: the window's timer is a
// precise one (a coarse timer may fire a twentieth of the latency late).
TEST(FolderEvents, AChangeIsDeliveredWhenTheLatencyHasPassed)
{
    // The long latency makes the timers distinguishable: a twentieth of 3000 ms is 150 ms, more
    // than the 100 ms allowed below, while at 200 ms it would be just 10 ms.
    constexpr double latency = 3.0;   // the notes folder's
    const QString dir = makeTempDir(QStringLiteral("watched"));
    FolderEvents events(dir, latency);
    QElapsedTimer sinceChange;
    qint64 deliveredAfter = -1;
    QObject::connect(&events, &FolderEvents::eventsArrived, &events, [&](const QList<FolderEvent> &) {
        if (deliveredAfter < 0)
            deliveredAfter = sinceChange.elapsed();
    });
    ASSERT_TRUE(events.start());
    sinceChange.start();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/a.rtf"), "x"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredAfter >= 0; }, int(latency * 1000) + 100));
    EXPECT_GE(deliveredAfter, int(latency * 1000) - 5);
}

TEST(FolderEvents, TooManyPathsBecomeOneRescan)
{
    struct Row {
        int files;
        bool rescan;
    };
    // Both sides of the limit: 50 paths are still listed one by one, and the 51st turns the batch
    // into a single rescan of the folder.
    for (const Row &row : {Row{50, false}, Row{51, true}}) {
        SCOPED_TRACE(row.files);
        const QString dir = makeTempDir(QStringLiteral("watched"));
        FolderEvents events(dir, Latency);
        events.setBatchLimitForTesting(50);
        Recorder recorder(events);
        ASSERT_TRUE(events.start());
        for (int i = 0; i < row.files; ++i)
            ASSERT_TRUE(writeFile(dir + QStringLiteral("/%1.rtf").arg(i), "x"));

        ASSERT_TRUE(recorder.waitFor(1));
        EXPECT_TRUE(recorder.staysAt(1));
        const QList<FolderEvent> &batch = recorder.batches.first();
        if (row.rescan) {
            ASSERT_EQ(batch.size(), 1);
            EXPECT_EQ(batch.first().path, dir);
            EXPECT_EQ(batch.first().flags, FolderEvent::MustRescan);
        } else {
            EXPECT_EQ(batch.size(), row.files);
            for (const FolderEvent &event : batch)
                EXPECT_FALSE(event.flags & FolderEvent::MustRescan);
        }
    }
}

TEST(FolderEvents, KernelQueueOverflowBecomesOneRescanAndWatchesRecover)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    // Text that is not a number gives 0 and skips the test, as does a limit too high to fill
    // quickly. With a limit of 16384, the loop below makes 8192 + 100 = 8292 files and at least
    // 16584 events, 200 more than fit.
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    if (queueLimit <= 0 || queueLimit > 100000)
        GTEST_SKIP() << "kernel queue limit " << queueLimit << " is too large to overflow quickly";

    const QString dir = makeTempDir(QStringLiteral("watched"));
    FolderEvents events(dir, Latency);
    events.setBatchLimitForTesting(1000000);   // only the kernel's overflow may cause the rescan
    Recorder recorder(events);
    ASSERT_TRUE(events.start());

    // Each file gives a create and a close-after-write event; nothing is read meanwhile.
    for (int i = 0; i < queueLimit / 2 + 100; ++i)
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/%1").arg(i), {}));
    // Made while events are being lost: its creation is never seen.
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Lost.rtfd")));

    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_TRUE(recorder.staysAt(1));
    const QList<FolderEvent> &batch = recorder.batches.first();
    ASSERT_EQ(batch.size(), 1);
    EXPECT_EQ(batch.first().path, dir);
    EXPECT_TRUE(batch.first().flags & FolderEvent::MustRescan) << describe(batch.first().flags).toStdString();

    // The rescan put a watch on the folder whose creation was lost.
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Lost.rtfd/TXT.rtf"), "x"));
    ASSERT_TRUE(recorder.waitFor(2));
    expectBatch(recorder.batches.last(), dir, {{QStringLiteral("Lost.rtfd"), FolderEvent::Modified}});
}

TEST(FolderEvents, NothingIsDeliveredAfterStopAndARestartWatchesAgain)
{
    const QString dir = makeTempDir(QStringLiteral("watched"));
    FolderEvents events(dir, Latency);
    Recorder recorder(events);
    ASSERT_TRUE(events.start());
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/a.rtf"), "a"));
    QCoreApplication::processEvents();   // read, perhaps, and waiting in the window
    // Stopping must discard the change to a.rtf whether it is still unread in the kernel or
    // waiting for its window to end. The quiet wait below would show it otherwise.
    events.stop();
    EXPECT_FALSE(events.isRunning());
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/b.rtf"), "b"));
    EXPECT_TRUE(recorder.staysAt(0));

    ASSERT_TRUE(events.start());
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/c.rtf"), "c"));
    ASSERT_TRUE(recorder.waitFor(1));
    // a.rtf and b.rtf must not turn up after the restart: a new start reports changes from that
    // moment on and does not catch up.
    expectBatch(recorder.batches.first(), dir, {{QStringLiteral("c.rtf"), FolderEvent::Created}});

    // Ids keep increasing for a new stream, as an application recreating its stream expects.
    const quint64 lastId = recorder.lastId;
    FolderEvents other(dir, Latency);
    Recorder otherRecorder(other);
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/d.rtf"), "d"));
    ASSERT_TRUE(otherRecorder.waitFor(1));
    // The second Recorder counts from 0 by itself, so the order between the two streams has to be
    // compared explicitly.
    EXPECT_GT(otherRecorder.batches.first().first().id, lastId);
}

TEST(FolderEvents, TheWatchedFolderGoingAwayIsFlagged)
{
    using F = FolderEvent;
    struct Row {
        const char *name;
        std::function<bool(const QString &dir, const QString &outside)> action;
        FolderEvent::Flags flags;
    };
    const QList<Row> rows{
        {"removed", [](const QString &d, const QString &) { return QDir(d).removeRecursively(); },
         F::RootChanged | F::Removed},
        {"moved away", [](const QString &d, const QString &o) { return renamePath(d, o + "/moved"); },
         F::RootChanged | F::Renamed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString parent = makeTempDir(QStringLiteral("parent"));
        const QString outside = makeTempDir(QStringLiteral("outside"));
        const QString dir = parent + QStringLiteral("/Notes");
        // A package inside gives the stream subfolder watches as well, which must be dropped along
        // with the folder's own.
        ASSERT_TRUE(makePackage(dir + QStringLiteral("/Pkg.rtfd")));
        FolderEvents events(dir, Latency);
        Recorder recorder(events);
        ASSERT_TRUE(events.start());

        ASSERT_TRUE(row.action(dir, outside));
        ASSERT_TRUE(recorder.waitFor(1));
        const QMap<QString, FolderEvent::Flags> got = byPath(recorder.batches.first());
        // The batch may also name entries below the folder, so just the entry for the folder
        // itself is looked up, and its flags may include others.
        ASSERT_TRUE(got.contains(dir));
        EXPECT_EQ(got.value(dir) & row.flags, row.flags) << describe(got.value(dir)).toStdString();

        // Whatever happens to the folder in its new place is no longer reported.
        if (QDir(outside + QStringLiteral("/moved")).exists()) {
            ASSERT_TRUE(writeFile(outside + QStringLiteral("/moved/Pkg.rtfd/TXT.rtf"), "later"));
        }
        EXPECT_TRUE(recorder.staysAt(1));
    }
}

// A sync client resetting the folder: deleted and made again, perhaps with the folder above it.
// The stream follows the new folder and asks for a comparison of the whole folder.
TEST(FolderEvents, AFolderMadeAgainIsWatchedAgain)
{
    using F = FolderEvent;
    // Held open: as the program's own lock on the notes folder holds it, which delays the
    // folder's own delete event until the last close.
    const struct {
        const char *name;
        bool withParent;
        bool heldOpen;
    } rows[] = {{"the folder alone", false, false}, {"with the folder above", true, false}, {"held open", false, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const bool withParent = row.withParent;
        const QString top = makeTempDir(QStringLiteral("top"));
        const QString parent = top + QStringLiteral("/Sync");
        const QString dir = parent + QStringLiteral("/Notes");
        ASSERT_TRUE(QDir().mkpath(dir));
        // A descriptor on the folder keeps its inode alive after removal. The other rows use -1,
        // which marks that there is nothing to close.
        const int held = row.heldOpen ? ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        FolderEvents events(dir, Latency);
        Recorder recorder(events);
        ASSERT_TRUE(events.start());

        // With the parent gone too, a watch on the folder directly above is lost as well, so the
        // return must be noticed from higher up.
        ASSERT_TRUE(QDir(withParent ? parent : dir).removeRecursively());
        ASSERT_TRUE(recorder.waitFor(1));
        EXPECT_TRUE(byPath(recorder.batches.last()).value(dir) & F::RootChanged);

        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(recorder.waitFor(2));
        const F::Flags back = byPath(recorder.batches.last()).value(dir);
        // Files may have appeared before the new watch was in place, so the return asks for
        // MustRescan and not just RootChanged.
        EXPECT_EQ(back & (F::RootChanged | F::MustRescan), F::RootChanged | F::MustRescan) << describe(back).toStdString();

        // And what happens in it afterwards is reported again.
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/a.rtf"), "a"));
        ASSERT_TRUE(recorder.waitFor(3));
        EXPECT_TRUE(byPath(recorder.batches.last()).value(dir + QStringLiteral("/a.rtf")) & F::Created);

        // Gone and back again before the stream even looks: still followed.
        ASSERT_TRUE(QDir(dir).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dir));
        // Removal and return may arrive in one batch or in several, so this waits for the flag
        // instead of an exact count. Requiring at least four batches keeps the three above from
        // satisfying it.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return recorder.batches.size() >= 4 && (byPath(recorder.batches.last()).value(dir) & F::MustRescan);
        }, WaitMs));
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/b.rtf"), "b"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return byPath(recorder.batches.last()).contains(dir + QStringLiteral("/b.rtf")); }, WaitMs));
        if (held >= 0)
            ::close(held);
    }
}

TEST(FolderEvents, SymbolicLinksToFoldersAreNotFollowed)
{
    const QString dir = makeTempDir(QStringLiteral("watched"));
    const QString outside = makeTempDir(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/Sub")));
    // This link exists before the start, so it tests the first scan for subfolders; the one named
    // Later tests a link appearing while the stream runs.
    ASSERT_TRUE(makeLink(outside, dir + QStringLiteral("/Linked")));
    FolderEvents events(dir, Latency);
    Recorder recorder(events);
    ASSERT_TRUE(events.start());

    ASSERT_TRUE(writeFile(outside + QStringLiteral("/a.rtf"), "a"));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/Sub/b.rtf"), "b"));
    EXPECT_TRUE(recorder.staysAt(0));

    // A link made while watching is reported as an entry, and still not followed.
    ASSERT_TRUE(makeLink(outside, dir + QStringLiteral("/Later")));
    ASSERT_TRUE(recorder.waitFor(1));
    expectBatch(recorder.batches.first(), dir, {{QStringLiteral("Later"), FolderEvent::Created}});
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/c.rtf"), "c"));
    EXPECT_TRUE(recorder.staysAt(1));
}

TEST(FolderEvents, AFolderGivenThroughALinkIsWatched)
{
    const QString real = makeTempDir(QStringLiteral("real"));
    const QString link = makeTempDir(QStringLiteral("links")) + QStringLiteral("/Notes");
    ASSERT_TRUE(makeLink(real, link));
    FolderEvents events(link, Latency);
    Recorder recorder(events);
    ASSERT_TRUE(events.start());
    ASSERT_TRUE(writeFile(real + QStringLiteral("/a.rtf"), "a"));
    ASSERT_TRUE(recorder.waitFor(1));
    // Links are followed for the watched folder itself. Paths are reported below the path that was
    // passed in and not below its real location, so callers can compare them with what they gave.
    expectBatch(recorder.batches.first(), link, {{QStringLiteral("a.rtf"), FolderEvent::Created}});
}

TEST(FolderEvents, StartFailsForWhatIsNotAFolder)
{
    const QString dir = makeTempDir(QStringLiteral("base"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/file"), "x"));
    ASSERT_TRUE(makeLink(dir + QStringLiteral("/nowhere"), dir + QStringLiteral("/dangling")));
    struct Row {
        const char *path;
        long long code;
    };
    // The codes are plain errno values in the POSIX domain. A dangling link gives ENOENT like a
    // missing path, because the link is followed and its target is absent.
    for (const Row &row : {Row{"/missing", ENOENT}, Row{"/file", ENOTDIR}, Row{"/dangling", ENOENT}}) {
        SCOPED_TRACE(row.path);
        FolderEvents events(dir + QString::fromLatin1(row.path), Latency);
        platform::Error error;
        EXPECT_FALSE(events.start(&error));
        EXPECT_FALSE(events.isRunning());
        EXPECT_EQ(error.domain, platform::PosixErrorDomain);
        EXPECT_EQ(error.code, row.code);
        EXPECT_TRUE(error.description.contains(dir + QString::fromLatin1(row.path))) << error.description.toStdString();
    }
}

// A caller that lists the folder itself starts in two steps: the folder alone first, then the
// subfolders it found. Only the handed-over subfolders are watched; given none, the stream
// reads the folder for them.
TEST(FolderEvents, TwoStepStartWatchesTheSubfoldersHandedOver)
{
    using F = FolderEvent;
    // Both modes run the same steps and differ in what the last write gives: a change in Other
    // stays unseen if just Listed was handed over, and is reported if the stream looked for
    // subfolders itself.
    for (const bool handOver : {true, false}) {
        SCOPED_TRACE(handOver ? "names handed over" : "none handed over");
        const QString dir = makeTempDir(QStringLiteral("watched"));
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Listed/Inner")));
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Other")));
        FolderEvents events(dir, Latency);
        Recorder recorder(events);
        ASSERT_TRUE(events.startFolderOnly());
        EXPECT_TRUE(events.isRunning());

        ASSERT_TRUE(writeFile(dir + QStringLiteral("/early.txt"), "a"));
        ASSERT_TRUE(recorder.waitFor(1));
        // Watching the folder alone is enough for entries directly inside it, so a change at the
        // top level is reported while the caller is still making its list.
        expectBatch(recorder.batches.last(), dir, {{"early.txt", F::Created}});

        ASSERT_TRUE(events.watchSubfolders(handOver ? std::optional<QStringList>(QStringList{QStringLiteral("Listed")})
                                                    : std::nullopt));
        // Inner was not named in the list, so handing over Listed must cover the folders below it
        // too.
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Listed/Inner/deep.txt"), "b"));
        ASSERT_TRUE(recorder.waitFor(2));
        expectBatch(recorder.batches.last(), dir, {{"Listed", F::Modified}});

        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Other/x.txt"), "c"));
        if (handOver) {
            EXPECT_TRUE(recorder.staysAt(2));
        } else {
            ASSERT_TRUE(recorder.waitFor(3));
            expectBatch(recorder.batches.last(), dir, {{"Other", F::Modified}});
        }
    }
}

// The call must fail and leave the stream stopped; it does not start the folder's own watch by
// itself.
TEST(FolderEvents, SubfoldersCannotBeWatchedBeforeTheFolder)
{
    const QString dir = makeTempDir(QStringLiteral("watched"));
    FolderEvents events(dir, Latency);
    EXPECT_FALSE(events.watchSubfolders(QStringList{QStringLiteral("A")}));
    EXPECT_FALSE(events.isRunning());
}
