#pragma once

// One screen's overlay for choosing the edges that carry click-to-create strips: a dark
// translucent window over the whole screen with a toggle along each edge and, on the first
// screen only, a Done button. Done reports the chosen mask to the delegate.

#include "platform/screens/ScreenList.h"
#include "platform/windows/Window.h"

#include <QAbstractButton>
#include <QPointer>

#include <memory>
#include <vector>

class QVariantAnimation;
class RBEdgeClickSettingViewController;

class RBEdgeClickSettingViewControllerDelegate {
public:
    virtual ~RBEdgeClickSettingViewControllerDelegate() = default;
    virtual void edgeClickSettingViewControllerDidEnd(RBEdgeClickSettingViewController *controller) = 0;
};

class RBEdgeClickSettingViewController {
public:
    RBEdgeClickSettingViewController();
    ~RBEdgeClickSettingViewController();

    void setDelegate(RBEdgeClickSettingViewControllerDelegate *delegate) { delegate_ = delegate; }
    RBEdgeClickSettingViewControllerDelegate *delegate() const { return delegate_; }
    // Bit 1 left, 2 right, 4 bottom, 8 top.
    void setEdgeMask(int mask) { edgeMask_ = mask; }
    int edgeMask() const { return edgeMask_; }
    unsigned screenNumber() const { return screenNumber_; }

    void showInScreen(const platform::Screen &screen);
    // Collects the mask, closes the overlay and tells the delegate.
    void done();

    platform::Window *window() const { return window_; }
    QAbstractButton *topButton() const { return topButton_; }
    QAbstractButton *bottomButton() const { return bottomButton_; }
    QAbstractButton *leftButton() const { return leftButton_; }
    QAbstractButton *rightButton() const { return rightButton_; }
    QAbstractButton *doneButton() const { return doneButton_; }

private:
    void loadWindow();

    int edgeMask_ = 0;
    unsigned screenNumber_ = 0;
    RBEdgeClickSettingViewControllerDelegate *delegate_ = nullptr;
    QPointer<platform::Window> window_;
    QPointer<QAbstractButton> topButton_;
    QPointer<QAbstractButton> bottomButton_;
    QPointer<QAbstractButton> leftButton_;
    QPointer<QAbstractButton> rightButton_;
    QPointer<QAbstractButton> doneButton_;
};

// The overlays of every screen while the user chooses edges: the first Done stores every
// screen's mask under its own index, ends the other overlays and rebuilds the strips.
class RBEdgeClickSettingOverlays : public RBEdgeClickSettingViewControllerDelegate {
public:
    RBEdgeClickSettingOverlays();
    ~RBEdgeClickSettingOverlays() override;

    void showOnEveryScreen();
    bool isShown() const { return !overlays_.empty(); }
    const std::vector<std::unique_ptr<RBEdgeClickSettingViewController>> &overlays() const { return overlays_; }

    void edgeClickSettingViewControllerDidEnd(RBEdgeClickSettingViewController *controller) override;

private:
    std::vector<std::unique_ptr<RBEdgeClickSettingViewController>> overlays_;
    std::vector<std::unique_ptr<RBEdgeClickSettingViewController>> ended_;
    bool ending_ = false;
};
