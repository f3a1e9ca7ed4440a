#pragma once

// What the navigation controller knows of a level of the browser. A level owns its view; the
// navigation controller only parents it while the level is on the stack.

#include <QRectF>

#include <optional>

class QWidget;
class VLTNavigationController;

class VLTNavigationControllerViewController {
public:
    virtual ~VLTNavigationControllerViewController() = default;

    virtual QWidget *view() = 0;

    // Not owning: set on push, cleared on pop and when the controller goes away.
    virtual VLTNavigationController *navigationController() const = 0;
    virtual void setNavigationController(VLTNavigationController *controller) = 0;

    // The level is the top again. It may give the rectangle of the item it had opened, in the
    // navigation controller's view coordinates, for the zoom to head for.
    virtual std::optional<QRectF> didAppearFromPop() = 0;

    // The level is about to be taken off the stack.
    virtual void willDisappearFromPop() {}
    // The level has just been pushed and its view added.
    virtual void didAppearByPush() {}
};
