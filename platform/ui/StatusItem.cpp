#include "platform/ui/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace platform {

StatusItem::StatusItem(QObject *parent) : QObject(parent)
{
    if (!trayHostAvailable())
        return;
    tray_ = std::make_unique<QSystemTrayIcon>();
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::MiddleClick)
            Q_EMIT activated();
    });
    tray_->show();
}

StatusItem::~StatusItem() = default;

bool StatusItem::trayHostAvailable()
{
    // The offscreen platform has no tray; asking Qt there only warns.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setIcon(const QIcon &icon)
{
    if (tray_)
        tray_->setIcon(icon);
}

void StatusItem::setToolTip(const QString &text)
{
    if (tray_)
        tray_->setToolTip(text);
}

QPoint StatusItem::menuPosition() const
{
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    if (!icon.isValid())
        return QCursor::pos();
    // Below an icon in a top panel, above one in a bottom panel.
    const QScreen *screen = QGuiApplication::screenAt(icon.center());
    const QRect area = screen ? screen->geometry() : QRect();
    if (area.isValid() && icon.center().y() > area.center().y())
        return icon.topLeft();
    return icon.bottomLeft();
}

void StatusItem::popUpMenu(QMenu *menu, const QPoint &near)
{
    if (!menu)
        return;
    QPoint at = near;
    // A menu that would leave the screen below the point opens above it.
    if (const QScreen *screen = QGuiApplication::screenAt(near)) {
        const QSize size = menu->sizeHint();
        if (at.y() + size.height() > screen->availableGeometry().bottom())
            at.ry() -= size.height();
    }
    menu->popup(at);
}

} // namespace platform
