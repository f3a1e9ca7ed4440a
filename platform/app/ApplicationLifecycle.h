#pragma once

// The life of the application object: launch, activation, screen changes, reopen and the
// one orderly quit. Attached to the running QGuiApplication; Application owns one, tests
// attach one to their own QApplication.

#include "platform/notifications/NotificationCenter.h"

#include <QObject>
#include <QTimer>

#include <vector>

class QGuiApplication;
class QScreen;
class QSocketNotifier;

namespace platform {

class ApplicationDelegate;

class ApplicationLifecycle : public QObject {
    Q_OBJECT
public:
    // One at a time. Installs the SIGTERM, SIGINT and SIGHUP handlers until destroyed.
    explicit ApplicationLifecycle(QGuiApplication *app);
    ~ApplicationLifecycle() override;

    static ApplicationLifecycle *current();

    // The delegate is not owned; one that dies first must be unset. Its methods are called from observers of the matching
    // notifications in the default center, registered with the delegate as owner, so
    // removeObserver(delegate) stops them as it stops the delegate's other observers.
    void setDelegate(ApplicationDelegate *delegate);
    ApplicationDelegate *delegate() const { return m_delegate; }

    // The orderly quit: the will-terminate notification once, then the event loop ends.
    // Quitting by QCoreApplication::exit(), a session end or a signal comes here too, without
    // asking anyone.
    void terminate();
    bool isTerminating() const { return m_terminated; }
    // Whether a quit is under way or a quit signal has arrived that the event loop has not
    // handled yet: work that runs before the loop (opening every note) checks it to stop early.
    static bool terminationRequested();

    // A quit someone asked for, QCoreApplication::quit() among them: the delegate may keep the
    // application running (applicationShouldTerminate); otherwise terminate(). A request while
    // the delegate is still answering one is dropped. Returns whether the application quits.
    bool requestTermination();

    bool hasFinishedLaunching() const { return m_launched; }
    bool isActive() const { return m_active; }

    // The user opened the program again (a second start forwarded to us). Returns the
    // delegate's answer.
    bool handleReopen();
    static bool hasVisibleWindows();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishLaunching();
    bool runTermination();
    void applicationStateChanged(Qt::ApplicationState state);
    void watchScreen(QScreen *screen);
    void screenParametersChanged();
    void postScreenParameters();
    void post(const QString &name);
    void installSignalHandlers();
    void restoreSignalHandlers();
    void readSignalPipe();

    QGuiApplication *m_app;
    ApplicationDelegate *m_delegate = nullptr;
    std::vector<ObserverToken> m_delegateTokens;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_askingToTerminate = false;
    bool m_active = false;
    bool m_quitOnLastWindowClosed = true;
    QTimer m_screenTimer;
    int m_signalPipe[2] = {-1, -1};
    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace platform
