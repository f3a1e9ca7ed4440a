/*
 * Drives ApplicationLifecycle through a real Qt event loop and checks which delegate calls and
 * notifications come out, in what order and how often. The fixture puts a new lifecycle on the
 * running qApp and collects both kinds of event in one list, so a single comparison also covers
 * their relative order. Quit signals sent from outside are tested on a child process: the parent
 * starts this same executable with a marker path in its environment, waits for "ready" on its
 * output, sends the signal and reads the marker file. The child does its work in a static
 * initializer and leaves through _exit, so the tests do not run in it.
 */
#include "platform/app/Application.h"
#include "platform/app/ApplicationDelegate.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/app/SystemVersion.h"
#include "platform/notifications/NotificationCenter.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

using platform::ApplicationLifecycle;
using platform::Notification;
using platform::NotificationCenter;

namespace {

// Records delegate calls and the application's notifications in one list, in call order.
struct Recorder : platform::ApplicationDelegate {
    // Shared with the observers that the fixture registers. The prefixes "delegate:" and
    // "observer:" keep the two sources apart.
    QStringList calls;
    // Returned by applicationShouldHandleReopen(); a test sets it first to see whether
    // handleReopen() passes it on.
    bool answer = false;

    void applicationDidFinishLaunching() override { calls << QStringLiteral("delegate:launched"); }
    void applicationWillTerminate() override { calls << QStringLiteral("delegate:terminate"); }
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override
    {
        // The bool is formatted as a number, so the entries read "delegate:reopen:0" and
        // "delegate:reopen:1".
        calls << QStringLiteral("delegate:reopen:%1").arg(hasVisibleWindows);
        return answer;
    }
    void applicationDidChangeScreenParameters() override { calls << QStringLiteral("delegate:screens"); }
    void applicationDidBecomeActive() override { calls << QStringLiteral("delegate:active"); }
    void applicationWillResignActive() override { calls << QStringLiteral("delegate:resign"); }

    // Matches whole entries, so the prefix "delegate:" alone would count 0.
    int count(const QString &call) const { return int(calls.count(call)); }
};

// Must stay above signalChild: within one source file, dynamic initialization follows the order of
// definition, and runSignalChild() reads this string during it.
const QString kMarkerVariable = QStringLiteral("SKERRIT_TEST_APP_SIGNAL_MARKER");

// Opens and closes the file for each line, so a line is handed to the system before the caller
// goes on, and nothing waits in a buffer when the child ends by _exit. Appending keeps repeats and
// order visible to the parent.
void appendTo(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

// Child mode of the signal test: this program re-run with the marker variable set becomes a
// real Application before the test main (which makes a plain QApplication) ever runs.
struct ChildDelegate : platform::ApplicationDelegate {
    QString marker;
    void applicationDidFinishLaunching() override
    {
        // Standard output is a pipe here and therefore fully buffered; without the flush the
        // parent would wait for "ready" until its timeout.
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }
    void applicationWillTerminate() override { appendTo(marker, "delegate\n"); }
};

// Returns 0 in an ordinary run, which lets startup go on to the tests. With the marker variable
// set it does not return: it runs the application to its end and leaves with the loop's return
// code.
int runSignalChild()
{
    const QString marker = qEnvironmentVariable(qPrintable(kMarkerVariable));
    if (marker.isEmpty())
        return 0;
    // Qt application objects go on using argc and argv, so these and the name outlive the inner
    // block that holds app.
    static char name[] = "tst_platform";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    int rc = 1;
    {
        // The block destroys the application before _exit, which runs no destructors itself.
        platform::Application app(argc, argv);
        ChildDelegate delegate;
        delegate.marker = marker;
        app.setDelegate(&delegate);
        // The parent passes the number of the signal it is about to send, so the second signal is
        // of the same kind as the first.
        const int again = qEnvironmentVariableIntValue("SKERRIT_TEST_APP_SIGNAL");
        // Registered after the delegate was set, which is why the marker is expected to read
        // "delegate" before "observer". The lambda refers to locals of this block, hence the
        // removal below, before they go out of scope.
        NotificationCenter::defaultCenter().addObserver(
            platform::ApplicationWillTerminateNotification, nullptr,
            [&](const Notification &) {
                // Written before the raise, so the line is in the file even if the second signal
                // were to kill the process. A termination run twice would show up as extra lines.
                appendTo(marker, "observer\n");
                ::raise(again);   // a second signal while quitting
            },
            &app);
        rc = app.exec();
        NotificationCenter::defaultCenter().removeObserver(&app);
    }
    // _exit skips stdio flushing along with static destructors, so the output is flushed by hand.
    // It also keeps the test main from starting in the child.
    std::fflush(stdout);
    ::_exit(rc);
}

// Exists for the call in its initializer; the value itself is not read.
[[maybe_unused]] const int signalChild = runSignalChild();

class ApplicationLifecycleTest : public ::testing::Test {
protected:
    // Also called by tests that need a new lifecycle per row, each time after TearDown().
    void SetUp() override
    {
        lifecycle = std::make_unique<ApplicationLifecycle>(qApp);
        // Set before the observers below are added: the expected lists name the delegate first in
        // each pair, and that order follows registration.
        lifecycle->setDelegate(&recorder);
        for (const QString &name : {platform::ApplicationDidFinishLaunchingNotification,
                                    platform::ApplicationWillTerminateNotification,
                                    platform::ApplicationDidChangeScreenParametersNotification,
                                    platform::ApplicationDidBecomeActiveNotification,
                                    platform::ApplicationWillResignActiveNotification}) {
            // `this` serves as the observer's identity, so one removeObserver(this) drops these
            // five and whatever a test adds under the same pointer.
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const Notification &n) {
                    // The sender is the application object, not the lifecycle.
                    EXPECT_EQ(n.object, qApp);
                    recorder.calls << QStringLiteral("observer:") + n.name;
                },
                this);
        }
    }
    void TearDown() override
    {
        // The default center outlives the fixture, and the lambdas hold `this`; left registered,
        // they would write into a destroyed recorder in the next test.
        NotificationCenter::defaultCenter().removeObserver(this);
        lifecycle.reset();
    }

    // Runs the event loop with `inLoop` queued; a watchdog ends a loop that would never end.
    int runLoop(const std::function<void()> &inLoop)
    {
        // Local, so a watchdog that was not needed is cancelled on return and cannot end a later
        // loop.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            // The flag and the code 99 both mark a timeout, so it cannot pass for an orderly quit,
            // which gives 0.
            watchdogFired = true;
            QCoreApplication::exit(99);
        });
        watchdog.start(5000);
        // A zero timer runs the work from inside the loop. An empty function is skipped because
        // calling one throws.
        if (inLoop)
            QTimer::singleShot(0, qApp, inLoop);
        return QApplication::exec();
    }

    Recorder recorder;
    // Holds a pointer to recorder and is declared after it, so it is destroyed before it.
    std::unique_ptr<ApplicationLifecycle> lifecycle;
    bool watchdogFired = false;
};

} // namespace

TEST_F(ApplicationLifecycleTest, LaunchingFinishesOnceOnTheFirstTurnOfTheLoop)
{
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_FALSE(lifecycle->hasFinishedLaunching());
    QCoreApplication::processEvents();
    // The second pass would bring out a repeated launch announcement.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lifecycle->hasFinishedLaunching());
    // The delegate observes like everyone else; it registered first.
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("delegate:launched"),
                                           QStringLiteral("observer:ApplicationDidFinishLaunchingNotification")}));
}

// Each row quits in another way and expects the same outcome: exit code 0, one delegate call and
// one notification. quit() and exit() go to Qt directly, past the lifecycle object, and still have
// to end in a termination.
TEST_F(ApplicationLifecycleTest, EveryWayOfQuittingTerminatesExactlyOnce)
{
    struct Row {
        const char *name;
        // True when the quit comes before the loop starts rather than from within it.
        bool beforeExec;
        std::function<void(ApplicationLifecycle &)> quit;
    };
    const Row rows[] = {
        {"terminate()", false, [](ApplicationLifecycle &l) { l.terminate(); }},
        {"terminate() twice", false, [](ApplicationLifecycle &l) { l.terminate(); l.terminate(); }},
        {"QCoreApplication::quit()", false, [](ApplicationLifecycle &) { QCoreApplication::quit(); }},
        {"QCoreApplication::exit()", false, [](ApplicationLifecycle &) { QCoreApplication::exit(0); }},
        {"terminate() then quit()", false, [](ApplicationLifecycle &l) { l.terminate(); QCoreApplication::quit(); }},
        {"terminate() before exec()", true, [](ApplicationLifecycle &l) { l.terminate(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Termination is final for a lifecycle object, so every row needs a new one.
        TearDown();
        SetUp();
        // The recorder survives the rebuild; without clearing it, the second row would count 2
        // terminations.
        recorder.calls.clear();
        watchdogFired = false;
        // An observer that asks to quit again while quitting changes nothing.
        NotificationCenter::defaultCenter().addObserver(
            platform::ApplicationWillTerminateNotification, nullptr,
            [this](const Notification &) { lifecycle->terminate(); }, this);

        int rc;
        // Qt drops a quit made before exec(), so terminate() has to carry over into the loop by
        // itself. Nothing else is queued here: if it did not, the watchdog would end the loop with
        // 99.
        if (row.beforeExec) {
            row.quit(*lifecycle);
            rc = runLoop({});
        } else {
            rc = runLoop([&] { row.quit(*lifecycle); });
        }
        EXPECT_FALSE(watchdogFired);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(lifecycle->isTerminating());
        EXPECT_EQ(recorder.count(QStringLiteral("delegate:terminate")), 1);
        EXPECT_EQ(recorder.count(QStringLiteral("observer:ApplicationWillTerminateNotification")), 1);

        // Nothing more is posted once terminated.
        lifecycle->terminate();
        // The snapshot is compared after a screen change, two turns of the loop and a reopen. The
        // answer false proves little by itself, as recorder.answer is false anyway; the unchanged
        // list shows that the delegate was not asked.
        const QStringList before = recorder.calls;
        Q_EMIT qApp->primaryScreenChanged(QGuiApplication::primaryScreen());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(lifecycle->handleReopen());
        EXPECT_EQ(recorder.calls, before);
    }
}

TEST_F(ApplicationLifecycleTest, ClosingTheLastWindowDoesNotQuit)
{
    // Qt's default is to quit when the last window closes, and that too would return 0. The proof
    // is this flag, set by a timer 100 ms after the close, which can fire only while the loop
    // still runs.
    bool stillRunning = false;
    auto window = std::make_unique<QWidget>();
    window->show();
    const int rc = runLoop([&] {
        window->close();
        QTimer::singleShot(100, qApp, [&] {
            stillRunning = true;
            lifecycle->terminate();
        });
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(recorder.count(QStringLiteral("delegate:terminate")), 1);
}

TEST_F(ApplicationLifecycleTest, ActivationFollowsTheApplicationState)
{
    // Lets the launch entries arrive so that they can be cleared and do not mix with the
    // activation entries.
    QCoreApplication::processEvents();   // launching
    recorder.calls.clear();
    // The starting state depends on the platform the tests run on, so the expected list is built
    // from it instead of assuming one.
    const bool wasActive = lifecycle->isActive();

    // Unchanged state: nothing posted.
    Q_EMIT qApp->applicationStateChanged(wasActive ? Qt::ApplicationActive : Qt::ApplicationInactive);
    EXPECT_TRUE(recorder.calls.isEmpty());

    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationHidden);   // still not active: nothing
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    // Starting inactive, the four signals give active, resign, nothing, active: six entries with
    // the observers. Starting active, the first signal changes nothing and four entries remain.
    QStringList expected;
    if (!wasActive)
        expected << QStringLiteral("delegate:active") << QStringLiteral("observer:ApplicationDidBecomeActiveNotification");
    expected << QStringLiteral("delegate:resign") << QStringLiteral("observer:ApplicationWillResignActiveNotification")
             << QStringLiteral("delegate:active") << QStringLiteral("observer:ApplicationDidBecomeActiveNotification");
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_TRUE(lifecycle->isActive());
}

TEST_F(ApplicationLifecycleTest, ScreenChangesAreCoalescedPerTurnOfTheLoop)
{
    QCoreApplication::processEvents();   // launching
    recorder.calls.clear();
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);

    // The geometry passed is the current one, so the signal itself counts, not a difference in
    // values. The sources are mixed on purpose: two signals come from the screen and two from
    // qApp.
    Q_EMIT screen->geometryChanged(screen->geometry());
    Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
    Q_EMIT qApp->primaryScreenChanged(screen);
    Q_EMIT qApp->screenRemoved(screen);
    EXPECT_TRUE(recorder.calls.isEmpty());   // not inside the change itself
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("delegate:screens"),
                                           QStringLiteral("observer:ApplicationDidChangeScreenParametersNotification")}));

    Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // One from the burst of four above and one from this single change, so reporting works again
    // after a burst has been delivered.
    EXPECT_EQ(recorder.count(QStringLiteral("delegate:screens")), 2);
}

TEST_F(ApplicationLifecycleTest, ReopenAsksTheDelegateWhetherWindowsAreVisible)
{
    // The answer is flipped together with the visibility, true without a window and false with
    // one, so the result can only come from the delegate. The loop does not turn in this test,
    // which keeps launch entries out of the list.
    recorder.answer = true;
    EXPECT_TRUE(lifecycle->handleReopen());
    auto window = std::make_unique<QWidget>();
    window->show();
    recorder.answer = false;
    EXPECT_FALSE(lifecycle->handleReopen());
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("delegate:reopen:0"), QStringLiteral("delegate:reopen:1")}));
}

TEST_F(ApplicationLifecycleTest, AQuitRequestIsTheDelegatesToRefuseAndASignalIsNot)
{
    // Answers the quit request; while answering, asks to quit again, as a second click would.
    struct Refuser : Recorder {
        // Set anew for each row, because the lifecycle is rebuilt.
        ApplicationLifecycle *lifecycle = nullptr;
        bool agree = false;
        int asked = 0;
        bool applicationShouldTerminate() override
        {
            ++asked;
            // The inner request returns false without consulting the delegate again; if it did
            // consult it, this would recurse without end.
            EXPECT_FALSE(lifecycle->requestTermination());
            return agree;
        }
    };
    struct Row {
        const char *name;
        std::function<void(ApplicationLifecycle &)> quit;
        // Whether this way of quitting consults the delegate. Where it does not, the first attempt
        // ends the loop although agree is still false.
        bool asks;
    };
    const Row rows[] = {
        {"QCoreApplication::quit()", [](ApplicationLifecycle &) { QCoreApplication::quit(); }, true},
        {"requestTermination()", [](ApplicationLifecycle &l) { l.requestTermination(); }, true},
        {"terminate()", [](ApplicationLifecycle &l) { l.terminate(); }, false},
        {"SIGTERM", [](ApplicationLifecycle &) { ::raise(SIGTERM); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        Refuser refuser;
        refuser.lifecycle = lifecycle.get();
        // Takes the place of recorder as delegate, while the fixture's observers go on writing to
        // recorder. Hence the counts below are read from refuser.
        lifecycle->setDelegate(&refuser);
        auto window = std::make_unique<QWidget>();
        window->show();
        bool stillRunning = false;
        watchdogFired = false;
        QTimer later;
        later.setSingleShot(true);
        QObject::connect(&later, &QTimer::timeout, [&] {
            // Refused: nothing was posted, no window closed, and the loop still runs.
            stillRunning = true;
            EXPECT_FALSE(lifecycle->isTerminating());
            EXPECT_EQ(refuser.count(QStringLiteral("delegate:terminate")), 0);
            EXPECT_TRUE(window->isVisible());
            refuser.agree = true;
            QCoreApplication::quit();
        });
        const int rc = runLoop([&] {
            // Started before the quit. After a refusal this timer is what ends the loop, by
            // agreeing and quitting again; otherwise the loop is over before the 50 ms have passed
            // and stillRunning stays false.
            later.start(50);
            row.quit(*lifecycle);
        });
        EXPECT_FALSE(watchdogFired);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(refuser.count(QStringLiteral("delegate:terminate")), 1);
        EXPECT_EQ(stillRunning, row.asks);
        // Two for the asking rows: one refused, one agreed. The nested requests do not add to it.
        EXPECT_EQ(refuser.asked, row.asks ? 2 : 0);
        // refuser goes out of scope here, but the lifecycle lives on until the next TearDown().
        lifecycle->setDelegate(&recorder);
    }
}

TEST_F(ApplicationLifecycleTest, AQuitSignalBeforeTheLoopIsKnownAtOnceAndLaunchingNeverFinishes)
{
    EXPECT_FALSE(ApplicationLifecycle::terminationRequested());
    ::raise(SIGTERM);
    // Known before the loop has read anything, so work done before exec() can stop.
    EXPECT_TRUE(ApplicationLifecycle::terminationRequested());
    // The signal sets the static flag at once, while the termination itself waits for the loop.
    EXPECT_FALSE(lifecycle->isTerminating());
    const int rc = runLoop({});
    EXPECT_FALSE(watchdogFired);
    EXPECT_EQ(rc, 0);
    // An exact list: the first turn of the loop would normally announce the launch, and the
    // pending quit suppresses that.
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("delegate:terminate"),
                                           QStringLiteral("observer:ApplicationWillTerminateNotification")}));
    EXPECT_FALSE(lifecycle->hasFinishedLaunching());
    // The next application object starts with no quit pending.
    TearDown();
    SetUp();
    // The flag belongs to the class, not to an object, so if it stayed set it would reach into
    // later tests of this process.
    EXPECT_FALSE(ApplicationLifecycle::terminationRequested());
}

TEST(SystemVersion, AnswersAsACurrentSystemUntilATestSetsIt)
{
    using platform::SystemVersion;
    EXPECT_DOUBLE_EQ(SystemVersion::foundationVersionNumber(), 1953.255);
    EXPECT_GT(SystemVersion::foundationVersionNumber(), 1056.999);   // "10.10 and later"
    // 945.0 lies below the 1056.999 compared with above, so code that checks for a version can be
    // run on its older side.
    SystemVersion::setFoundationVersionNumber(945.0);
    EXPECT_DOUBLE_EQ(SystemVersion::foundationVersionNumber(), 945.0);
    // The setting holds for the whole process and is put back for the tests that follow.
    SystemVersion::setFoundationVersionNumber(SystemVersion::CurrentFoundationVersionNumber);
    EXPECT_TRUE(SystemVersion::securityScopedBookmarksAvailable());
}

TEST(ApplicationSignals, QuitSignalsRunTheOrderlyQuitOnce)
{
    const struct {
        const char *name;
        int signal;
    } rows[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The child appends to its marker, so a path shared between rows would still hold the
        // lines of the row before.
        const QString marker = testsupport::makeTempDir(QStringLiteral("signal")) + QStringLiteral("/marker");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kMarkerVariable, marker);
        env.insert(QStringLiteral("SKERRIT_TEST_APP_SIGNAL"), QString::number(row.signal));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // Sends the child's errors to the test's own error output and leaves standard output
        // readable for the "ready" check.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted(5000));

        QByteArray out;
        // Output can arrive in pieces, so it is collected until the word is complete. The loop
        // gives up after 10 s without new data or when the child has ended.
        while (!out.contains("ready") && child.waitForReadyRead(10000))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        // "ready" is printed once launching has finished. A signal that reached the child before
        // it handled signals would kill it by default.
        ASSERT_EQ(::kill(pid_t(child.processId()), row.signal), 0);
        ASSERT_TRUE(child.waitForFinished(10000));
        // QProcess reports death by a signal as CrashExit, so a normal exit with 0 means that the
        // child's loop returned by itself.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        // Delegate and observer once each, although the observer raised the signal again.
        EXPECT_EQ(testsupport::readFile(marker), QByteArray("delegate\nobserver\n"));
    }
}
