/*
 * Binds a column of check boxes to stored settings and opens a popover for either animation
 * duration. addOption ties a box to a key, a getter and a setter; a toggle runs the setter, some
 * of which then call LiveObjects, and the box is read back through the getter. Observers on the
 * same keys refresh the boxes with signals blocked, so a refresh does not count as a choice. The
 * duration slider reports through the delegate method, where its tag names the setting. Observers
 * and popover both refer to the pane, so the destructor lets go of them.
 */
#include "app/preferences/PreferenceGeneralViewController.h"

#include "app/settings/GeneralPaneServices.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/windows/NotePopover.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screens/ScreenList.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

QString text(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

// Any tag but HideDuration gives the fold key, so a caller that may hold some other tag has to
// check it first, as sliderViewControllerDidChange does.
const QString &durationKey(qint64 tag)
{
    return tag == PreferenceGeneralViewController::HideDuration ? SettingsTable::KeyHideAnimationSpeed
                                                                : SettingsTable::KeyFoldAnimationSpeed;
}

// The result can be null; the LiveObjects methods below test it and then do nothing, which leaves
// the setting stored but not passed on.
RBEdgeDocumentController *documentController()
{
    return RBEdgeDocumentController::sharedDocumentController();
}

} // namespace

void PreferenceGeneralViewController::LiveObjects::updateWindowLevel()
{
    if (RBEdgeDocumentController *controller = documentController())
        controller->updateWindowLevel();
}

void PreferenceGeneralViewController::LiveObjects::alignAll()
{
    if (RBEdgeDocumentController *controller = documentController())
        controller->alignAll();
}

void PreferenceGeneralViewController::LiveObjects::hideDocuments()
{
    if (RBEdgeDocumentController *controller = documentController())
        controller->hideDocuments();
}

void PreferenceGeneralViewController::LiveObjects::unhideDocuments()
{
    if (RBEdgeDocumentController *controller = documentController())
        controller->unhideDocuments();
}

void PreferenceGeneralViewController::LiveObjects::setUsesSmallMenuIcon(bool small)
{
    GeneralPaneServices::setUsesSmallMenuIcon(small);
}

void PreferenceGeneralViewController::LiveObjects::editEdges()
{
    GeneralPaneServices::editEdges();
}

PreferenceGeneralViewController::PreferenceGeneralViewController(QWidget *parent)
    : QWidget(parent)
    , liveObjects_(std::make_unique<LiveObjects>())
{
    using namespace SettingsTable;
    using Self = PreferenceGeneralViewController;
    // Installed before the first addOption call, because addOption finds the column through
    // layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(6);

    addOption(KeyFloatOnTop, floatOnTopLabel(), {}, &Self::floatOnTop, &Self::setFloatOnTop);
    addOption(KeyEdgeBelowMenuBar, edgeBelowMenuBarLabel(), {}, &Self::edgeBelowMenuBar, &Self::setEdgeBelowMenuBar);
    // Created before showStoredValues runs, since showing the menu bar option also enables or
    // disables this label.
    edgeBelowMenuBarDescription_ = new QLabel(edgeBelowMenuBarLabelDescription(), this);
    edgeBelowMenuBarDescription_->setWordWrap(true);
    edgeBelowMenuBarDescription_->setIndent(22);
    QFont small = edgeBelowMenuBarDescription_->font();
    small.setPixelSize(11);
    edgeBelowMenuBarDescription_->setFont(small);
    layout->addWidget(edgeBelowMenuBarDescription_);

    // addOption has already put the box at the end of the column, so it is taken out and put back
    // inside a row with its button. The row goes to the same end position, which keeps the options
    // in order. The button is passed by reference so that the member is set before the connect
    // that follows.
    auto withButton = [this, layout](QCheckBox *box, QPushButton *&button) {
        layout->removeWidget(box);
        auto *row = new QHBoxLayout;
        row->addWidget(box);
        button = new QPushButton(text("Animation Duration"), this);
        row->addWidget(button);
        row->addStretch(1);
        layout->addLayout(row);
    };
    withButton(addOption(KeyAutoHide, autoHideLabel(), {}, &Self::autoHide, &Self::setAutoHide), hideSpeedButton_);
    connect(hideSpeedButton_, &QPushButton::clicked, this, [this] { autoHideSpeed(hideSpeedButton_); });
    addOption(KeyCanJoinAllSpaces, canJoinAllSpacesLabel(), {}, &Self::canJoinAllSpaces, &Self::setCanJoinAllSpaces);
    addOption(KeyShowInMissionControl, showInMissionControlLabel(), {}, &Self::showInMissionControl,
              &Self::setShowInMissionControl);
    addOption(KeyExpandWithMouseOver, expandWithMouseOverLabel(), expandWithMouseTooltip(), &Self::expandWithMouseOver,
              &Self::setExpandWithMouseOver);
    addOption(KeyBubblePreview, bubblePreviewLabel(), bubblePreviewTooltip(), &Self::bubblePreview, &Self::setBubblePreview);
    withButton(addOption(KeyFoldingEffect, foldingEffectLabel(), foldingEffectTooltip(), &Self::foldingEffect,
                         &Self::setFoldingEffect),
               foldSpeedButton_);
    connect(foldSpeedButton_, &QPushButton::clicked, this, [this] { foldingAnimationSpeed(foldSpeedButton_); });
    addOption(KeyCloseWhenInactive, closeWhenInactiveLabel(), {}, &Self::closeWhenInactive, &Self::setCloseWhenInactive);
    addOption(KeyMiniMenuIcon, miniMenuIconLabel(), {}, &Self::miniMenuIcon, &Self::setMiniMenuIcon);
    addOption(KeyLaunchOnStartup, launchOnStartupLabel(), launchOnStartupTooltip(), &Self::launchOnStartup,
              &Self::setLaunchOnStartup);

    auto *edges = new QHBoxLayout;
    edges->addWidget(new QLabel(editScreenEdgeLabel(), this));
    editEdgesButton_ = new QPushButton(editLabel(), this);
    edges->addWidget(editEdgesButton_);
    edges->addStretch(1);
    layout->addLayout(edges);
    connect(editEdgesButton_, &QPushButton::clicked, this, [this] { editEdges(); });
    layout->addStretch(1);

    // The boxes are filled before any observer is registered, and showStoredValue blocks their
    // signals, so opening the pane writes nothing.
    showStoredValues();
    // Whoever writes a setting, its control shows it; floating decides what the box below
    // the menu bar shows.
    for (const Option &option : options_) {
        // The callback captures this, so the returned token is kept for the destructor. It shows
        // the value by asking the getter again and ignores the one delivered, because a getter may
        // override what is stored.
        observers_.push_back(defaults().addObserver(option.key, [this](const QString &key, const QVariant &) {
            showStoredValue(key);
            if (key == SettingsTable::KeyFloatOnTop)
                showStoredValue(SettingsTable::KeyEdgeBelowMenuBar);
        }));
    }
}

// Observers go first, so that no later write to a setting can call into a pane that is being
// destroyed. The popover was not given the pane as its parent, so it has to be closed here as
// well, which also detaches its slider from this delegate.
PreferenceGeneralViewController::~PreferenceGeneralViewController()
{
    for (int token : observers_)
        defaults().removeObserver(token);
    closePopover();
}

// Null brings back the default forwarders, so liveObjects_ is never null and the setters call it
// without a check.
void PreferenceGeneralViewController::setLiveObjects(std::unique_ptr<LiveObjects> liveObjects)
{
    liveObjects_ = liveObjects ? std::move(liveObjects) : std::make_unique<LiveObjects>();
}

// Builds one bound check box and appends it to the column and to options_. The handler hangs on
// toggled, which also fires when code changes the box, so any change made with signals open runs
// the setter. Key and setter are captured by value because the arguments are gone by the time of a
// click.
QCheckBox *PreferenceGeneralViewController::addOption(const QString &key, const QString &label, const QString &tooltip,
                                                      bool (PreferenceGeneralViewController::*getter)() const,
                                                      void (PreferenceGeneralViewController::*setter)(bool))
{
    auto *box = new QCheckBox(label, this);
    if (!tooltip.isEmpty())
        box->setToolTip(tooltip);
    // The cast holds only as long as the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->addWidget(box);
    options_.push_back({key, box, getter, setter});
    connect(box, &QCheckBox::toggled, this, [this, setter, key](bool on) {
        (this->*setter)(on);
        // A switch that did not take, or a value the getter overrides, shows what holds.
        showStoredValue(key);
    });
    return box;
}

// Sets the box of one key from its getter; a key without a box changes nothing.
void PreferenceGeneralViewController::showStoredValue(const QString &key)
{
    for (const Option &option : options_) {
        if (option.key != key)
            continue;
        // Without the blocker a refresh would run the setter. Take a stored false for the menu bar
        // option with floating switched off: the getter answers true, the box becomes checked, and
        // toggled would write true over the false that should come back with floating.
        const QSignalBlocker block(option.box);
        option.box->setChecked((this->*option.getter)());
        // Below the menu bar is a choice only while tabs float.
        if (key == SettingsTable::KeyEdgeBelowMenuBar) {
            option.box->setEnabled(floatOnTop());
            edgeBelowMenuBarDescription_->setEnabled(floatOnTop());
        }
    }
}

void PreferenceGeneralViewController::showStoredValues()
{
    for (const Option &option : options_)
        showStoredValue(option.key);
}

// A linear search over the few options; callers must be ready for null when the key has no box, as
// with the duration keys.
QCheckBox *PreferenceGeneralViewController::checkBox(const QString &key) const
{
    for (const Option &option : options_) {
        if (option.key == key)
            return option.box;
    }
    return nullptr;
}

// Settings.

bool PreferenceGeneralViewController::storedBool(const QString &key) const
{
    return defaults().boolForKey(key);
}

void PreferenceGeneralViewController::setStoredBool(const QString &key, bool on)
{
    defaults().setBool(key, on);
}

// Kept as an integer: any value other than 0 counts as on, while the setter writes just 1 or 0.
bool PreferenceGeneralViewController::floatOnTop() const
{
    return defaults().integerForKey(SettingsTable::KeyFloatOnTop) != 0;
}

// The value is stored before the live objects are called, so whatever they read is already the new
// one. Floating also decides the effective menu bar option, which is why that box is refreshed and
// the tabs are aligned in addition to the window level.
void PreferenceGeneralViewController::setFloatOnTop(bool on)
{
    defaults().setInteger(SettingsTable::KeyFloatOnTop, on ? 1 : 0);
    liveObjects_->updateWindowLevel();
    showStoredValue(SettingsTable::KeyEdgeBelowMenuBar);
    liveObjects_->alignAll();
}

// The stored choice is hidden, not lost, while tabs do not float. With false stored, this reads
// true with floating off and false again once floating is back on.
bool PreferenceGeneralViewController::edgeBelowMenuBar() const
{
    return !floatOnTop() || storedBool(SettingsTable::KeyEdgeBelowMenuBar);
}

// Stores the choice as given, even when the getter would override it; alignment follows the write.
void PreferenceGeneralViewController::setEdgeBelowMenuBar(bool on)
{
    setStoredBool(SettingsTable::KeyEdgeBelowMenuBar, on);
    liveObjects_->alignAll();
}

bool PreferenceGeneralViewController::useSmallMenuBarIcon() const
{
    return storedBool(SettingsTable::KeyMiniMenuIcon);
}

// Stores the choice and switches the live icon at once. miniMenuIcon and setMiniMenuIcon work on
// the same key, so the two pairs of methods share one setting.
void PreferenceGeneralViewController::setUseSmallMenuBarIcon(bool on)
{
    setStoredBool(SettingsTable::KeyMiniMenuIcon, on);
    liveObjects_->setUsesSmallMenuIcon(on);
}

bool PreferenceGeneralViewController::miniMenuIcon() const
{
    return defaults().integerForKey(SettingsTable::KeyMiniMenuIcon) != 0;
}

// Goes through the other setter so that the write and the call to the live icon stay in one place.
void PreferenceGeneralViewController::setMiniMenuIcon(bool on)
{
    setUseSmallMenuBarIcon(on);
}

bool PreferenceGeneralViewController::autoHide() const
{
    return storedBool(SettingsTable::KeyAutoHide);
}

// The setting is written first, then the open documents are hidden or brought back to match it, so
// the change shows at once.
void PreferenceGeneralViewController::setAutoHide(bool on)
{
    setStoredBool(SettingsTable::KeyAutoHide, on);
    if (on)
        liveObjects_->hideDocuments();
    else
        liveObjects_->unhideDocuments();
}

bool PreferenceGeneralViewController::canJoinAllSpaces() const
{
    return storedBool(SettingsTable::KeyCanJoinAllSpaces);
}

// There is no separate call for desktops: updateWindowLevel is what tells the live windows, here
// and in setShowInMissionControl.
void PreferenceGeneralViewController::setCanJoinAllSpaces(bool on)
{
    setStoredBool(SettingsTable::KeyCanJoinAllSpaces, on);
    liveObjects_->updateWindowLevel();
}

bool PreferenceGeneralViewController::showInMissionControl() const
{
    return storedBool(SettingsTable::KeyShowInMissionControl);
}

void PreferenceGeneralViewController::setShowInMissionControl(bool on)
{
    setStoredBool(SettingsTable::KeyShowInMissionControl, on);
    liveObjects_->updateWindowLevel();
}

bool PreferenceGeneralViewController::launchOnStartup() const
{
    return storedBool(SettingsTable::KeyLaunchOnStartup);
}

// The pane does not write this key itself. The controller is asked to make the switch, and the
// toggle handler then reads the setting again, so the box ends up showing the stored result and
// not the click.
void PreferenceGeneralViewController::setLaunchOnStartup(bool on)
{
    PreferenceController::sharedPreferenceController().setLaunchOnStartup(on);
}

bool PreferenceGeneralViewController::expandWithMouseOver() const
{
    return storedBool(SettingsTable::KeyExpandWithMouseOver);
}

void PreferenceGeneralViewController::setExpandWithMouseOver(bool on)
{
    setStoredBool(SettingsTable::KeyExpandWithMouseOver, on);
}

bool PreferenceGeneralViewController::bubblePreview() const
{
    return storedBool(SettingsTable::KeyBubblePreview);
}

void PreferenceGeneralViewController::setBubblePreview(bool on)
{
    setStoredBool(SettingsTable::KeyBubblePreview, on);
}

bool PreferenceGeneralViewController::foldingEffect() const
{
    return storedBool(SettingsTable::KeyFoldingEffect);
}

void PreferenceGeneralViewController::setFoldingEffect(bool on)
{
    setStoredBool(SettingsTable::KeyFoldingEffect, on);
}

bool PreferenceGeneralViewController::closeWhenInactive() const
{
    return storedBool(SettingsTable::KeyCloseWhenInactive);
}

void PreferenceGeneralViewController::setCloseWhenInactive(bool on)
{
    setStoredBool(SettingsTable::KeyCloseWhenInactive, on);
}

// Actions.

void PreferenceGeneralViewController::editEdges()
{
    liveObjects_->editEdges();
}

// A caller may name the widget the popover should stand beside; null means the pane's own button.
void PreferenceGeneralViewController::autoHideSpeed(QWidget *sender)
{
    openDurationPopover(HideDuration, sender ? sender : hideSpeedButton_);
}

void PreferenceGeneralViewController::foldingAnimationSpeed(QWidget *sender)
{
    openDurationPopover(FoldDuration, sender ? sender : foldSpeedButton_);
}

// Gives a slider position for whatever is stored. With a range of 0 to 0.5, a stored 2 gives 0.5,
// a stored -1 gives 0 and a value that is no number gives the checked default, itself clamped.
double PreferenceGeneralViewController::storedDuration(qint64 tag)
{
    // A number is brought into the range; anything else reads as the default.
    const QString &key = durationKey(tag);
    const std::optional<double> number = SettingsTable::numberOf(defaults().objectForKey(key));
    // NaN has to be caught before the clamp: every comparison with it is false, so std::clamp
    // would hand it straight back.
    if (!number || std::isnan(*number))
        return std::clamp(double(SettingsTable::checkedFloat(key)), DurationMinimum, DurationMaximum);
    // Rounded through float because the setting is written with setFloat, so the slider opens on a
    // value that can be stored; 0.3 becomes about 0.30000001. Both limits are exact as floats, so
    // the rounding cannot leave the range.
    return double(float(std::clamp(*number, DurationMinimum, DurationMaximum)));
}

// Opens the slider for one duration. An earlier popover is closed first, so popover_ refers to at
// most one and two sliders do not report to the pane together.
void PreferenceGeneralViewController::openDurationPopover(qint64 tag, QWidget *sender)
{
    closePopover();
    auto slider = std::make_unique<SliderViewController>();
    slider->setDelegate(this);
    slider->setTitle(text("Animation Duration"));
    slider->setUnitString(text("sec"));
    // The tag comes back with each change and tells sliderViewControllerDidChange which setting to
    // write.
    slider->setTag(tag);
    slider->setSliderMin(DurationMinimum);
    slider->setSliderMax(DurationMaximum);
    slider->setSliderLocation(storedDuration(tag));

    auto *popover = new NotePopover(true);
    popover->setBehavior(NotePopover::Behavior::Transient);
    // Ownership of the slider moves to the popover here, and the local pointer is empty
    // afterwards, so all of its setup comes before this line.
    popover->setContent(std::move(slider));
    // A popover that closes by itself is deleted this way too. popover_ is a QPointer and turns
    // null once that happens, so it cannot dangle.
    connect(popover, &NotePopover::didClose, popover, &QObject::deleteLater);
    popover_ = popover;
    QWidget *anchor = sender ? sender : this;
    // The anchor's rectangle is taken in Qt's global coordinates and then converted by ScreenList
    // for the popover.
    const QRectF rect(anchor->mapToGlobal(QPointF(0, 0)), QSizeF(anchor->size()));
    popover->showRelativeToRect(platform::ScreenList::fromQt(rect), NotePopover::Side::Right);
}

// Does nothing when no popover is open, so it may be called at any time.
void PreferenceGeneralViewController::closePopover()
{
    if (NotePopover *popover = popover_) {
        // Cleared before close() runs, so a nested call finds nothing to close and popover()
        // already answers none.
        popover_.clear();
        // Deletion is deferred, so the slider can outlive this call and even the pane. Taking away
        // its delegate keeps it from reporting to an object that may be gone.
        if (auto *slider = dynamic_cast<SliderViewController *>(popover->content()))
            slider->setDelegate(nullptr);
        popover->close();
        // didClose may have requested the deletion already; a second deleteLater on the same
        // object has no further effect.
        popover->deleteLater();
    }
}

// Stores each change as it arrives, without waiting for the popover to close.
void PreferenceGeneralViewController::sliderViewControllerDidChange(SliderViewController *controller, double value)
{
    const qint64 tag = controller->tag();
    // An unknown tag is dropped here, since durationKey would otherwise send it to the fold
    // setting.
    if (tag != HideDuration && tag != FoldDuration)
        return;
    // NaN becomes 0, again because a clamp would let it through; 0.7 becomes 0.5.
    const double seconds = std::isnan(value) ? DurationMinimum : std::clamp(value, DurationMinimum, DurationMaximum);
    defaults().setFloat(durationKey(tag), float(seconds));
}

// Texts.

QString PreferenceGeneralViewController::floatOnTopLabel() { return text("floatOnTopLabel"); }
// These texts are looked up at each call, but the pane reads them only while it is being built, so
// its captions stay as they were then.
QString PreferenceGeneralViewController::edgeBelowMenuBarLabel() { return text("edgeBelowMenuBarLabel"); }
QString PreferenceGeneralViewController::edgeBelowMenuBarLabelDescription() { return text("edgeBelowMenuBarLabelDescription"); }
QString PreferenceGeneralViewController::autoHideLabel() { return text("autoHideLabel"); }
QString PreferenceGeneralViewController::canJoinAllSpacesLabel() { return text("canJoinAllSpacesLabel"); }
QString PreferenceGeneralViewController::showInMissionControlLabel() { return text("showInMissionControlLabel"); }
QString PreferenceGeneralViewController::expandWithMouseOverLabel() { return text("expandWithMouseOverLabel"); }
QString PreferenceGeneralViewController::bubblePreviewLabel() { return text("bubblePreviewLabel"); }
QString PreferenceGeneralViewController::foldingEffectLabel() { return text("foldingEffectLabel"); }
QString PreferenceGeneralViewController::launchOnStartupLabel() { return text("launchOnStartupLabel"); }
// The caption in front of the button; editLabel is the text on the button itself.
QString PreferenceGeneralViewController::editScreenEdgeLabel() { return text("editScreenEdgeLabel"); }
QString PreferenceGeneralViewController::editLabel() { return text("editLabel"); }
QString PreferenceGeneralViewController::miniMenuIconLabel() { return text("miniMenuIconLabel"); }
// The lookup key has no Label ending, unlike those of the other check box captions, so the string
// tables must be searched for it exactly as written.
QString PreferenceGeneralViewController::closeWhenInactiveLabel() { return text("closeWhenInactive"); }
QString PreferenceGeneralViewController::bubblePreviewTooltip() { return text("bubblePreviewTooltip"); }
QString PreferenceGeneralViewController::launchOnStartupTooltip() { return text("launchOnStartupTooltip"); }
QString PreferenceGeneralViewController::foldingEffectTooltip() { return text("foldingEffectTooltip"); }
QString PreferenceGeneralViewController::expandWithMouseTooltip() { return text("expandWithMouseTooltip"); }
