/*
 * Ties an ApplicationLifecycle to the QApplication; instance() gives null when the running
 * application is of another type.
 */
#include "platform/app/Application.h"

namespace platform {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv), m_lifecycle(std::make_unique<ApplicationLifecycle>(this))
{
}

Application::~Application() = default;

Application *Application::instance()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

} // namespace platform
