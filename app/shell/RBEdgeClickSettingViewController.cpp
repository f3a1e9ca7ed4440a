/*
 * Puts a dark overlay with four edge toggles on the listed screens and saves what the user picks.
 * RBEdgeClickSettingOverlays makes one controller per screen, fills its mask from the user
 * defaults and stands as its delegate. A controller copies the mask into its toggles when shown
 * and reads them back in done(), then reports. The first report stores its mask and calls done()
 * on the remaining controllers, whose reports come back through the same callback while ending_ is
 * set. The strips are refreshed once, after the last mask is stored.
 */
#include "app/shell/RBEdgeClickSettingViewController.h"

#include "app/shell/RBEdgeClickManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

QString tr(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

// The overlay's own background: black at 0.85.
class OverlayBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Source mode writes the 0.85 alpha as it is; blending would darken the overlay further on
        // a repaint over old pixels.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.85f));
    }
};

QPushButton *makeToggle(const char *key, QWidget *parent)
{
    auto *button = new QPushButton(tr(key), parent);
    button->setCheckable(true);
    button->setMinimumWidth(120);
    return button;
}

} // namespace

RBEdgeClickSettingViewController::RBEdgeClickSettingViewController() = default;

RBEdgeClickSettingViewController::~RBEdgeClickSettingViewController()
{
    // Null once done() has handed the window to deleteLater(), so the window is not deleted twice.
    delete window_.data();
}

void RBEdgeClickSettingViewController::loadWindow()
{
    auto *window = new platform::Window;
    window->setWindowTitle(QStringLiteral("Skerrit Edge Settings"));
    auto *background = new OverlayBackground(window);
    auto *grid = new QGridLayout(window);
    grid->setContentsMargins(24, 24, 24, 24);
    // Spans all nine cells. It is created before the toggles, so as an earlier sibling it stays
    // beneath them.
    grid->addWidget(background, 0, 0, 3, 3);

    topButton_ = makeToggle("Top", window);
    bottomButton_ = makeToggle("Bottom", window);
    leftButton_ = makeToggle("Left", window);
    rightButton_ = makeToggle("Right", window);
    grid->addWidget(topButton_, 0, 1, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(bottomButton_, 2, 1, Qt::AlignHCenter | Qt::AlignBottom);
    grid->addWidget(leftButton_, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(rightButton_, 1, 2, Qt::AlignRight | Qt::AlignVCenter);

    auto *centre = new QWidget(window);
    auto *column = new QVBoxLayout(centre);
    auto *description = new QLabel(tr("Choose edges you want to enable for Click to Create"), centre);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: white; font-size: 18pt;"));
    column->addWidget(description);
    auto *doneButton = new QPushButton(tr("Done Editing Edge"), centre);
    doneButton_ = doneButton;
    column->addWidget(doneButton, 0, Qt::AlignHCenter);
    grid->addWidget(centre, 1, 1, Qt::AlignCenter);
    // The middle row and column take the spare space, which pushes the toggles out to the edges.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    // The window is the connection's context, so the captured this is not used after the window is
    // destroyed.
    QObject::connect(doneButton, &QPushButton::clicked, window, [this] { done(); });
    window_ = window;
}

void RBEdgeClickSettingViewController::showInScreen(const platform::Screen &screen)
{
    // A negative index counts as screen 0, which also decides the Done button and the key the mask
    // is stored under.
    screenNumber_ = unsigned(std::max(0, platform::ScreenList::indexOf(screen)));
    loadWindow();
    if (!window_) {
        qWarning("*** Error ***");
        return;
    }
    // Only the first screen's overlay offers Done; elsewhere it is not there at all (a
    // transparent button could still be clicked or reached by the keyboard).
    doneButton_->setVisible(screenNumber_ == 0);

    window_->setFrame(screen.frame, true);
    window_->setCollectionBehavior(platform::WindowCanJoinAllSpaces);
    window_->setLevel(platform::MainMenuWindowLevel + 5);
    // Clear before it is ordered front, so that the fade below starts from nothing.
    window_->setAlphaValue(0);

    // The bits match those done() adds up: a mask of 9 is 8 + 1 and checks Top and Left.
    topButton_->setChecked(edgeMask_ & 8);
    bottomButton_->setChecked(edgeMask_ & 4);
    leftButton_->setChecked(edgeMask_ & 1);
    rightButton_->setChecked(edgeMask_ & 2);

    window_->orderFront();
    window_->activateWindow();
    // The animation is a child of the window and the window is the context of its connection, so
    // closing the overlay in mid-fade ends both.
    auto *fade = new QVariantAnimation(window_);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(250);
    platform::Window *target = window_;
    QObject::connect(fade, &QVariantAnimation::valueChanged, target,
                     [target](const QVariant &value) { target->setAlphaValue(value.toDouble()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RBEdgeClickSettingViewController::done()
{
    // With no window the mask stays as it was set, but the delegate is still told.
    if (window_) {
        int mask = 0;
        if (leftButton_ && leftButton_->isChecked())
            mask += 1;
        if (rightButton_ && rightButton_->isChecked())
            mask += 2;
        if (bottomButton_ && bottomButton_->isChecked())
            mask += 4;
        if (topButton_ && topButton_->isChecked())
            mask += 8;
        edgeMask_ = mask;
        // Done may be this window's own button being clicked: the window goes on the next turn.
        platform::Window *window = window_;
        // Cleared first, so that neither the destructor nor a second done() touches a window
        // already due for deletion.
        window_ = nullptr;
        window->orderOut();
        window->deleteLater();
    }
    // Comes last because the delegate reads the new edgeMask() and takes the controller out of its
    // list.
    if (delegate_)
        delegate_->edgeClickSettingViewControllerDidEnd(this);
}

RBEdgeClickSettingOverlays::RBEdgeClickSettingOverlays() = default;

RBEdgeClickSettingOverlays::~RBEdgeClickSettingOverlays() = default;

void RBEdgeClickSettingOverlays::showOnEveryScreen()
{
    if (isShown())
        return;
    const QList<platform::Screen> screens = platform::ScreenList::screens();
    for (int i = 0; i < screens.size(); ++i) {
        auto overlay = std::make_unique<RBEdgeClickSettingViewController>();
        overlay->setDelegate(this);
        // The mask has to be set before showInScreen(), which copies it into the toggles.
        overlay->setEdgeMask(int(platform::UserDefaults::standard().integerForKey(RBEdgeClickManager::maskKey(i))));
        overlay->showInScreen(screens.at(i));
        overlays_.push_back(std::move(overlay));
    }
}

void RBEdgeClickSettingOverlays::edgeClickSettingViewControllerDidEnd(RBEdgeClickSettingViewController *controller)
{
    const auto it = std::find_if(overlays_.begin(), overlays_.end(), [controller](const auto &o) { return o.get() == controller; });
    // A controller that has already been moved to ended_ is not found here, so a repeated done()
    // stores nothing.
    if (it == overlays_.end())
        return;
    platform::UserDefaults::standard().setInteger(RBEdgeClickManager::maskKey(int(controller->screenNumber())), controller->edgeMask());
    // Kept until this object goes: done() may be running inside the controller's own button.
    ended_.push_back(std::move(*it));
    overlays_.erase(it);
    // A nested call, made by the loop below through done(), stops here; only the outermost one
    // loops and refreshes the strips.
    if (ending_)
        return;
    // Each remaining overlay reports here in turn and finishes once.
    ending_ = true;
    while (!overlays_.empty()) {
        RBEdgeClickSettingViewController *next = overlays_.front().get();
        next->done();
        // The callback has normally moved next to ended_ by now. If it is still in front, it is
        // dropped here so that the loop always moves on.
        if (!overlays_.empty() && overlays_.front().get() == next)
            overlays_.erase(overlays_.begin());
    }
    ending_ = false;
    RBEdgeClickManager::sharedManager().screenUpdated();
}
