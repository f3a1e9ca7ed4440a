#pragma once

// The application's item in the desktop's status area (a tray icon). It carries no menu of
// its own: a tray host that exports menus over D-Bus cannot show widgets in them, so the
// owner pops up its own QMenu when the item is activated. Where no tray host runs, the item
// does nothing and says so (isAvailable() is false); the menu is then reached by other ways.

#include <QIcon>
#include <QObject>
#include <QPoint>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace platform {

class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject *parent = nullptr);
    ~StatusItem() override;

    // Whether a tray host shows the item.
    bool isAvailable() const { return tray_ != nullptr; }
    static bool trayHostAvailable();

    void setIcon(const QIcon &icon);
    void setToolTip(const QString &text);

    // Pops menu up at the item (under a tray host that tells where the icon is), else at the
    // pointer. Returns at once; the menu stays open until the user closes it.
    static void popUpMenu(QMenu *menu, const QPoint &near);
    // Where the item's menu goes: below or above the icon, or the pointer.
    QPoint menuPosition() const;

Q_SIGNALS:
    // A click (any button) on the item.
    void activated();

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace platform
