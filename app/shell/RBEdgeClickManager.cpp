/*
 * Turns the stored edge masks into thin windows and passes what happens on them to a delegate.
 * screenUpdated is the centre: it runs at construction, on a screen change and when the text-notes
 * switch flips, and replaces all windows and views. A timer then offers the pointer position to
 * each view, and the views' clicks and drops come back through edgeClicked. Until a delegate is
 * set, those calls are dropped.
 */
#include "app/shell/RBEdgeClickManager.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/RimletsExtension.h"
#include "app/shell/RBEdgeClickView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

namespace {

// Passes the strips' calls on to the shared document controller.
class DocumentControllerDelegate : public RBEdgeClickManagerDelegate {
public:
    explicit DocumentControllerDelegate(RBEdgeDocumentController *controller) : controller_(controller) {}
    void edgeClickedOn(long anchor, const RBEdgeDocumentController::EdgeContents &contents, const Theme *theme) override
    {
        controller_->edgeClickedOn(anchor, contents, theme);
    }
    void unhideDocuments() override { controller_->unhideDocuments(); }

private:
    RBEdgeDocumentController *controller_;
};

} // namespace

RBEdgeClickManager &RBEdgeClickManager::sharedManager()
{
    // Made on first use and never deleted, so its windows and timer are not torn down among the
    // static objects at exit.
    static RBEdgeClickManager *manager = new RBEdgeClickManager;
    return *manager;
}

void RBEdgeClickManager::registerDocumentControllerAsDelegate()
{
    RBEdgeDocumentController::setEdgeClickRegistrar([](RBEdgeDocumentController *controller) {
        // The manager stores only a bare pointer, so the adapter is kept alive here. A second
        // registration frees the old adapter, and the new pointer must then be handed over at
        // once.
        static std::unique_ptr<DocumentControllerDelegate> delegate;
        delegate = std::make_unique<DocumentControllerDelegate>(controller);
        sharedManager().setDelegate(delegate.get());
    });
}

RBEdgeClickManager::RBEdgeClickManager()
{
    pointerTimer_.setInterval(PointerPollInterval);
    connect(&pointerTimer_, &QTimer::timeout, this, &RBEdgeClickManager::trackPointer);
    // Registered with this object as owner, which lets the destructor remove it; the callback
    // would otherwise run on a destroyed manager.
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationDidChangeScreenParametersNotification, nullptr,
        [this](const platform::Notification &) { screenUpdated(); }, this);
    screenUpdated();
}

RBEdgeClickManager::~RBEdgeClickManager()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QString RBEdgeClickManager::maskKey(int screenIndex)
{
    return QStringLiteral("RBEdgeClickWindow-%1").arg(screenIndex);
}

// Works from its arguments alone. Bits outside the four edges are ignored and a mask of 0 gives no
// strip. For a frame of 1440 by 900 at the origin, mask 5 gives a bottom strip at (5, 0) of 1430
// by 2, then a left one at (0, 5) of 2 by 890. The inset of 5 at both ends keeps strips from
// overlapping in the corners.
QList<RBEdgeClickManager::Strip> RBEdgeClickManager::stripsForScreens(const QList<platform::Screen> &screens,
                                                                     const std::function<qint64(int)> &maskOfScreen)
{
    QList<Strip> strips;
    for (int i = 0; i < screens.size(); ++i) {
        const qint64 mask = maskOfScreen(i);
        const QRectF f = screens.at(i).frame;
        const double x = f.x(), y = f.y(), w = f.width(), h = f.height();
        if (mask & 4)
            strips.append({i, AnchorBottom, QRectF(x + 5, y, w - 10, 2)});
        // With y upwards and a height of 900 this strip runs from 899 to 901, so half of it lies
        // beyond the top edge.
        if (mask & 8)
            strips.append({i, AnchorTop, QRectF(x + 5, y + h - 1, w - 10, 2)});
        if (mask & 1)
            strips.append({i, AnchorLeft, QRectF(x, y + 5, 2, h - 10)});
        if (mask & 2)
            strips.append({i, AnchorRight, QRectF(x + w - 2, y + 5, 2, h - 10)});
    }
    return strips;
}

void RBEdgeClickManager::screenUpdated()
{
    // The views are bare pointers belonging to the windows about to go, so their list is emptied
    // first. Pointers obtained from strips() earlier are not valid after this.
    views_.clear();
    windows_.clear();
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const bool dropOnly = !notesFeatureEnabled;
    // Masks are looked up by a screen's position in the list, so a screen that changes position
    // takes on the mask stored for its new index.
    const QList<Strip> strips =
        stripsForScreens(platform::ScreenList::screens(), [&defaults](int i) { return defaults.integerForKey(maskKey(i)); });
    for (const Strip &strip : strips)
        makeWindowWithRect(strip.rect, strip.anchor, dropOnly);
    // Polling runs only while there is a strip to serve.
    if (views_.isEmpty())
        pointerTimer_.stop();
    else
        pointerTimer_.start();
}

// The manager keeps the window, and the returned view lasts only until the next screenUpdated. The
// window refuses keyboard focus, sits above the main menu's level and joins all spaces.
RBEdgeClickView *RBEdgeClickManager::makeWindowWithRect(const QRectF &rect, long anchor, bool dropOnly)
{
    auto window = std::make_unique<platform::Window>(platform::Window::defaultFlags() | Qt::WindowDoesNotAcceptFocus);
    window->setWindowTitle(QStringLiteral("Skerrit Edge Strip"));
    window->setFrame(rect);
    window->setLevel(platform::MainMenuWindowLevel + 3);
    window->setCollectionBehavior(platform::WindowCanJoinAllSpaces | platform::WindowStationary);
    auto *view = new RBEdgeClickView(this, window.get(), anchor, dropOnly);
    view->setGeometry(0, 0, window->width(), window->height());
    views_.append(view);
    // The move below empties the unique pointer, so the address is kept for ordering the window
    // front.
    platform::Window *raw = window.get();
    windows_.push_back(std::move(window));
    // Without a compositing manager the view maps its window only while it is needed.
    if (platform::Window::hasCompositor())
        raw->orderFront();
    return view;
}

void RBEdgeClickManager::edgeClicked(long anchor, const RBEdgeDocumentController::EdgeContents &contents, const Theme *theme)
{
    if (delegate_)
        delegate_->edgeClickedOn(anchor, contents, theme);
}

void RBEdgeClickManager::unhideDocuments()
{
    if (delegate_)
        delegate_->unhideDocuments();
}

QList<RBEdgeClickView *> RBEdgeClickManager::strips() const
{
    return views_;
}

void RBEdgeClickManager::trackPointer()
{
    // Read once, so all views in this round judge the same position.
    const QPointF location = platform::ScreenList::mouseLocation();
    // A view may rebuild the strips through a note it makes; walk a copy.
    const QList<RBEdgeClickView *> views = views_;
    for (RBEdgeClickView *view : views) {
        // The copy may name views destroyed earlier in this loop. The test compares addresses
        // only, so such a view is skipped without being touched.
        if (views_.contains(view))
            view->trackPointer(location);
    }
}
