/*
 * Runs a window whose toolbar picks one of five panes and whose height follows the pane shown.
 * Picking an item checks its action and then switches the stack; the stack's currentChanged signal
 * looks up the checked action and sizes the window to that pane's recorded height plus the
 * toolbar's share. The action must therefore be checked before the index changes, which selectPane
 * sees to. The pane number indexes the info table, the stack, the items, the heights and the slots
 * alike, so all of them must keep one order. A visible window is resized by an animation, a hidden
 * one at once.
 */
#include "app/preferences/PreferenceWindowController.h"

#include "app/preferences/PreferenceGeneralViewController.h"
#include "app/preferences/PreferenceInfoViewController.h"
#include "app/preferences/PreferenceKeyBindingViewController.h"
#include "app/preferences/PreferenceNotesViewController.h"
#include "app/preferences/PreferenceVLTViewController.h"
#include "app/settings/AppGlobals.h"
#include "platform/animation/Animation.h"
#include "platform/bundle/Bundle.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/TitledWindow.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

QString tr(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

constexpr double WindowWidth = 560;
// The toolbar and the window's margins above and below the pane.
constexpr double ChromeHeight = 90;
constexpr double ResizeDuration = 0.2;

// The identifier is a reference to the toolbar constant, not a copy, so the constant must outlive
// the table. The placeholder height counts only for panes built by makePlainPane.
struct PaneInfo {
    const QString &identifier;
    const char *label;
    double placeholderHeight;
};

const PaneInfo &paneInfo(int pane)
{
    static const PaneInfo panes[PreferenceWindowController::PaneCount] = {
        {PreferenceToolbarItem::General, "General", 320},
        {PreferenceToolbarItem::Notes, "Notes", 360},
        {PreferenceToolbarItem::Veltrin, "Veltrin", 260},
        {PreferenceToolbarItem::KeyBindings, "Key Binding", 240},
        {PreferenceToolbarItem::Info, "Information", 280},
    };
    // There is no range check: pane must lie between 0 and PaneCount - 1.
    return panes[pane];
}

QIcon resourceIcon(const QString &name)
{
    return QIcon(platform::Bundle::main().pathForResource(name, QStringLiteral("svg")));
}

QIcon paneIcon(int pane)
{
    switch (pane) {
    case PreferenceWindowController::GeneralPane:
        // The desktop theme's icon is preferred and the bundled one is the fallback; the
        // Information pane does the same, while the other three always use bundled icons.
        return QIcon::fromTheme(QStringLiteral("preferences-system"), resourceIcon(QStringLiteral("PreferencesGeneral")));
    case PreferenceWindowController::NotesPane:
        return resourceIcon(QStringLiteral("PinSample1"));
    case PreferenceWindowController::VeltrinPane:
        return resourceIcon(QStringLiteral("ToolbarVLT"));
    case PreferenceWindowController::KeyBindingPane:
        return resourceIcon(QStringLiteral("KeyBinding"));
    default:
        return QIcon::fromTheme(QStringLiteral("dialog-information"), resourceIcon(QStringLiteral("PreferencesInfo")));
    }
}

// An empty pane with its title, standing in until the pane itself is built.
QWidget *makePlainPane(int pane)
{
    const PaneInfo &info = paneInfo(pane);
    auto *view = new QWidget;
    view->setObjectName(info.identifier + QStringLiteral("Pane"));
    auto *title = new QLabel(tr(info.label), view);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(title);
    layout->addStretch();
    // windowDidLoad reads the pane's height from the widget, so the placeholder height has to be
    // set here as its actual size.
    view->resize(int(WindowWidth), int(info.placeholderHeight));
    return view;
}


// Sets a frame on the window: the height is fixed to the frame's, so only the program
// resizes it.
void applyFrame(platform::Window *window, const QRectF &frame)
{
    // The fixed height has to change before the frame: a window still fixed at 410 would not
    // accept a frame 450 high.
    window->setFixedHeight(qRound(frame.height()));
    window->setFrame(frame, true);
}

} // namespace

// Moves the window's frame in a straight line between two rectangles. It keeps a bare pointer to
// the window and so must be destroyed before it.
class PreferenceWindowController::FrameAnimation final : public platform::Animation {
public:
    explicit FrameAnimation(platform::Window *window) : window_(window) { setDuration(ResizeDuration); }

    void run(const QRectF &from, const QRectF &to)
    {
        // A run in progress is stopped before its end points are replaced, so no step mixes the
        // old start with the new target.
        stopAnimation();
        from_ = from;
        to_ = to;
        startAnimation();
    }

    void finish()
    {
        // When idle there is nothing to complete, and the target may be unset or out of date, so
        // the window is left alone.
        if (!isAnimating())
            return;
        stopAnimation();
        applyFrame(window_, to_);
    }

    void setCurrentProgress(float progress) override
    {
        platform::Animation::setCurrentProgress(progress);
        const double t = progress;
        // Going from 410 to 450 high with y from 300 to 260, a progress of 0.25 gives height 420
        // and y 290. The sum stays 710, so the top edge stands still during the run.
        const auto mix = [t](double a, double b) { return a + (b - a) * t; };
        applyFrame(window_, QRectF(mix(from_.x(), to_.x()), mix(from_.y(), to_.y()), mix(from_.width(), to_.width()),
                                   mix(from_.height(), to_.height())));
    }

private:
    platform::Window *window_;
    QRectF from_;
    QRectF to_;
};

PreferenceWindowController::PreferenceWindowController(const PaneViews &panes)
{
    windowDidLoad(panes);
}

PreferenceWindowController::~PreferenceWindowController()
{
    // The animation points at the window and has to go while the window still exists.
    resize_.reset();
    // The spacer goes back to its action, which deletes it.
    toolbar_->clear();
}

namespace {

std::function<void(bool)> &notesSwitchHandler()
{
    // One handler serves all windows. As a function-local static it is created at first use, so it
    // can be set before any window exists.
    static std::function<void(bool)> handler;
    return handler;
}

} // namespace

void PreferenceWindowController::setNotesSwitchHandler(std::function<void(bool)> handler)
{
    notesSwitchHandler() = std::move(handler);
}

PreferenceWindowController::PaneViews PreferenceWindowController::makePanes()
{
    auto *notes = new PreferenceNotesViewController;
    // The handler is looked up at each switch instead of being captured, so one installed or
    // replaced after the panes were made still takes effect. While none is set, the switch is
    // ignored here.
    notes->setMainSwitchHandler([](bool on) {
        if (notesSwitchHandler())
            notesSwitchHandler()(on);
    });
    // Listed in pane number order. The panes have no parent yet; the stack adopts them when
    // windowDidLoad adds them.
    return {new PreferenceGeneralViewController, notes, new PreferenceVLTViewController,
            new PreferenceKeyBindingViewController, new PreferenceInfoViewController};
}

void PreferenceWindowController::registerWithPreferenceController()
{
    // Only the recipe is handed over here; the panes and the window are built when the maker is
    // called.
    PreferenceController::setPreferenceWindowMaker([] { return std::make_unique<PreferenceWindowController>(makePanes()); });
}

QString PreferenceWindowController::identifierOfPane(int pane)
{
    return paneInfo(pane).identifier;
}

// Builds the window, the toolbar items and the stack, then selects the General pane. A null entry
// in panes gets a plain titled pane in its place.
void PreferenceWindowController::windowDidLoad(const PaneViews &panes)
{
    window_ = std::make_unique<platform::TitledWindow>(QStringLiteral("PreferenceWindow"));
    window_->setWindowTitle(tr("Preferences"));
    window_->setFixedWidth(int(WindowWidth));

    toolbar_ = new QToolBar(window_.get());
    toolbar_->setObjectName(QStringLiteral("PreferenceToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(32, 32));

    tabView_ = new QStackedWidget(window_.get());
    auto *layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *line = new QFrame(window_.get());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(toolbar_);
    layout->addWidget(line);
    layout->addWidget(tabView_, 1);

    paneItems_ = new QActionGroup(this);
    paneItems_->setExclusive(true);
    using Action = void (PreferenceWindowController::*)();
    // Indexed by pane number, so the slots must stand in the same order as the table in paneInfo.
    const Action actions[PaneCount] = {&PreferenceWindowController::generalPane, &PreferenceWindowController::displayPane,
                                       &PreferenceWindowController::vltSizePane,
                                       &PreferenceWindowController::keyBindingPane, &PreferenceWindowController::infoPane};
    for (int pane = 0; pane < PaneCount; ++pane) {
        QWidget *view = panes[pane] ? panes[pane] : makePlainPane(pane);
        // The height is taken before the stack adopts the view, because from then on the stack's
        // layout decides the view's size.
        paneHeights_[pane] = view->height();
        tabView_->addWidget(view);

        const PaneInfo &info = paneInfo(pane);
        auto *item = new QAction(paneIcon(pane), tr(info.label), this);
        item->setObjectName(info.identifier);
        item->setIconText(tr(info.label));
        item->setCheckable(true);
        paneItems_->addAction(item);
        // triggered comes from the user's choice and not from setChecked, so selectPane can check
        // an item without calling itself again.
        connect(item, &QAction::triggered, this, actions[pane]);
        items_[pane] = item;
    }
    // An expanding empty widget takes up the free width and pushes the items after it to the far
    // end of the toolbar.
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    flexibleSpace_ = new QWidgetAction(this);
    flexibleSpace_->setObjectName(PreferenceToolbarItem::FlexibleSpace);
    flexibleSpace_->setDefaultWidget(spacer);
    // Connected after the panes are added: the first page added becomes current and makes the
    // stack signal, at a time when neither the frame nor the toolbar is ready.
    connect(tabView_, &QStackedWidget::currentChanged, this, &PreferenceWindowController::tabViewDidSelectTabViewItem);

    // The frame starts on the primary screen; opening centres it.
    const platform::Screen screen = platform::ScreenList::primary();
    // Without a usable screen an area of 560 by 600 at the origin stands in, so the arithmetic
    // below still gives a valid frame.
    const QRectF area = screen.isValid() ? screen.visibleFrame : QRectF(0, 0, WindowWidth, 600);
    applyFrame(window_.get(), QRectF(area.center().x() - WindowWidth / 2, area.center().y(), WindowWidth, ChromeHeight));

    selectedTabIndex_ = GeneralPane;
    tabView_->setCurrentIndex(GeneralPane);
    items_[GeneralPane]->setChecked(true);
    updateToolbar();
    // General is already the current page, having been added first, so no currentChanged arrives
    // and the height has to be set by hand. updateToolbar must come before this, as a checked item
    // counts only once it is in the toolbar.
    adjustWindowHeight();
}

QAction *PreferenceWindowController::toolbarItem(const QString &identifier) const
{
    if (identifier == PreferenceToolbarItem::FlexibleSpace)
        return flexibleSpace_;
    for (int pane = 0; pane < PaneCount; ++pane) {
        if (identifier == identifierOfPane(pane))
            return items_[pane];
    }
    return nullptr;
}

// Rebuilds the toolbar from nothing, so it has to be called again whenever notesFeatureEnabled
// changes. Painting is held back meanwhile to hide the half-filled toolbar.
void PreferenceWindowController::updateToolbar()
{
    platform::ScreenUpdateBatch batch;
    window_->setUpdatesEnabled(false);
    // Takes the actions off without deleting them: they belong to this controller and are put back
    // below.
    toolbar_->clear();
    QStringList identifiers = {PreferenceToolbarItem::General};
    if (notesFeatureEnabled)
        identifiers.append(PreferenceToolbarItem::Notes);
    identifiers << PreferenceToolbarItem::Veltrin << PreferenceToolbarItem::KeyBindings
                << PreferenceToolbarItem::FlexibleSpace << PreferenceToolbarItem::Info;
    for (const QString &identifier : std::as_const(identifiers)) {
        if (QAction *item = toolbarItem(identifier))
            toolbar_->addAction(item);
    }
    window_->setUpdatesEnabled(true);
    // The pane shown may have lost its item (Notes, when notes are switched off).
    if (selectedItemIdentifier().isEmpty())
        generalPane();
}

QStringList PreferenceWindowController::toolbarItemIdentifiers() const
{
    QStringList identifiers;
    for (const QAction *item : toolbar_->actions())
        identifiers.append(item->objectName());
    return identifiers;
}

QString PreferenceWindowController::selectedItemIdentifier() const
{
    QAction *selected = paneItems_->checkedAction();
    // A checked item that isn't in the toolbar counts as no selection. That is how updateToolbar
    // notices that the Notes item has gone while its pane was showing.
    if (!selected || !toolbar_->actions().contains(selected))
        return {};
    return selected->objectName();
}

void PreferenceWindowController::setSelectedTabIndex(long index)
{
    // An index out of range is ignored and the current pane stays. The toolbar's mark isn't
    // touched here; selectPane moves it.
    if (index < 0 || index >= PaneCount)
        return;
    selectedTabIndex_ = index;
    tabView_->setCurrentIndex(int(index));
}

int PreferenceWindowController::shownPaneIndex() const
{
    return tabView_->currentIndex();
}

// Picking the pane already shown has no further effect, because the stack signals only when its
// index changes.
void PreferenceWindowController::selectPane(const QString &identifier, long index)
{
    if (QAction *item = toolbarItem(identifier))
        item->setChecked(true);
    setSelectedTabIndex(index);
}

void PreferenceWindowController::generalPane()
{
    selectPane(PreferenceToolbarItem::General, GeneralPane);
}

void PreferenceWindowController::displayPane()
{
    selectPane(PreferenceToolbarItem::Notes, NotesPane);
}

void PreferenceWindowController::vltSizePane()
{
    selectPane(PreferenceToolbarItem::Veltrin, VeltrinPane);
}

void PreferenceWindowController::keyBindingPane()
{
    // The Key Binding pane shows its accessibility notice and the shortcuts that failed.
    QWidget *pane = tabView_->widget(KeyBindingPane);
    // The stack knows its pages just as QWidget, so updateView is looked up by name at run time. A
    // plain pane lacks the method and is skipped. The update runs before the switch, so the pane
    // appears with its current content.
    if (pane->metaObject()->indexOfMethod("updateView()") >= 0)
        QMetaObject::invokeMethod(pane, "updateView");
    selectPane(PreferenceToolbarItem::KeyBindings, KeyBindingPane);
}

void PreferenceWindowController::infoPane()
{
    selectPane(PreferenceToolbarItem::Info, InfoPane);
}

void PreferenceWindowController::tabViewDidSelectTabViewItem()
{
    adjustWindowHeight();
}

void PreferenceWindowController::adjustWindowHeight()
{
    // The pane is found through the checked item, not through the stack's index. A placeholder
    // Veltrin pane gives 260 + 90 = 350. With no selection the loop matches nothing and the height
    // stays.
    const QString selected = selectedItemIdentifier();
    for (int pane = 0; pane < PaneCount; ++pane) {
        if (identifierOfPane(pane) == selected) {
            setWindowHeight(paneHeights_[pane] + ChromeHeight);
            return;
        }
    }
}

void PreferenceWindowController::setWindowHeight(double height)
{
    const QRectF frame = window_->frame();
    // y is the lower edge here, so it moves to keep the top in place. A frame at y 300 and 410
    // high has its top at 710; at a height of 450, y becomes 260.
    targetFrame_ = QRectF(frame.x(), frame.y() + frame.height() - height, frame.width(), height);
    frameHeightToBeResized_ = height;
    // Nobody sees a hidden window move, so it jumps to the target. A run still going is stopped
    // first, or its next step would overwrite this frame.
    if (!window_->isVisible()) {
        if (resize_)
            resize_->stopAnimation();
        applyFrame(window_.get(), targetFrame_);
        return;
    }
    if (!resize_)
        resize_ = std::make_unique<FrameAnimation>(window_.get());
    // Starts from the frame the window has now, so a pane picked during a resize carries on from
    // there without a jump.
    resize_->run(frame, targetFrame_);
}

bool PreferenceWindowController::isResizing() const
{
    return resize_ && resize_->isAnimating();
}

void PreferenceWindowController::openPreferences()
{
    // A running resize is completed first. Otherwise the centring below would use a height from
    // midway, and the next step would pull the window away again.
    if (resize_)
        resize_->finish();
    const platform::Screen screen = platform::ScreenList::primary();
    if (screen.isValid()) {
        const QRectF area = screen.visibleFrame;
        const QRectF frame = window_->frame();
        applyFrame(window_.get(), QRectF(area.center().x() - frame.width() / 2, area.center().y() - frame.height() / 2,
                                         frame.width(), frame.height()));
        // Read back from the window, so the recorded target is the frame it really took.
        targetFrame_ = window_->frame();
    }
    // One step above the normal level keeps the window over ordinary ones, and joining all spaces
    // keeps it in view when the user switches between them.
    window_->setLevel(platform::NormalWindowLevel + 1);
    window_->setCollectionBehavior(platform::WindowCanJoinAllSpaces);
    window_->orderFront();
    window_->raise();
    window_->activateWindow();
}

// The controller keeps ownership, so the pointer is good only as long as the controller lives.
QWidget *PreferenceWindowController::windowWidget() const
{
    return window_.get();
}
