#pragma once

// A menu as plain data: the status menu and the Dock menu are built as these items, so their
// contents can be checked without a display, and rendered to a QMenu when one opens.

#include <QIcon>
#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

struct RBMenuItem {
    enum class Kind { Action, Separator, Header, Widget };

    Kind kind = Kind::Action;
    QString title;
    bool enabled = true;
    bool hidden = false;
    bool checked = false;
    QString action;          // what the item runs: an action id, or "performBlock" with block
    std::function<void()> block;
    QString keyEquivalent;   // shown only; the shortcut itself lives elsewhere
    QIcon image;
    std::vector<RBMenuItem> submenu;
    QString submenuTitle;
    // A submenu made only when it is about to open (the Documents list, a note's own menu).
    std::function<void(QMenu *)> fillSubmenu;
    // Kind::Widget: makes the item's widget, parented to the menu.
    std::function<QWidget *(QMenu *)> makeWidget;

    static RBMenuItem ofKind(Kind kind, const QString &title = {})
    {
        RBMenuItem item;
        item.kind = kind;
        item.title = title;
        return item;
    }
    static RBMenuItem separator() { return ofKind(Kind::Separator); }
    static RBMenuItem header(const QString &title)
    {
        RBMenuItem item = ofKind(Kind::Header, title);
        item.enabled = false;
        return item;
    }
    static RBMenuItem make(const QString &title, const QString &action, bool enabled = true)
    {
        RBMenuItem item = ofKind(Kind::Action, title);
        item.action = action;
        item.enabled = enabled;
        return item;
    }

    // Finds the first item of that title (in order, submenus not searched).
    static const RBMenuItem *find(const std::vector<RBMenuItem> &items, const QString &title);
};

using RBMenu = std::vector<RBMenuItem>;

// Runs an item's action id; returns false for an id it does not know.
using RBMenuActionHandler = std::function<bool(const QString &action)>;
// Whether an action id has something to run it; items without are shown disabled.
using RBMenuActionCheck = std::function<bool(const QString &action)>;

// Appends the items to menu. An item's action goes to handler when chosen; "performBlock"
// runs its block. Submenus are made as children of menu.
void renderMenu(const RBMenu &items, QMenu *menu, const RBMenuActionHandler &handler,
                const RBMenuActionCheck &canHandle = {});
