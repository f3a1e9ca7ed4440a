/*
 * Builds a form of sliders, radio buttons and check boxes and ties it to the user defaults in both
 * directions. A user's change runs from the control's signal into a setter or small lambda that
 * stores it; where open documents have to follow, the setter then calls their controller. A write
 * to an observed key comes back through followDefaults into showSettings, which refills the
 * controls with their signals blocked, so the round ends there. Construction must run loadView,
 * showSettings and followDefaults in that order, as the later two use controls the first creates.
 * Opacity goes its own way, through a popover slider that reports to the pane as its delegate.
 */
#include "app/preferences/PreferenceVLTViewController.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/RBAliasSolverWindowController.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/windows/NotePopover.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screens/ScreenList.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileIconProvider>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

constexpr int PaneWidth = 560;

// The whole part of a value brought into [low, high]; NaN reads as low.
qint64 wholeIn(double value, int low, int high)
{
    // NaN has to be caught before the clamp: comparisons with it are false, so std::clamp would
    // hand it on, and turning NaN into an integer is undefined.
    if (std::isnan(value))
        return low;
    // Clamping before the conversion means that even an infinite value fits the integer.
    return qint64(std::trunc(std::clamp(value, double(low), double(high))));
}

QString label(const char *key)
{
    return platform::localized(QString::fromLatin1(key));
}

// A missing resource gives a null pixmap, so the label that receives it stays blank and the row is
// still built.
QPixmap resourceImage(const QString &name, int side)
{
    const QString path = platform::Bundle::main().pathForResource(name, QStringLiteral("svg"));
    return path.isEmpty() ? QPixmap() : QIcon(path).pixmap(side, side);
}

QSlider *makeSlider(QWidget *parent, int low, int high)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(low, high);
    // With tracking on, valueChanged fires during a drag and not just at its end, so the setters
    // store and refresh at each step.
    slider->setTracking(true);
    return slider;
}

} // namespace

PreferenceVLTViewController::PreferenceVLTViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreferenceVLTViewController"));
    loadView();
    showSettings();
    followDefaults();
    // The window controller reads this height when it takes the pane in and sizes the window by
    // it, so the resize must come after the layout has been filled.
    resize(PaneWidth, sizeHint().height());
}

PreferenceVLTViewController::~PreferenceVLTViewController()
{
    // The observers capture this pane, so they have to be gone before it is; a later write to the
    // defaults would otherwise call into a destroyed object.
    for (int token : std::as_const(observerTokens_))
        defaults().removeObserver(token);
    // The slider reports to this pane: it goes first.
    delete popover_.data();
}

// Creates and connects the controls but gives them no stored values; showSettings does that next.
// The widgets are children of the pane and are deleted with it.
void PreferenceVLTViewController::loadView()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addLayout(form);

    // Creates the two end labels and returns them through the reference parameters, so the members
    // passed in are set once the call is done. The slider is passed by value and must exist
    // already.
    auto sliderRow = [this](QSlider *slider, QLabel *&small, QLabel *&large) {
        auto *row = new QHBoxLayout;
        small = new QLabel(this);
        large = new QLabel(this);
        row->addWidget(small);
        row->addWidget(slider, 1);
        row->addWidget(large);
        return row;
    };

    iconSizeSlider_ = makeSlider(this, IconSizeMin, IconSizeMax);
    form->addRow(vltIconSizeLabel(), sliderRow(iconSizeSlider_, imageViewSmall_, imageViewLarge_));
    const QIcon folder = QFileIconProvider().icon(QFileIconProvider::Folder);
    imageViewSmall_->setPixmap(folder.pixmap(16, 16));
    imageViewLarge_->setPixmap(folder.pixmap(32, 32));
    // Connected only after makeSlider has set the range. Setting 60 to 256 moves a new slider from
    // 0 to 60, and a connected setter would store that 60 over the user's size.
    connect(iconSizeSlider_, &QSlider::valueChanged, this, [this](int value) { setIconSize(value); });

    iconSpacingSlider_ = makeSlider(this, IconSpacingMin, IconSpacingMax);
    form->addRow(vltIconSpacingLabel(), sliderRow(iconSpacingSlider_, iconSpacingSmall_, iconSpacingLarge_));
    iconSpacingSmall_->setPixmap(resourceImage(QStringLiteral("IconSpacingSmall"), 24));
    iconSpacingLarge_->setPixmap(resourceImage(QStringLiteral("IconSpacingLarge"), 24));
    connect(iconSpacingSlider_, &QSlider::valueChanged, this, [this](int value) { setIconSpacing(value); });

    // Unlike sliderRow, this creates the slider too, which is why the slider comes in by
    // reference; the connections below have to wait until both rows are made.
    auto fontRow = [this](QSlider *&slider, QLabel *&text) {
        auto *row = new QHBoxLayout;
        slider = makeSlider(this, FontSizeMin, FontSizeMax);
        text = new QLabel(this);
        // Room for two digits keeps the slider from changing length when the size goes from 9 to
        // 10.
        text->setMinimumWidth(24);
        row->addWidget(slider, 1);
        row->addWidget(text);
        return row;
    };
    form->addRow(grindFontLabel(), fontRow(gridFontSize_, gridFontSizeText_));
    form->addRow(listFontLabel(), fontRow(listFontSize_, listFontSizeText_));
    connect(gridFontSize_, &QSlider::valueChanged, this, [this](int value) { setGridFontSize(value); });
    connect(listFontSize_, &QSlider::valueChanged, this, [this](int value) { setListFontSize(value); });

    auto *themeRow = new QHBoxLayout;
    blackTheme_ = new QRadioButton(themeBlackRadioButton(), this);
    whiteTheme_ = new QRadioButton(themeWhiteRadioButton(), this);
    auto *themes = new QButtonGroup(this);
    // The button ids are the stored theme tags: 0 for black, 1 for white. Changing them would
    // change what existing settings mean.
    themes->addButton(blackTheme_, 0);
    themes->addButton(whiteTheme_, 1);
    themeRow->addWidget(blackTheme_);
    themeRow->addWidget(whiteTheme_);
    themeRow->addStretch(1);
    form->addRow(themeLabel(), themeRow);
    // idClicked answers clicks only, not setChecked, so showing a stored theme can't be taken for
    // a choice.
    connect(themes, &QButtonGroup::idClicked, this, [this](int id) { setSelectedThemeTag(id); });

    opacityButton_ = new QPushButton(platform::localized(QStringLiteral("Opacity")), this);
    opacityButton_->setObjectName(QStringLiteral("opacityButton"));
    form->addRow(QString(), opacityButton_);
    connect(opacityButton_, &QPushButton::clicked, this, [this] { opacity(opacityButton_); });

    miniVLT_ = new QCheckBox(useMiniVLTLabel(), this);
    originalIcon_ = new QCheckBox(getOriginalIconLabel(), this);
    revealInFinder_ = new QCheckBox(includeRevealInFinderLabel(), this);
    folderAliasInFinder_ = new QCheckBox(openFolderAliasInFinderLabel(), this);
    dimSmartFolder_ = new QCheckBox(dimSmartFolderIconLabel(), this);
    for (QCheckBox *box : {miniVLT_, originalIcon_, revealInFinder_, folderAliasInFinder_, dimSmartFolder_})
        layout->addWidget(box);
    // toggled also fires when code changes a box, so showSettings must block the boxes' signals or
    // each refresh would write the settings again.
    connect(miniVLT_, &QCheckBox::toggled, this, &PreferenceVLTViewController::setUseMiniVLT);
    connect(originalIcon_, &QCheckBox::toggled, this, &PreferenceVLTViewController::setGetOriginalIcon);
    // Bound to their keys with nothing else to do.
    for (const auto &[box, key] : {std::pair{revealInFinder_, SettingsTable::KeyIncludeRevealInFinder},
                                   std::pair{folderAliasInFinder_, SettingsTable::KeyOpenFolderAliasInFinder},
                                   std::pair{dimSmartFolder_, SettingsTable::KeyDimSmartFolderIcon}}) {
        // The key is copied into the lambda because the pair it comes from is gone by the time the
        // box is toggled.
        connect(box, &QCheckBox::toggled, this, [key = key](bool on) { defaults().setBool(key, on); });
    }

    auto *folders = new QLabel(accessibleFoldersLabel(), this);
    QFont bold = folders->font();
    bold.setBold(true);
    folders->setFont(bold);
    layout->addSpacing(8);
    layout->addWidget(folders);
    auto *foldersRow = new QHBoxLayout;
    auto *description = new QLabel(accessibleFoldersDescriptionLabel(), this);
    description->setWordWrap(true);
    auto *edit = new QPushButton(editLabel(), this);
    edit->setObjectName(QStringLiteral("editAccessibleFolders"));
    foldersRow->addWidget(description, 1);
    foldersRow->addWidget(edit);
    layout->addLayout(foldersRow);
    connect(edit, &QPushButton::clicked, this, &PreferenceVLTViewController::openAliasSolver);
    layout->addStretch(1);
}

// Puts the stored values into the controls without writing them back.
void PreferenceVLTViewController::showSettings()
{
    // The value is clamped as a 64-bit number before it is narrowed to int, so a huge stored value
    // can't wrap around. A stored 300 puts the icon size slider at 256, and since the signal is
    // blocked the stored 300 stays as it is.
    const auto setSlider = [](QSlider *slider, qint64 value) {
        const QSignalBlocker blocker(slider);
        slider->setValue(int(std::clamp<qint64>(value, slider->minimum(), slider->maximum())));
    };
    setSlider(iconSizeSlider_, qint64(iconSize()));
    setSlider(iconSpacingSlider_, qint64(iconSpacing()));
    setSlider(gridFontSize_, gridFontSize());
    setSlider(listFontSize_, listFontSize());
    // The blocked sliders don't run the setters that normally update these texts, so they are
    // filled here from the stored sizes.
    gridFontSizeText_->setText(gridFontSizeString());
    listFontSizeText_->setText(listFontSizeString());
    const auto setBox = [](QAbstractButton *box, bool on) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    setBox(miniVLT_, useMiniVLT());
    setBox(originalIcon_, getOriginalIcon());
    setBox(revealInFinder_, defaults().boolForKey(SettingsTable::KeyIncludeRevealInFinder));
    setBox(folderAliasInFinder_, defaults().boolForKey(SettingsTable::KeyOpenFolderAliasInFinder));
    setBox(dimSmartFolder_, defaults().boolForKey(SettingsTable::KeyDimSmartFolderIcon));
    // An exclusive group refuses to uncheck its checked button. When the tag goes from 1 to 0, the
    // call for white therefore does nothing and checking black is what clears it; from 0 to 1,
    // checking white clears black and the second call changes nothing.
    const bool white = selectedThemeTag() == 1;
    setBox(whiteTheme_, white);
    setBox(blackTheme_, !white);
}

void PreferenceVLTViewController::followDefaults()
{
    // The keys whose values the pane displays. Browser opacity is left out because its slider
    // reads the stored value when the popover opens. A new control needs its key here and a line
    // in showSettings, or it won't follow outside writes.
    const QString keys[] = {SettingsTable::KeyIconSize,
                            SettingsTable::KeyIconSpacing,
                            SettingsTable::KeyGridFontSize,
                            SettingsTable::KeyListFontSize,
                            SettingsTable::KeyMiniVLT,
                            SettingsTable::KeyGetOriginalIcon,
                            SettingsTable::KeyVLTThemeSelectedTag,
                            SettingsTable::KeyIncludeRevealInFinder,
                            SettingsTable::KeyOpenFolderAliasInFinder,
                            SettingsTable::KeyDimSmartFolderIcon};
    // Any of the keys refreshes the whole pane. The tokens are kept so that the destructor can
    // remove the observers.
    for (const QString &key : keys)
        observerTokens_.append(defaults().addObserver(key, [this](const QString &, const QVariant &) { showSettings(); }));
}

// Nothing is clamped on reading; the range is applied by the setter and, for display, by
// showSettings.
double PreferenceVLTViewController::iconSize() const
{
    return double(defaults().integerForKey(SettingsTable::KeyIconSize));
}

// Fractions are dropped and the range applied before the value is handed over: 75.9 goes on as 75,
// 300 as 256 and NaN as 60.
void PreferenceVLTViewController::setIconSize(double size)
{
    // The settings service writes the size and lays the expanded folder notes out again.
    PreferenceController::sharedPreferenceController().setIconSize(double(wholeIn(size, IconSizeMin, IconSizeMax)));
}

double PreferenceVLTViewController::iconSpacing() const
{
    return double(defaults().integerForKey(SettingsTable::KeyIconSpacing));
}

void PreferenceVLTViewController::setIconSpacing(double spacing)
{
    // The pane writes the spacing itself, whereas the size goes through PreferenceController. The
    // write comes before the notice, so that a layout reading the defaults finds the new spacing.
    defaults().setInteger(SettingsTable::KeyIconSpacing, wholeIn(spacing, IconSpacingMin, IconSpacingMax));
    RBEdgeDocumentController::iconSizeDidChange();
}

bool PreferenceVLTViewController::useMiniVLT() const
{
    return defaults().boolForKey(SettingsTable::KeyMiniVLT);
}

void PreferenceVLTViewController::setUseMiniVLT(bool mini)
{
    defaults().setBool(SettingsTable::KeyMiniVLT, mini);
    // The shared controller may be null. The setting is stored all the same and only the refresh
    // is skipped; the setters below follow the same pattern.
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->toggleMiniTheme(mini);
}

bool PreferenceVLTViewController::getOriginalIcon() const
{
    return defaults().boolForKey(SettingsTable::KeyGetOriginalIcon);
}

void PreferenceVLTViewController::setGetOriginalIcon(bool original)
{
    // Stored before the views are updated, since updateCollectionViews isn't told the new value.
    defaults().setBool(SettingsTable::KeyGetOriginalIcon, original);
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->updateCollectionViews();
}

long PreferenceVLTViewController::selectedThemeTag() const
{
    return long(defaults().integerForKey(SettingsTable::KeyVLTThemeSelectedTag));
}

void PreferenceVLTViewController::setSelectedThemeTag(long tag)
{
    // Browsers read the process-wide tag when they redraw for the announcement.
    vltSelectedThemeTag = tag;
    // The tag is stored as given, without a range check. toggleVLTColorTheme takes no argument, so
    // the global and the stored tag must both be set before it runs.
    defaults().setInteger(SettingsTable::KeyVLTThemeSelectedTag, tag);
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->toggleVLTColorTheme();
}

// Reads through checkedInteger, not straight from the defaults as the icon getters do; the
// fallback for an unusable value comes from there.
long PreferenceVLTViewController::gridFontSize() const
{
    return long(SettingsTable::checkedInteger(SettingsTable::KeyGridFontSize));
}

// A size of 20 is stored as 16 and a size of 1 as 3. The text and the signal then read the value
// back, so they carry the stored size and not the argument.
void PreferenceVLTViewController::setGridFontSize(long size)
{
    defaults().setInteger(SettingsTable::KeyGridFontSize, std::clamp<long>(size, FontSizeMin, FontSizeMax));
    gridFontSizeText_->setText(gridFontSizeString());
    Q_EMIT gridFontSizeChanged(gridFontSize());
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->updateCollectionViews();
}

QString PreferenceVLTViewController::gridFontSizeString() const
{
    return QString::number(gridFontSize());
}

long PreferenceVLTViewController::listFontSize() const
{
    return long(SettingsTable::checkedInteger(SettingsTable::KeyListFontSize));
}

// Takes the same steps as setGridFontSize with its own key, text and signal; a change to one
// usually belongs in the other.
void PreferenceVLTViewController::setListFontSize(long size)
{
    defaults().setInteger(SettingsTable::KeyListFontSize, std::clamp<long>(size, FontSizeMin, FontSizeMax));
    listFontSizeText_->setText(listFontSizeString());
    Q_EMIT listFontSizeChanged(listFontSize());
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->updateCollectionViews();
}

QString PreferenceVLTViewController::listFontSizeString() const
{
    return QString::number(listFontSize());
}

// Has no fallback of its own for a missing value, so the popover code asks hasKey before it relies
// on this.
float PreferenceVLTViewController::opacity() const
{
    return defaults().floatForKey(SettingsTable::KeyBrowserOpacity);
}

void PreferenceVLTViewController::setOpacity(double value)
{
    // NaN becomes full opacity and 0.05 becomes 0.2. Only the defaults are written; no call to the
    // document controller follows, unlike in the setters above.
    const double opacity = std::isnan(value) ? OpacityMax : std::clamp(value, OpacityMin, OpacityMax);
    defaults().setFloat(SettingsTable::KeyBrowserOpacity, float(opacity));
}

void PreferenceVLTViewController::sliderViewControllerDidChange(SliderViewController *controller, double value)
{
    // The tag must match the one given to the slider in opacity(QWidget *); reports with another
    // tag or without a controller are dropped.
    if (controller && controller->tag() == 0)
        setOpacity(value);
}

NotePopover *PreferenceVLTViewController::popover() const
{
    return popover_.data();
}

void PreferenceVLTViewController::closePopover()
{
    if (!popover_)
        return;
    // The member is emptied before close() runs, so code reached from the closing already finds no
    // popover here. deleteLater may be requested twice, here and through didClose, but Qt deletes
    // the object once.
    NotePopover *shown = popover_;
    popover_ = nullptr;
    shown->close();
    shown->deleteLater();
}

void PreferenceVLTViewController::opacity(QWidget *sender)
{
    // Closing the old popover first keeps at most one slider reporting to this pane.
    closePopover();
    auto slider = std::make_unique<SliderViewController>();
    slider->setDelegate(this);
    slider->setTitle(platform::localized(QStringLiteral("Opacity")));
    slider->setUnitString(QString());
    slider->setTag(0);
    slider->setSliderMin(OpacityMin);
    slider->setSliderMax(OpacityMax);
    // Nothing stored reads as full opacity, never below the slider's minimum.
    const double stored = defaults().hasKey(SettingsTable::KeyBrowserOpacity) ? double(opacity()) : OpacityMax;
    // A value stored outside the range is shown at the nearest end, 0.1 as 0.2 for example, and
    // NaN as full opacity.
    slider->setSliderLocation(std::isnan(stored) ? OpacityMax : std::clamp(stored, OpacityMin, OpacityMax));

    auto *popover = new NotePopover(true);
    popover->setBehavior(NotePopover::Behavior::Transient);
    // The popover takes the slider over, so everything set on it has to be set above; the local
    // pointer is empty from here on.
    popover->setContent(std::move(slider));
    // A transient popover can close without closePopover being called. It then deletes itself, and
    // the QPointer member turns null on its own.
    connect(popover, &NotePopover::didClose, popover, &QObject::deleteLater);
    popover_ = popover;
    // Without a sender the popover is placed beside the whole pane.
    QWidget *anchor = sender ? sender : this;
    const QRectF rect(anchor->mapToGlobal(QPointF(0, 0)), QSizeF(anchor->size()));
    popover->showRelativeToRect(platform::ScreenList::fromQt(rect), NotePopover::Side::Right);
}

void PreferenceVLTViewController::openAliasSolver()
{
    RBAliasSolverWindowController::sharedController().openWindow();
}

// Knows just the three boxes bound directly to their keys. Any other key, the mini tab's included,
// gives null, so callers must check the result.
QCheckBox *PreferenceVLTViewController::optionCheckBox(const QString &key) const
{
    if (key == SettingsTable::KeyIncludeRevealInFinder)
        return revealInFinder_;
    if (key == SettingsTable::KeyOpenFolderAliasInFinder)
        return folderAliasInFinder_;
    if (key == SettingsTable::KeyDimSmartFolderIcon)
        return dimSmartFolder_;
    return nullptr;
}

// In these methods the lookup key is spelled exactly like the method, grindFontLabel included.
// Renaming a method must leave its string alone, because the string is what finds the text.
QString PreferenceVLTViewController::accessibleFoldersLabel() const { return label("accessibleFoldersLabel"); }
QString PreferenceVLTViewController::accessibleFoldersDescriptionLabel() const { return label("accessibleFoldersDescriptionLabel"); }
QString PreferenceVLTViewController::vltIconSizeLabel() const { return label("vltIconSizeLabel"); }
QString PreferenceVLTViewController::vltIconSpacingLabel() const { return label("vltIconSpacingLabel"); }
QString PreferenceVLTViewController::useMiniVLTLabel() const { return label("useMiniVLTLabel"); }
QString PreferenceVLTViewController::includeRevealInFinderLabel() const { return label("includeRevealInFinderLabel"); }
QString PreferenceVLTViewController::openFolderAliasInFinderLabel() const { return label("openFolderAliasInFinderLabel"); }
QString PreferenceVLTViewController::dimSmartFolderIconLabel() const { return label("dimSmartFolderIconLabel"); }
QString PreferenceVLTViewController::editLabel() const { return label("editLabel"); }
QString PreferenceVLTViewController::getOriginalIconLabel() const { return label("getOriginalIconLabel"); }
QString PreferenceVLTViewController::themeLabel() const { return label("themeLabel"); }
QString PreferenceVLTViewController::themeBlackRadioButton() const { return label("themeBlackRadioButton"); }
QString PreferenceVLTViewController::themeWhiteRadioButton() const { return label("themeWhiteRadioButton"); }
QString PreferenceVLTViewController::grindFontLabel() const { return label("grindFontLabel"); }
QString PreferenceVLTViewController::listFontLabel() const { return label("listFontLabel"); }
