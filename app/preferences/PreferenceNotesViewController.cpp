/*
 * Builds a settings pane of sliders, checkboxes, buttons and a font well, and keeps it in step
 * with the user defaults. A user action goes to a setter or a folder route, which writes the
 * setting or returns the folder to display; observers on the settings lead back to the showStored
 * functions, which reread the value and refresh the control. Signal blockers and the font-writing
 * flag keep that return path from writing again. Folder routes end in showFolder, and popovers
 * pass through showPopover, which first closes the one before. Construction order matters:
 * controls are created, then filled, and only then are the slider and the observers connected.
 */
#include "app/preferences/PreferenceNotesViewController.h"

#include "app/controls/ThemeManagerWindowController.h"
#include "app/preferences/ClickDelayViewController.h"
#include "app/preferences/ICloudDocumentHelpViewController.h"
#include "app/preferences/NotesFolderRoutes.h"
#include "app/preferences/PathControl.h"
#include "app/preferences/TransparencyViewController.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/ThemeManager.h"
#include "framework/CGColorAdditions.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screens/ScreenList.h"
#include "platform/workspace/FileManager.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

QString text(const QString &key)
{
    return platform::localized(key);
}

// Picks the image by the largest scale factor among the screens, starting from 1. With one screen
// at 1 and another at 2 the result is 2, so the name gets the "@2x" suffix; with no screens listed
// the plain name is used.
QString swatchPath(const QString &name)
{
    double scale = 1;
    for (const platform::Screen &screen : platform::ScreenList::screens())
        scale = std::max(scale, screen.backingScaleFactor);
    return platform::Bundle::main().pathForResource(scale > 1 ? name + QStringLiteral("@2x") : name, QStringLiteral("png"));
}

// The ratio of 2 lets the doubled image keep its normal size on screen: 64 pixels across take up
// 32 layout units. An image that failed to load is returned null and untouched.
QPixmap swatchPixmap(const QString &path)
{
    QPixmap pixmap(path);
    if (!pixmap.isNull() && path.contains(QLatin1String("@2x")))
        pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QPushButton *button(const QString &title, QWidget *parent)
{
    auto *b = new QPushButton(title, parent);
    // In a dialog, Qt makes push buttons auto-default, so Enter could press whichever of them has
    // the focus. Turning this off keeps Enter from opening a popover or changing the folder.
    b->setAutoDefault(false);
    return b;
}

QLabel *wrappingLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// Pairs a property name with the key of its localized text. Some keys are whole English phrases,
// and the lookup uses them character for character, so a change of wording or of a trailing space
// here makes a different key. The table is built on first use and lives until the program ends, so
// the returned reference stays valid.
const std::vector<std::pair<QString, QString>> &PreferenceNotesViewController::labelKeys()
{
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("notesTitleLabel"), QStringLiteral("You can create notes on the screen edge")},
        {QStringLiteral("notesEnableLabel"), QStringLiteral("NotesEnabled")},
        {QStringLiteral("headerSizeLabel"), QStringLiteral("headerSizeLabel")},
        {QStringLiteral("transparencyLabel"), QStringLiteral("transparencyLabel")},
        {QStringLiteral("backgroundColorsLabel"), QStringLiteral("backgroundColorsLabel")},
        {QStringLiteral("defaultFontLabel"), QStringLiteral("defaultFontLabel")},
        {QStringLiteral("resetButtonTitle"), QStringLiteral("resetButtonTitle")},
        {QStringLiteral("changeButtonTitle"), QStringLiteral("changeButtonTitle")},
        {QStringLiteral("forcePlainTextTitle"), QStringLiteral("forcePlainTextTitle")},
        {QStringLiteral("openButtonTitle"), QStringLiteral("openButtonTitle")},
        {QStringLiteral("clickDelayLabel"), QStringLiteral("clickDelayLabel")},
        {QStringLiteral("clickDelayDescriptionLabel"), QStringLiteral("clickDelayDescriptionLabel")},
        {QStringLiteral("documentFolderLocationLabel"), QStringLiteral("documentFolderLocationLabel")},
        {QStringLiteral("documentFolderDescriptionLabel"), QStringLiteral("documentFolderDescriptionLabel")},
        {QStringLiteral("syncButtonLabel"), QStringLiteral("Do you want to sync notes with your iPhone?")},
        {QStringLiteral("editLabel"), QStringLiteral("editLabel")},
        {QStringLiteral("syncDownloadLabel"), QStringLiteral("1 Download iPhone app")},
        {QStringLiteral("syncDownloadDescriptionLabel"), QStringLiteral("You can synchronizes with ")},
        {QStringLiteral("syncDownloadDropboxLabel"), QStringLiteral("If you don't have Dropbox")},
        {QStringLiteral("syncMigrateLabel"), QStringLiteral("2 Migrate")},
        {QStringLiteral("syncMigrateDescriptionLabel"), QStringLiteral("Once you sign in")},
        {QStringLiteral("syncLocateDescriptionLabel"), QStringLiteral("The app migrates")},
        {QStringLiteral("syncLocateButtonLabel"), QStringLiteral("Locate Wennick Notes folder")},
        {QStringLiteral("syncDoneLabel"), QStringLiteral("3 Done")},
        {QStringLiteral("syncDoneDescriptionLabel"), QStringLiteral("It's automatic")},
        {QStringLiteral("manageThemeButtonTitle"), QStringLiteral("manageThemeButtonTitle")},
        {QStringLiteral("manageThemeLabel"), QStringLiteral("manageThemeLabel")},
        {QStringLiteral("storeICloudLabel"), QStringLiteral("Store documents in iCloud")},
        {QStringLiteral("customLocationLabel"), QStringLiteral("Custom Location")},
        {QStringLiteral("downloadIOSVersionLabel"), QStringLiteral("Download iOS app")},
    };
    return table;
}

// Searches the table in order and localizes the key of the first match. An unknown property gives
// an empty string, so a mistyped name shows up as a blank label rather than an error.
QString PreferenceNotesViewController::label(const QString &property)
{
    for (const auto &[name, key] : labelKeys()) {
        if (name == property)
            return text(key);
    }
    return {};
}

PreferenceNotesViewController::PreferenceNotesViewController(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);

    auto *head = new QHBoxLayout;
    head->addWidget(wrappingLabel(label(QStringLiteral("notesTitleLabel")), this), 1);
    mainSwitch_ = new QCheckBox(label(QStringLiteral("notesEnableLabel")), this);
    // The state is set before the connection below is made, so showing the initial value does not
    // call the handler. It is read once here; no observer updates this switch later.
    mainSwitch_->setChecked(notesFeatureEnabled);
    // The handler is looked up at the moment of the toggle, so it may be set after the pane is
    // built. Until then a toggle changes only the box.
    connect(mainSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (mainSwitchHandler_)
            mainSwitchHandler_(on);
    });
    head->addWidget(mainSwitch_);
    outer->addLayout(head);

    auto *form = new QFormLayout;
    outer->addLayout(form);

    // Tab size, with the small and large pins at its ends.
    auto *sizeRow = new QHBoxLayout;
    smallImageView_ = new QLabel(this);
    smallImageView_->setPixmap(swatchPixmap(swatchSmallPath()));
    largeImageView_ = new QLabel(this);
    largeImageView_->setPixmap(swatchPixmap(swatchLargePath()));
    headerSizeSlider_ = new QSlider(Qt::Horizontal, this);
    headerSizeSlider_->setRange(int(MinimumHeaderSize), int(MaximumHeaderSize));
    headerSizeSlider_->setMinimumWidth(180);
    sizeRow->addWidget(smallImageView_);
    sizeRow->addWidget(headerSizeSlider_, 1);
    sizeRow->addWidget(largeImageView_);
    form->addRow(label(QStringLiteral("headerSizeLabel")), sizeRow);

    transparencyButton_ = button(label(QStringLiteral("editLabel")), this);
    connect(transparencyButton_, &QPushButton::clicked, this, [this] { showTransparencyPopover(transparencyButton_); });
    form->addRow(label(QStringLiteral("transparencyLabel")), transparencyButton_);

    colorsButton_ = button(label(QStringLiteral("editLabel")), this);
    connect(colorsButton_, &QPushButton::clicked, this, [this] { showColors(colorsButton_); });
    form->addRow(label(QStringLiteral("backgroundColorsLabel")), colorsButton_);

    fontWell_ = new FontWell(this);
    fontWell_->setDelegate(this);
    form->addRow(label(QStringLiteral("defaultFontLabel")), fontWell_);

    clickDelayButton_ = button(label(QStringLiteral("editLabel")), this);
    connect(clickDelayButton_, &QPushButton::clicked, this, [this] { showClickDelayPopover(clickDelayButton_); });
    form->addRow(label(QStringLiteral("clickDelayLabel")), clickDelayButton_);

    forcePlainText_ = new QCheckBox(label(QStringLiteral("forcePlainTextTitle")), this);
    // This reacts to changes made by code as well as by the user, which is why
    // showStoredForcePlainText blocks the box's signals while it sets the state.
    connect(forcePlainText_, &QCheckBox::toggled, this,
            [](bool on) { defaults().setBool(SettingsTable::KeyForcePlainText, on); });
    form->addRow(QString(), forcePlainText_);

    auto *themeRow = new QHBoxLayout;
    auto *themeIcon = new QLabel(this);
    const QImage icon = themeIconImage();
    // Scaling fits the icon inside 32 by 32 and keeps its proportions, so 64 by 48 becomes 32 by
    // 24. Without an image the label stays empty.
    if (!icon.isNull())
        themeIcon->setPixmap(QPixmap::fromImage(icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    QPushButton *manage = button(label(QStringLiteral("manageThemeButtonTitle")), this);
    connect(manage, &QPushButton::clicked, this, [this] { openThemeManagerWindow(); });
    themeRow->addWidget(themeIcon);
    themeRow->addWidget(manage);
    themeRow->addStretch(1);
    form->addRow(label(QStringLiteral("manageThemeLabel")), themeRow);

    // The notes folder.
    auto *folder = new QVBoxLayout;
    folder->addWidget(wrappingLabel(label(QStringLiteral("documentFolderDescriptionLabel")), this));
    documentsFolderPathField_ = new QLineEdit(this);
    // The field only displays the folder; typing a path would bypass the folder routes, which are
    // what change it.
    documentsFolderPathField_->setReadOnly(true);
    folder->addWidget(documentsFolderPathField_);
    pathControl_ = new PathControl(this);
    folder->addWidget(pathControl_);
    auto *folderButtons = new QHBoxLayout;
    QPushButton *change = button(label(QStringLiteral("changeButtonTitle")), this);
    QPushButton *reset = button(label(QStringLiteral("resetButtonTitle")), this);
    QPushButton *open = button(label(QStringLiteral("openButtonTitle")), this);
    folderSelectorButton_ = button(label(QStringLiteral("customLocationLabel")), this);
    connect(change, &QPushButton::clicked, this, [this] { changeDocumentsFolderPath(); });
    connect(reset, &QPushButton::clicked, this, [this] { resetDocumentsFolderPath(); });
    connect(open, &QPushButton::clicked, this, [this] { openInFinder(); });
    connect(folderSelectorButton_, &QPushButton::clicked, this, [this] { showFolderSelectorPopover(folderSelectorButton_); });
    folderButtons->addWidget(change);
    folderButtons->addWidget(reset);
    folderButtons->addWidget(open);
    folderButtons->addWidget(folderSelectorButton_);
    folderButtons->addStretch(1);
    folder->addLayout(folderButtons);
    iCloudBox_ = new QCheckBox(label(QStringLiteral("storeICloudLabel")), this);
    // Uses clicked rather than toggled because Qt sends clicked for a user's action but not for
    // setChecked. Refreshing the box from the stored setting therefore does not start another
    // switch of folder.
    connect(iCloudBox_, &QCheckBox::clicked, this, [this](bool on) { setUsesICloud(on); });
    folder->addWidget(iCloudBox_);
    auto *syncRow = new QHBoxLayout;
    QPushButton *sync = button(label(QStringLiteral("syncButtonLabel")), this);
    connect(sync, &QPushButton::clicked, this, [this] { showMigrationWindow(); });
    downloadIOSButton_ = button(label(QStringLiteral("downloadIOSVersionLabel")), this);
    connect(downloadIOSButton_, &QPushButton::clicked, this, [this] { downloadIOSVersion(downloadIOSButton_); });
    syncRow->addWidget(sync);
    syncRow->addWidget(downloadIOSButton_);
    syncRow->addStretch(1);
    folder->addLayout(syncRow);
    form->addRow(label(QStringLiteral("documentFolderLocationLabel")), folder);

    buildMigrationWindow();

    // The stored values are loaded only now because these functions use their controls without a
    // null check; calling one before its control exists would crash.
    showStoredHeaderSize();
    showStoredFont();
    showStoredICloud();
    showStoredForcePlainText();
    showFolder(NotesFolderRoutes::currentFolder());
    // The slider is connected once it shows the stored size, so that showing it writes nothing.
    connect(headerSizeSlider_, &QSlider::valueChanged, this, [this](int v) { setHeaderSize(v); });

    // Ties a defaults key to a refresh function and keeps the observer's token. The refresh
    // functions capture this pane, so the tokens must be kept until the destructor has removed the
    // observers.
    auto follow = [this](const QString &key, std::function<void()> show) {
        observers_.push_back(defaults().addObserver(key, [show](const QString &, const QVariant &) { show(); }));
    };
    follow(SettingsTable::KeyHeaderWindowSize, [this] { showStoredHeaderSize(); });
    follow(SettingsTable::KeyForcePlainText, [this] { showStoredForcePlainText(); });
    follow(SettingsTable::KeyDefaultUsesICloud, [this] { showStoredICloud(); });
    // Font family, name, size and colour are separate settings but one display, so a change to one
    // of the four rereads the whole font and its colour.
    for (const QString &key : {SettingsTable::KeyDefaultFontFamilyName, SettingsTable::KeyDefaultFontName,
                               SettingsTable::KeyDefaultFontPointSize, SettingsTable::KeyDefaultFontColor})
        follow(key, [this] { showStoredFont(); });
}

// Observers go first, since their callbacks hold a pointer to this pane and must not run once it
// is being torn down. The popover is created without the pane as parent, so it has to be deleted
// here; if it has already gone, the guarded pointer is null and the delete does nothing.
PreferenceNotesViewController::~PreferenceNotesViewController()
{
    for (int token : observers_)
        defaults().removeObserver(token);
    delete popover_.data();
}

void PreferenceNotesViewController::buildMigrationWindow()
{
    // The window flag makes this a separate top-level window although the pane is its parent, so
    // it is still destroyed with the pane. It is built once and then shown again on request.
    migrationWindow_ = new QWidget(this, Qt::Window | Qt::WindowStaysOnTopHint);
    migrationWindow_->setObjectName(QStringLiteral("MigrationWindow"));
    migrationWindow_->setWindowTitle(label(QStringLiteral("syncButtonLabel")));
    auto *layout = new QVBoxLayout(migrationWindow_);
    layout->setContentsMargins(20, 16, 20, 16);
    // Makes a section title by setting bold on a copy of the label's own font, which keeps the
    // family and size in use.
    auto heading = [this](const QString &property) {
        auto *l = wrappingLabel(label(property), migrationWindow_);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    layout->addWidget(heading(QStringLiteral("syncDownloadLabel")));
    layout->addWidget(wrappingLabel(label(QStringLiteral("syncDownloadDescriptionLabel")), migrationWindow_));
    layout->addWidget(wrappingLabel(label(QStringLiteral("syncDownloadDropboxLabel")), migrationWindow_));
    layout->addWidget(heading(QStringLiteral("syncMigrateLabel")));
    layout->addWidget(wrappingLabel(label(QStringLiteral("syncMigrateDescriptionLabel")), migrationWindow_));
    layout->addWidget(wrappingLabel(label(QStringLiteral("syncLocateDescriptionLabel")), migrationWindow_));
    QPushButton *locate = button(label(QStringLiteral("syncLocateButtonLabel")), migrationWindow_);
    connect(locate, &QPushButton::clicked, this, [this] { setupForDropboxSync(); });
    layout->addWidget(locate, 0, Qt::AlignLeft);
    layout->addWidget(heading(QStringLiteral("syncDoneLabel")));
    layout->addWidget(wrappingLabel(label(QStringLiteral("syncDoneDescriptionLabel")), migrationWindow_));
    migrationWindow_->setMinimumWidth(380);
}

// Prefers the live document controller's size, which may hold a fraction, and falls back to the
// stored whole number when there is no controller. The result is kept within 0 to 100, so 130
// reads as 100 and -5 as 0. NaN is tested separately because clamping would let it through.
double PreferenceNotesViewController::headerSize() const
{
    RBEdgeDocumentController *c = RBEdgeDocumentController::sharedDocumentController();
    const double size = c ? c->headerSize() : double(SettingsTable::checkedInteger(SettingsTable::KeyHeaderWindowSize));
    return std::isnan(size) ? MaximumHeaderSize : std::clamp(size, MinimumHeaderSize, MaximumHeaderSize);
}

// Brings the size into range, stores it, then hands it to the live controller if there is one.
// Given 42.7, the setting becomes 42 while the controller receives 42.7; given 120 both get 100.
// NaN is dropped before anything is written, as it has no meaningful whole number. The store
// triggers this pane's own observer, which moves the slider with signals blocked, so the call does
// not loop.
void PreferenceNotesViewController::setHeaderSize(double size)
{
    if (std::isnan(size))
        return;
    size = std::clamp(size, MinimumHeaderSize, MaximumHeaderSize);
    defaults().setInteger(SettingsTable::KeyHeaderWindowSize, qint64(std::trunc(size)));
    if (RBEdgeDocumentController *c = RBEdgeDocumentController::sharedDocumentController())
        c->setHeaderSize(size);
}

// Reads through the same static accessor that belongs to the popover's content class, so the pane
// keeps no opacity value of its own that could drift apart.
double PreferenceNotesViewController::transparency() const
{
    return TransparencyViewController::transparency();
}

void PreferenceNotesViewController::setTransparency(double value)
{
    TransparencyViewController::setTransparency(value);
}

std::optional<QFont> PreferenceNotesViewController::defaultFont() const
{
    return PreferenceController::sharedPreferenceController().defaultFont();
}

// An absent colour stays absent rather than turning into a default, so callers can tell "not set"
// from a real colour.
std::optional<QColor> PreferenceNotesViewController::defaultTextColor() const
{
    const std::optional<Color> color = PreferenceController::sharedPreferenceController().defaultTextColor();
    if (!color)
        return std::nullopt;
    return color->toQColor();
}

bool PreferenceNotesViewController::iCloudEnabled() const
{
    return NotesFolderRoutes::iCloudEnabled();
}

// Both conditions must hold. A stored choice of true reads as false while iCloud is not enabled,
// but the setting itself is left alone and counts again once iCloud is enabled.
bool PreferenceNotesViewController::usesICloud() const
{
    return iCloudEnabled() && defaults().boolForKey(SettingsTable::KeyDefaultUsesICloud);
}

// Hands the switch to the folder routes and refreshes the pane in the callback. The callback
// rereads the state instead of using the requested value, so a box the user has just ticked goes
// back to unticked if the setting did not change.
void PreferenceNotesViewController::setUsesICloud(bool on)
{
    NotesFolderRoutes::setUsesICloud(on, this, [this] {
        showStoredICloud();
        showFolder(NotesFolderRoutes::currentFolder());
    });
}

// Uses the first theme in the manager's list as the icon, and returns a null image when the list
// is empty; the constructor checks for that before scaling.
QImage PreferenceNotesViewController::themeIconImage() const
{
    ThemeManager &themes = ThemeManager::sharedManager();
    const QList<CharacterThemeEntry *> on = themes.allCharacterThemes();
    if (on.isEmpty())
        return {};
    return themes.representedImageForCharacterThemeKey(on.first()->key());
}

QString PreferenceNotesViewController::swatchSmallPath()
{
    return swatchPath(QStringLiteral("PinSwatchSmall"));
}

QString PreferenceNotesViewController::swatchLargePath()
{
    return swatchPath(QStringLiteral("PinSwatchLarge"));
}

// Turns the well's font into the separate family, name, size and colour settings. QFontInfo
// reports the font actually in use, which can differ from the one requested, so the stored family
// is one that this system resolved.
void PreferenceNotesViewController::fontWellDidChange(FontWell *well)
{
    const QFont font = well->wellFont();
    const QString family = QFontInfo(font).family();
    // The name a later read resolves: the family, followed by its style when it has one.
    QString name = family;
    const QString style = QFontInfo(font).styleName();
    // The style is added only if the font database lists it for this family. Family "Helvetica"
    // with the listed style "Bold" gives "Helvetica Bold"; an unlisted style leaves just
    // "Helvetica".
    if (!style.isEmpty() && QFontDatabase::styles(family).contains(style))
        name += QLatin1Char(' ') + style;
    // A font sized in pixels reports a point size of -1, which the clamp raises to the minimum.
    // Fractions are cut off when the size is stored below, so 13.5 becomes 13, provided that is
    // within the limits.
    const double size = std::clamp(font.pointSizeF(), FontWell::MinimumPointSize, FontWell::MaximumPointSize);
    platform::UserDefaults &d = defaults();
    // The well keeps the font as chosen rather than following each of these writes.
    const bool wasWriting = std::exchange(writingFont_, true);
    d.setObject(SettingsTable::KeyDefaultFontFamilyName, family);
    d.setObject(SettingsTable::KeyDefaultFontName, name);
    d.setInteger(SettingsTable::KeyDefaultFontPointSize, qint64(std::trunc(size)));
    // Without a colour in the well, the stored colour is left as it was rather than cleared.
    if (const std::optional<QColor> color = well->color())
        d.setObject(SettingsTable::KeyDefaultFontColor, CGColorAdditions::hexadecimalValueOfAnNSColor(Color::fromQColor(*color)));
    // Puts back the earlier value instead of plain false, so that a nested call does not lift the
    // guard while an outer one is still writing.
    writingFont_ = wasWriting;
    d.synchronize();
}

// The path shown is the one the route returns, so the display follows the route's result and not a
// value remembered here.
void PreferenceNotesViewController::changeDocumentsFolderPath()
{
    showFolder(NotesFolderRoutes::chooseFolder(this));
}

void PreferenceNotesViewController::resetDocumentsFolderPath()
{
    showFolder(NotesFolderRoutes::reset());
}

// Asks the routes for the current folder each time instead of trusting the text in the field.
void PreferenceNotesViewController::openInFinder()
{
    platform::FileManager::showFolder(NotesFolderRoutes::currentFolder());
}

void PreferenceNotesViewController::openThemeManagerWindow()
{
    ThemeManagerWindowController::shared().showWindow();
}

// Sizes the window to its content before centring it, because the position is worked out from the
// size. Over a parent centred at (500, 400), a window of 380 by 200 lands with its corner at about
// (310, 300). Raising and activating matter when it is already open behind others: show alone
// would not bring it forward.
void PreferenceNotesViewController::showMigrationWindow()
{
    migrationWindow_->adjustSize();
    if (QWidget *top = window()) {
        QRect frame = migrationWindow_->frameGeometry();
        frame.moveCenter(top->geometry().center());
        migrationWindow_->move(frame.topLeft());
    }
    migrationWindow_->show();
    migrationWindow_->raise();
    migrationWindow_->activateWindow();
}

void PreferenceNotesViewController::setupForDropboxSync()
{
    showFolder(NotesFolderRoutes::locateSyncFolder(migrationWindow_));
}

void PreferenceNotesViewController::setDropboxPathTo(const QString &folder)
{
    showFolder(NotesFolderRoutes::setDropboxPathTo(folder));
}

// The pointer is cleared before close is called, so code that runs during closing and comes back
// here finds nothing left to do. Deletion is deferred because the call can come from the popover's
// own content through colorSetDidChange; deleting at once would destroy an object whose method is
// still running. The close signal also requests deletion, and Qt allows such repeated requests.
void PreferenceNotesViewController::closePopover()
{
    if (!popover_)
        return;
    NotePopover *shown = popover_;
    popover_ = nullptr;
    shown->close();
    shown->deleteLater();
}

// Takes ownership of the content and passes it to a new popover, after closing the previous one to
// keep to a single popover. The content must not be null, since its title is set unchecked, and
// this has to happen before the move empties the pointer.
void PreferenceNotesViewController::showPopover(std::unique_ptr<QWidget> content, const QString &title,
                                                NotePopover::Behavior behavior, QWidget *sender)
{
    closePopover();
    content->setWindowTitle(title);
    auto *popover = new NotePopover(true);
    popover->setBehavior(behavior);
    popover->setContent(std::move(content));
    // Covers a popover that closes by itself rather than through closePopover. Once the deferred
    // deletion has run, the guarded pointer turns null; until then popover() can still return the
    // closed one.
    connect(popover, &NotePopover::didClose, popover, &QObject::deleteLater);
    popover_ = popover;
    QWidget *anchor = sender ? sender : this;
    // The anchor's area is taken in Qt's global coordinates and then converted to the platform
    // layer's coordinates, which the popover expects. A null sender makes the whole pane the
    // anchor.
    const QRectF rect(anchor->mapToGlobal(QPointF(0, 0)), QSizeF(anchor->size()));
    popover->showRelativeToRect(platform::ScreenList::fromQt(rect), NotePopover::Side::Right);
}

void PreferenceNotesViewController::showClickDelayPopover(QWidget *sender)
{
    showPopover(std::make_unique<ClickDelayViewController>(), text(QStringLiteral("Delay")), NotePopover::Behavior::Transient,
                sender ? sender : clickDelayButton_);
}

void PreferenceNotesViewController::showTransparencyPopover(QWidget *sender)
{
    showPopover(std::make_unique<TransparencyViewController>(), text(QStringLiteral("Transparency")),
                NotePopover::Behavior::Transient, sender ? sender : transparencyButton_);
}

// The delegate is set while the content is still held here, before the move. It is what lets the
// content report back, and that report closes this popover through colorSetDidChange.
void PreferenceNotesViewController::showColors(QWidget *sender)
{
    auto content = std::make_unique<CustomiseColourViewController>();
    content->setDelegate(this);
    showPopover(std::move(content), text(QStringLiteral("Colors")), NotePopover::Behavior::ApplicationDefined,
                sender ? sender : colorsButton_);
}

// Works as showColors does, but its content reports to the other colorSetDidChange overload, which
// also refreshes the folder display.
void PreferenceNotesViewController::showFolderSelectorPopover(QWidget *sender)
{
    auto content = std::make_unique<FolderSelectorViewController>();
    content->setDelegate(this);
    showPopover(std::move(content), QString(), NotePopover::Behavior::ApplicationDefined,
                sender ? sender : folderSelectorButton_);
}

void PreferenceNotesViewController::downloadIOSVersion(QWidget *sender)
{
    showPopover(std::make_unique<ICloudDocumentHelpViewController>(), QString(), NotePopover::Behavior::Transient,
                sender ? sender : downloadIOSButton_);
}

// The argument type alone tells the two overloads apart. This one only closes the popover: the
// pane shows no colours of its own that would need a refresh.
void PreferenceNotesViewController::colorSetDidChange(CustomiseColourViewController *)
{
    closePopover();
}

void PreferenceNotesViewController::colorSetDidChange(FolderSelectorViewController *)
{
    // The folder may have changed in the popover.
    showFolder(NotesFolderRoutes::currentFolder());
    closePopover();
}

// The text field and the path control are set together here so that they do not show different
// folders. It changes the display only and writes no setting.
void PreferenceNotesViewController::showFolder(const QString &folder)
{
    documentsFolderPathField_->setText(folder);
    pathControl_->setPath(folder);
}

// Blocking signals keeps setValue from calling setHeaderSize, which would write back the value
// just read; the slider still redraws.
void PreferenceNotesViewController::showStoredHeaderSize()
{
    const QSignalBlocker block(headerSizeSlider_);
    // 0 is a size the slider sets; a size out of range reads as 100, as at start-up.
    const QString key = SettingsTable::KeyHeaderWindowSize;
    // The key's presence is tested so that a stored 0 counts as a real size, while a missing key
    // takes the value from the settings table. Stored 0 shows as 0 and stored 150 as 100; a
    // negative value such as -3 also shows as 100.
    qint64 stored = defaults().hasKey(key) ? defaults().integerForKey(key) : SettingsTable::checkedInteger(key);
    if (stored < qint64(MinimumHeaderSize) || stored > qint64(MaximumHeaderSize))
        stored = qint64(MaximumHeaderSize);
    headerSizeSlider_->setValue(int(stored));
}

// Does nothing while fontWellDidChange is writing, when the settings may be a mix of new family
// and old size. If no default font can be read, the well keeps its present font, whereas the
// colour is passed on even when absent.
void PreferenceNotesViewController::showStoredFont()
{
    if (writingFont_)
        return;
    if (const std::optional<QFont> font = defaultFont())
        fontWell_->setWellFont(*font);
    fontWell_->setColor(defaultTextColor());
}

// Shows the effective state from usesICloud, not the raw setting, so the box is unticked while
// iCloud is not enabled.
void PreferenceNotesViewController::showStoredICloud()
{
    const QSignalBlocker block(iCloudBox_);
    iCloudBox_->setChecked(usesICloud());
}

void PreferenceNotesViewController::showStoredForcePlainText()
{
    // Without the block, setting the box would run its toggled handler and store the value that
    // was just read.
    const QSignalBlocker block(forcePlainText_);
    forcePlainText_->setChecked(defaults().boolForKey(SettingsTable::KeyForcePlainText));
}
