#include "app/shell/AppFactories.h"
#include "app/shell/RBAppDelegate.h"
#include "app/shell/RBApplication.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/windows/NoteWindowAdapters.h"
#include "platform/app/SingleInstance.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QDebug>
#include <QTimer>

int main(int argc, char **argv)
{
    // Tabs must place themselves on screen edges and shortcuts must be global, which Wayland
    // does not allow a client: run through XWayland there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && (qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "xcb");

    RBApplication app(argc, argv);

    // "--action NAME" (the desktop entry's actions) runs one of the menu's commands, in the
    // running instance when there is one.
    QString action;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--action")); at >= 0) {
        action = arguments.value(at + 1);
        if (!RBAppDelegate::desktopActions().contains(action)) {
            qCritical().noquote() << "Skerrit: unknown action" << action << "- known are:" << RBAppDelegate::desktopActions().join(QStringLiteral(", "));
            return 2;
        }
    }

    // Two processes would open and write the same notes: a later start hands over and exits.
    const std::unique_ptr<platform::SingleInstance> instance =
        platform::SingleInstance::acquire(platform::Bundle::main().bundleIdentifier(), QString(), action);
    switch (instance->status()) {
    case platform::SingleInstance::Status::Primary:
        break;
    case platform::SingleInstance::Status::AlreadyRunning:
        if (action.isEmpty())
            qInfo("Skerrit is already running; asked it to reopen");
        else
            qInfo().noquote() << "Skerrit is already running; handed it" << action;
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
    instance->setAcceptedActions(RBAppDelegate::desktopActions());
    QObject::connect(instance.get(), &platform::SingleInstance::actionRequested, &app,
                     [&delegate](const QString &requested) { delegate.performDesktopAction(requested); });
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

    // After launching has finished (queued before this).
    if (!action.isEmpty())
        QTimer::singleShot(0, &app, [&delegate, action] { delegate.performDesktopAction(action); });

    const int status = app.exec();
    platform::UserDefaults::standard().synchronize();
    NoteWindowFactory::setCurrent(nullptr);
    qInfo("Skerrit quit");
    return status;
}
