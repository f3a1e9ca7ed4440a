/*
 * Asks the desktop's file manager over the session bus to show an item or a folder, and opens a
 * folder URL instead when that fails. Both public calls return without waiting for an answer, so
 * neither reports success or failure. The fallback runs at once when there is no bus, or later
 * from the event loop when the call ends in an error or times out.
 */
#include "platform/workspace/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace platform::FileManager {

namespace {

std::function<void(const QUrl &)> &fallbackOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

bool &skipBus()
{
    static bool skip = false;
    return skip;
}

void openFallback(const QUrl &url)
{
    if (fallbackOpener())
        fallbackOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

// Also the longest a user waits before the fallback opens when the file manager does not answer.
constexpr int kCallTimeoutMs = 3000;

// Asks the file manager without waiting; an error or no answer opens fallback instead.
void callFileManager(const QString &method, const QString &path, const QUrl &fallback)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (skipBus() || !bus.isConnected()) {
        openFallback(fallback);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                                          QStringLiteral("org.freedesktop.FileManager1"), method);
    // The interface takes a list of URIs and a startup id; the empty string means there is none.
    message << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The application object as parent cleans up a watcher still pending at exit. The lambda holds
    // its own copy of the URL, since this function has returned by the time it runs.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback](QDBusPendingCallWatcher *call) {
        if (call->isError())
            openFallback(fallback);
        // The watcher is still emitting its signal here, so it may only be deleted later.
        call->deleteLater();
    });
}

} // namespace

void showItem(const QString &path)
{
    // The fallback can only open a folder, so it gets the parent: "/home/u/a.txt" opens "/home/u",
    // with nothing selected.
    callFileManager(QStringLiteral("ShowItems"), path, QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void showFolder(const QString &path)
{
    callFileManager(QStringLiteral("ShowFolders"), path, QUrl::fromLocalFile(path));
}

void setFallbackOpenerForTesting(std::function<void(const QUrl &)> opener)
{
    fallbackOpener() = std::move(opener);
}

void setSkipBusForTesting(bool skip)
{
    skipBus() = skip;
}

} // namespace platform::FileManager
