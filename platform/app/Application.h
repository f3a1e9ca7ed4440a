#pragma once

// The application object: the Qt application plus the delegate, the notifications the rest
// of the program observes (launch, activation, screens, quit) and the one orderly quit.

#include "platform/app/ApplicationDelegate.h"
#include "platform/app/ApplicationLifecycle.h"

#include <QApplication>

#include <memory>

namespace platform {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    ~Application() override;

    // The running application, or nullptr when the Qt application is not one of ours.
    // Everything below is for the main thread.
    static Application *instance();

    void setDelegate(ApplicationDelegate *delegate) { m_lifecycle->setDelegate(delegate); }
    ApplicationDelegate *delegate() const { return m_lifecycle->delegate(); }

    // Posts the will-terminate notification (observers save their notes), then ends the
    // event loop. Runs once, however the quit was asked for.
    void terminate() { m_lifecycle->terminate(); }
    // A quit the delegate may refuse, as the Quit command asks for it.
    bool requestTermination() { return m_lifecycle->requestTermination(); }
    bool isActive() const { return m_lifecycle->isActive(); }

    ApplicationLifecycle &lifecycle() { return *m_lifecycle; }

private:
    std::unique_ptr<ApplicationLifecycle> m_lifecycle;
};

} // namespace platform
