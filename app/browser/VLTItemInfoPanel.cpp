/*
 * Asks the desktop's file manager over D-Bus to show a file's properties and falls back to a
 * window built here. show() does not wait for the reply, so the fallback may appear later, from
 * the handler of the finished call. The test override and the last window live in function-local
 * statics shared by all calls.
 */
#include "app/browser/VLTItemInfoPanel.h"

#include "platform/bundle/Bundle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>

namespace VLTItemInfoPanel {

namespace {

std::function<bool(const QString &)> &showPropertiesOverride()
{
    static std::function<bool(const QString &)> function;
    return function;
}

// Becomes null by itself once the window is deleted, which closing it brings about, so callers do
// not get a dangling pointer.
QPointer<QWidget> &infoWindow()
{
    static QPointer<QWidget> window;
    return window;
}

constexpr int CallTimeoutMs = 3000;

void showOwnWindow(const QString &path, QPointer<QWidget> near)
{
    // The previous window goes first, so repeated calls do not pile up windows.
    if (infoWindow())
        infoWindow()->deleteLater();
    QWidget *window = makeInfoWindow(path);
    infoWindow() = window;
    if (near)
        window->move(near->mapToGlobal(near->rect().center()) - window->rect().center());
    window->show();
}

QLabel *valueLabel(const QString &text)
{
    auto *label = new QLabel(text);
    // A file name may look like markup; plain text shows it character for character.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

void setShowPropertiesForTesting(std::function<bool(const QString &path)> showProperties)
{
    showPropertiesOverride() = std::move(showProperties);
}

QWidget *lastInfoWindow()
{
    return infoWindow();
}

QWidget *makeInfoWindow(const QString &path)
{
    const QFileInfo info(path);
    auto *window = new QWidget(nullptr, Qt::Dialog);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(info.fileName());
    auto *layout = new QFormLayout(window);
    const QLocale locale;
    layout->addRow(platform::localized(QStringLiteral("Name:")), valueLabel(info.fileName()));
    layout->addRow(platform::localized(QStringLiteral("Kind:")),
                   valueLabel(QMimeDatabase().mimeTypeForFile(info).comment()));
    // A folder gets no size row, since QFileInfo::size() does not add up its contents.
    if (!info.isDir())
        layout->addRow(platform::localized(QStringLiteral("Size:")), valueLabel(locale.formattedDataSize(info.size())));
    layout->addRow(platform::localized(QStringLiteral("Where:")),
                   valueLabel(QDir::toNativeSeparators(info.absolutePath())));
    layout->addRow(platform::localized(QStringLiteral("Created:")),
                   valueLabel(locale.toString(info.birthTime(), QLocale::LongFormat)));
    layout->addRow(platform::localized(QStringLiteral("Modified:")),
                   valueLabel(locale.toString(info.lastModified(), QLocale::LongFormat)));
    return window;
}

void show(const QString &path, QWidget *near)
{
    QPointer<QWidget> anchor = near;
    // A set override decides alone: true ends the call, false opens the window built here, and the
    // bus is not touched.
    if (showPropertiesOverride()) {
        if (!showPropertiesOverride()(path))
            showOwnWindow(path, anchor);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showOwnWindow(path, anchor);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    message << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The application owns the watcher, so the reply is still handled when near has gone; the
    // anchor is then null and the window is not moved.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, CallTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path, anchor](QDBusPendingCallWatcher *call) {
        // Running out of the 3000 ms counts as an error too, so a file manager that stays silent
        // also leads to the window.
        if (call->isError())
            showOwnWindow(path, anchor);
        call->deleteLater();
    });
}

} // namespace VLTItemInfoPanel
