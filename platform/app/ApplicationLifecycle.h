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
    // Quitting by QCoreApplication::quit() or exit(), a session end or a signal comes here too.
    void terminate();
    bool isTerminating() const { return m_terminated; }

    bool hasFinishedLaunching() const { return m_launched; }
    bool isActive() const { return m_active; }

    // The user opened the program again (a second start forwarded to us). Returns the
    // delegate's answer.
    bool handleReopen();
    static bool hasVisibleWindows();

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
    bool m_active = false;
    bool m_quitOnLastWindowClosed = true;
    QTimer m_screenTimer;
    int m_signalPipe[2] = {-1, -1};
    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace platform
