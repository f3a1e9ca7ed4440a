#include "app/shell/RBMenuModel.h"

#include <QMenu>
#include <QWidgetAction>

const RBMenuItem *RBMenuItem::find(const std::vector<RBMenuItem> &items, const QString &title)
{
    for (const RBMenuItem &item : items) {
        if (item.title == title)
            return &item;
    }
    return nullptr;
}

void renderMenu(const RBMenu &items, QMenu *menu, const RBMenuActionHandler &handler, const RBMenuActionCheck &canHandle)
{
    for (const RBMenuItem &item : items) {
        if (item.hidden)
            continue;
        switch (item.kind) {
        case RBMenuItem::Kind::Separator:
            menu->addSeparator();
            continue;
        case RBMenuItem::Kind::Widget: {
            auto *action = new QWidgetAction(menu);
            action->setText(item.title);
            if (item.makeWidget)
                action->setDefaultWidget(item.makeWidget(menu));
            menu->addAction(action);
            continue;
        }
        case RBMenuItem::Kind::Header:
        case RBMenuItem::Kind::Action:
            break;
        }
        QString text = item.title;
        // Only the text: a real shortcut here would bind the key a second time.
        if (!item.keyEquivalent.isEmpty())
            text += QLatin1Char('\t') + item.keyEquivalent;
        QAction *action = menu->addAction(item.image, text);
        const bool runnable = item.kind == RBMenuItem::Kind::Action
                              && (item.action == QLatin1String("performBlock") || !item.submenu.empty() || item.fillSubmenu
                                  || !canHandle || canHandle(item.action));
        action->setEnabled(item.enabled && runnable);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item.submenu.empty() || item.fillSubmenu) {
            auto *submenu = new QMenu(item.submenuTitle.isEmpty() ? item.title : item.submenuTitle, menu);
            if (!item.submenu.empty())
                renderMenu(item.submenu, submenu, handler, canHandle);
            if (item.fillSubmenu) {
                std::function<void(QMenu *)> fill = item.fillSubmenu;
                QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu, fill] {
                    submenu->clear();
                    fill(submenu);
                });
            }
            action->setMenu(submenu);
            continue;
        }
        if (item.kind != RBMenuItem::Kind::Action)
            continue;
        if (item.action == QLatin1String("performBlock")) {
            if (std::function<void()> block = item.block)
                QObject::connect(action, &QAction::triggered, menu, [block] { block(); });
        } else if (handler && !item.action.isEmpty()) {
            const QString id = item.action;
            QObject::connect(action, &QAction::triggered, menu, [handler, id] { handler(id); });
        }
    }
}
