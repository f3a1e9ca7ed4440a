#include "app/shell/AppFactories.h"
#include "app/shell/RBAppDelegate.h"
#include "app/shell/RBApplication.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/windows/NoteWindowAdapters.h"
#include "platform/app/SingleInstance.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QDebug>

int main(int argc, char **argv)
{
    // Tabs must place themselves on screen edges and shortcuts must be global, which Wayland
    // does not allow a client: run through XWayland there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && (qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "xcb");

    RBApplication app(argc, argv);

    // Two processes would open and write the same notes: a later start hands over and exits.
    const std::unique_ptr<platform::SingleInstance> instance =
        platform::SingleInstance::acquire(platform::Bundle::main().bundleIdentifier());
    switch (instance->status()) {
    case platform::SingleInstance::Status::Primary:
        break;
    case platform::SingleInstance::Status::AlreadyRunning:
        qInfo("Skerrit is already running; asked it to reopen");
        return 0;
    case platform::SingleInstance::Status::Failed:
        qCritical().noquote() << "Skerrit cannot make sure it runs only once:" << instance->error().description;
        return 1;
    }

    qInfo("Skerrit starting (pid %lld)", static_cast<long long>(QCoreApplication::applicationPid()));
    registerAppFactories();
    ScreenNoteWindowFactory windows;
    NoteWindowFactory::setCurrent(&windows);
    RBAppDelegate delegate;
    app.setDelegate(&delegate);
    delegate.awakeFromNib();

    // Another process owns these notes (one started with another environment): nothing was
    // opened here, and nothing is.
    const RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    if (const QString held = controller ? controller->folderHeldElsewhere() : QString(); !held.isEmpty()) {
        NoteWindowFactory::setCurrent(nullptr);
        if (instance->forwardReopenElsewhere()) {
            qInfo().noquote() << QStringLiteral("Skerrit is already running on \"%1\"; asked it to reopen").arg(held);
            return 0;
        }
        qCritical().noquote() << QStringLiteral("Skerrit: the folder \"%1\" is in use by another Skerrit process; not starting a second one.").arg(held);
        return 1;
    }

    const int status = app.exec();
    platform::UserDefaults::standard().synchronize();
    NoteWindowFactory::setCurrent(nullptr);
    qInfo("Skerrit quit");
    return status;
}
