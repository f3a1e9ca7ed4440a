/*
 * Hides the process's visible top-level windows and later shows the ones it hid. hide() records
 * them in one shared Hidden object and unhide() works from that record, so a window that was
 * hidden beforehand stays hidden. The guarded pointers turn null when a window is destroyed in
 * between, and unhide() skips those.
 */
#include "platform/app/ApplicationHiding.h"

#include "platform/windows/Window.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace platform::ApplicationHiding {

namespace {

struct Hidden {
    bool active = false;
    QList<QPointer<QWidget>> widgets;
    QList<QPointer<QWindow>> windows;   // windows without a widget
};

Hidden &hidden()
{
    static Hidden h;
    return h;
}

bool isTransient(Qt::WindowType type)
{
    return type == Qt::Popup || type == Qt::ToolTip;
}

} // namespace

void hide()
{
    Hidden &h = hidden();
    if (h.active)
        return;
    h.active = true;
    Window::realizeLightWindows();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !isTransient(widget->windowType())) {
            h.widgets.append(widget);
            widget->hide();
        }
    }
    // Widgets go first and their QWidgetWindow is excluded here, so unhide() brings a widget back
    // through QWidget::show() and not through its window.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !isTransient(window->type()) && !window->inherits("QWidgetWindow")) {
            h.windows.append(window);
            window->hide();
        }
    }
}

void unhide()
{
    Hidden &h = hidden();
    if (!h.active)
        return;
    h.active = false;
    for (const QPointer<QWidget> &widget : std::as_const(h.widgets)) {
        if (widget && widget->isHidden())
            widget->show();
    }
    for (const QPointer<QWindow> &window : std::as_const(h.windows)) {
        if (window && !window->isVisible())
            window->show();
    }
    h.widgets.clear();
    h.windows.clear();
}

bool isHidden()
{
    return hidden().active;
}

} // namespace platform::ApplicationHiding
