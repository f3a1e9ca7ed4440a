/*
 * Turns Qt's application events and the quit signals into notifications, and brings the different
 * ways of quitting together in runTermination(), which posts will-terminate once. A signal travels
 * from the handler through a pipe to a socket notifier, so the real work happens in the main loop.
 * A quit request may first ask the delegate; terminate(), aboutToQuit and a session end do not.
 * Once m_terminated is set, launch, activation and screen notifications stop.
 */
#include "platform/app/ApplicationLifecycle.h"

#include "platform/app/ApplicationDelegate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QWindow>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

ApplicationLifecycle *s_current = nullptr;

// The signal handler may only make async-signal-safe calls: it writes the signal number to
// a pipe that the main loop reads.
volatile sig_atomic_t s_signalWriteFd = -1;
// Set by the handler itself, so the quit is known before the loop reads the pipe.
volatile sig_atomic_t s_quitSignalled = 0;
// The position in this list is also the index into s_previousActions; installing and restoring
// walk both with the same counter.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction s_previousActions[std::size(kQuitSignals)];

extern "C" void quitSignalHandler(int signal)
{
    // The handler can interrupt code between a failed call and its look at errno, and write() may
    // change it.
    const int savedErrno = errno;
    s_quitSignalled = 1;
    const int fd = s_signalWriteFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;   // a full pipe already holds a pending quit
    }
    errno = savedErrno;
}

} // namespace

ApplicationLifecycle::ApplicationLifecycle(QGuiApplication *app) : m_app(app)
{
    Q_ASSERT(!s_current);
    s_current = this;

    // Note windows come and go; the last one closing is no reason to quit.
    m_quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The state at construction is the baseline: an application that is active already gets no
    // did-become-active until it has lost activation and regained it.
    m_active = app->applicationState() == Qt::ApplicationActive;
    connect(app, &QGuiApplication::applicationStateChanged, this, &ApplicationLifecycle::applicationStateChanged);

    // Screen changes come in bursts (a new monitor changes every geometry); one
    // notification per turn of the loop is enough.
    m_screenTimer.setSingleShot(true);
    m_screenTimer.setInterval(0);
    connect(&m_screenTimer, &QTimer::timeout, this, &ApplicationLifecycle::postScreenParameters);
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        screenParametersChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &ApplicationLifecycle::screenParametersChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ApplicationLifecycle::screenParametersChanged);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);

    // QCoreApplication::exit() called directly bypasses terminate(), and this still posts
    // will-terminate. After a terminate() it finds m_terminated set and does nothing.
    connect(app, &QCoreApplication::aboutToQuit, this, &ApplicationLifecycle::runTermination);
    // QCoreApplication::quit() arrives as a Quit event to the application: it becomes a request.
    app->installEventFilter(this);
#if QT_CONFIG(sessionmanager)
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { terminate(); });
#endif

    installSignalHandlers();

    // Launching finishes on the first turn of the event loop.
    QMetaObject::invokeMethod(this, &ApplicationLifecycle::finishLaunching, Qt::QueuedConnection);
}

ApplicationLifecycle::~ApplicationLifecycle()
{
    // The handlers go first, while the pipe they write to is still open. Unsetting the delegate
    // then removes observers that hold it as a raw pointer.
    restoreSignalHandlers();
    setDelegate(nullptr);
    QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
    s_current = nullptr;
}

ApplicationLifecycle *ApplicationLifecycle::current()
{
    return s_current;
}

bool ApplicationLifecycle::terminationRequested()
{
    return s_quitSignalled != 0 || (s_current && s_current->m_terminated);
}

void ApplicationLifecycle::setDelegate(ApplicationDelegate *delegate)
{
    // The previous observers are removed first, so setting the same delegate twice does not make
    // it hear each notification twice.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (ObserverToken token : m_delegateTokens)
        center.removeObserver(token);
    m_delegateTokens.clear();
    m_delegate = delegate;
    if (!delegate)
        return;

    // Registers one observer that forwards to one delegate method. The two methods that return an
    // answer, applicationShouldTerminate() and applicationShouldHandleReopen(), are called
    // directly instead, since an observer returns nothing.
    auto observe = [&](const QString &name, void (ApplicationDelegate::*method)()) {
        m_delegateTokens.push_back(center.addObserver(
            name, m_app, [delegate, method](const Notification &) { (delegate->*method)(); }, delegate));
    };
    observe(ApplicationDidFinishLaunchingNotification, &ApplicationDelegate::applicationDidFinishLaunching);
    observe(ApplicationWillTerminateNotification, &ApplicationDelegate::applicationWillTerminate);
    observe(ApplicationDidChangeScreenParametersNotification, &ApplicationDelegate::applicationDidChangeScreenParameters);
    observe(ApplicationDidBecomeActiveNotification, &ApplicationDelegate::applicationDidBecomeActive);
    observe(ApplicationWillResignActiveNotification, &ApplicationDelegate::applicationWillResignActive);
}

void ApplicationLifecycle::terminate()
{
    if (!runTermination())
        return;
    // exit() ends loops that are already running; at loop level 0 it would have nothing to end,
    // and a later exec() would run on.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else   // exec() has not started yet: end the loop as soon as it does
        QMetaObject::invokeMethod(m_app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool ApplicationLifecycle::requestTermination()
{
    if (m_terminated)
        return true;
    // The delegate may show a modal dialog, whose nested loop can deliver another Quit. That one
    // is dropped rather than asked about a second time.
    if (m_askingToTerminate)
        return false;
    if (m_delegate) {
        m_askingToTerminate = true;
        // If SIGTERM arrives in the delegate's own nested loop and the delegate then answers
        // false, agreed is false but m_terminated is true, and the caller is told that the
        // application quits.
        const bool agreed = m_delegate->applicationShouldTerminate();
        m_askingToTerminate = false;
        // A signal while the delegate asked has quit already.
        if (!agreed || m_terminated)
            return m_terminated;
    }
    terminate();
    return true;
}

bool ApplicationLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    // Quit events sent to other objects pass through untouched.
    if (watched != m_app || event->type() != QEvent::Quit)
        return false;
    // Handled here in full: Qt's own handling would close every window first.
    event->setAccepted(requestTermination());
    return true;
}

bool ApplicationLifecycle::runTermination()
{
    if (m_terminated)
        return false;
    // Set before posting, so an observer that asks to quit from its callback does not start a
    // second round.
    m_terminated = true;
    m_screenTimer.stop();
    post(ApplicationWillTerminateNotification);
    return true;
}

void ApplicationLifecycle::finishLaunching()
{
    // A terminate() before exec() has posted will-terminate by the time this queued call runs;
    // did-finish-launching must not follow it.
    if (m_launched || m_terminated)
        return;
    // A quit signal during the start-up: the quit comes first, and launching never finishes.
    if (s_quitSignalled) {
        terminate();
        return;
    }
    m_launched = true;
    post(ApplicationDidFinishLaunchingNotification);
}

void ApplicationLifecycle::applicationStateChanged(Qt::ApplicationState state)
{
    // Qt has several states that are not active. Going from inactive to hidden leaves this false
    // both times, so nothing is posted.
    const bool active = state == Qt::ApplicationActive;
    if (active == m_active)
        return;
    // Updated even while quitting, so isActive() stays right although the notification is held
    // back.
    m_active = active;
    if (m_terminated)
        return;
    post(active ? ApplicationDidBecomeActiveNotification : ApplicationWillResignActiveNotification);
}

void ApplicationLifecycle::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ApplicationLifecycle::screenParametersChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ApplicationLifecycle::screenParametersChanged);
}

void ApplicationLifecycle::screenParametersChanged()
{
    // The first change of a burst starts the timer and the others find it active: three geometry
    // signals in one turn give one notification.
    if (!m_terminated && !m_screenTimer.isActive())
        m_screenTimer.start();
}

void ApplicationLifecycle::postScreenParameters()
{
    if (!m_terminated)
        post(ApplicationDidChangeScreenParametersNotification);
}

bool ApplicationLifecycle::handleReopen()
{
    // While quitting the answer is false without asking the delegate; with no delegate set it is
    // true.
    if (m_terminated)
        return false;
    const bool visible = hasVisibleWindows();
    return m_delegate ? m_delegate->applicationShouldHandleReopen(visible) : true;
}

bool ApplicationLifecycle::hasVisibleWindows()
{
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return w->isVisible(); });
}

void ApplicationLifecycle::post(const QString &name)
{
    NotificationCenter::defaultCenter().post(name, m_app);
}

void ApplicationLifecycle::installSignalHandlers()
{
    // Non-blocking matters at both ends: the handler must not hang on a full pipe, and the
    // draining loop must stop at an empty one. Close-on-exec keeps the pipe out of programs we
    // start.
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "ApplicationLifecycle: no signal pipe; SIGTERM will not save notes:" << strerror(errno);
        // The -1 values tell restoreSignalHandlers() that no handler was installed, so it leaves
        // the signal actions alone.
        m_signalPipe[0] = m_signalPipe[1] = -1;
        return;
    }
    m_signalNotifier = new QSocketNotifier(m_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &ApplicationLifecycle::readSignalPipe);
    s_quitSignalled = 0;
    // Published before sigaction() installs the handler, so the first signal already finds a pipe
    // to write to.
    s_signalWriteFd = m_signalPipe[1];

    struct sigaction action = {};
    action.sa_handler = quitSignalHandler;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kQuitSignals); ++i)
        ::sigaction(kQuitSignals[i], &action, &s_previousActions[i]);
}

void ApplicationLifecycle::restoreSignalHandlers()
{
    if (m_signalPipe[1] < 0)
        return;
    // The old actions come back before the pipe is closed; otherwise a late signal could write
    // into a descriptor number that has since been reused.
    for (size_t i = 0; i < std::size(kQuitSignals); ++i)
        ::sigaction(kQuitSignals[i], &s_previousActions[i], nullptr);
    s_signalWriteFd = -1;
    s_quitSignalled = 0;
    // The notifier must stop watching the descriptor before it is closed.
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

void ApplicationLifecycle::readSignalPipe()
{
    unsigned char buffer[16];
    // Drained completely, since the notifier would fire again for bytes left behind. SIGINT
    // followed by SIGTERM leaves two bytes but leads to one terminate(); the signal numbers are
    // not used.
    while (::read(m_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // A second signal while quitting finds the quit done and does nothing more.
    terminate();
}

} // namespace platform
