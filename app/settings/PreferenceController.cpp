/*
 * Fills in missing user defaults on construction, then turns stored settings into values ready for
 * use: window levels, opacity, fonts and text attributes. It also carries out actions that take
 * more than a write, such as switching the login item, showing notices that can be turned off, and
 * collecting two Finder files as bookmarks. The getters read the settings again on every call, so
 * they need no refresh after a change. The icon size handler and the window maker are kept outside
 * the instance, so they can be registered before it exists and outlive a reset.
 */
#include "app/settings/PreferenceController.h"

#include "app/settings/Q4Manager.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/SettingsTable.h"
#include "app/settings/Xattr.h"
#include "framework/CGColorAdditions.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PlistValue.h"
#include "platform/loginitems/LoginItems.h"
#include "platform/windows/WindowLevel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

QString tr(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

const QString FinderPreferencesFileName = QStringLiteral("com.apple.finder.plist");

std::function<void()> &iconSizeHandler()
{
    static std::function<void()> handler;
    return handler;
}

std::function<std::unique_ptr<PreferenceWindow>()> &preferenceWindowMaker()
{
    static std::function<std::unique_ptr<PreferenceWindow>()> maker;
    return maker;
}

PreferenceController *sharedInstance = nullptr; // lives until the process ends

} // namespace

// The first call also fills in the defaults. Creation is not locked, so it must not race with a
// call from another thread.
PreferenceController &PreferenceController::sharedPreferenceController()
{
    if (!sharedInstance)
        sharedInstance = new PreferenceController;
    return *sharedInstance;
}

void PreferenceController::resetSharedForTesting()
{
    // The notice window has no parent and is not owned by the controller, so it is deleted by
    // hand, and first, because its buttons call back into the controller.
    if (sharedInstance)
        delete sharedInstance->alertWindow_.data();
    // The exchange clears the pointer before the destructor runs, so the next call to
    // sharedPreferenceController builds a new instance.
    delete std::exchange(sharedInstance, nullptr);
}

PreferenceController::PreferenceController()
{
    updateUserDefaults();
}

void PreferenceController::updateUserDefaults()
{
    const QString path = platform::Bundle::main().pathForResource(QStringLiteral("UserDefaults"), QStringLiteral("plist"));
    if (path.isEmpty())
        return;
    platform::Error error;
    const std::optional<QVariant> resource = platform::readPlistFile(path, &error);
    // A file that cannot be read, or whose root is not a dictionary, leaves the defaults
    // untouched.
    if (!resource || resource->typeId() != QMetaType::QVariantMap) {
        qWarning() << "defaults resource unreadable:" << error.description;
        return;
    }
    const QVariantMap values = resource->toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Values already present win. The resource's values are stored like any setting, so a
        // later change in the resource does not reach keys that exist by then.
        if (!defaults().hasKey(it.key()))
            defaults().setObject(it.key(), it.value());
    }
    defaults().synchronize();
}

// The order of the tests matters. With floating off the anchor plays no part; a top anchor is
// settled before the Dock and RBEdgeBelowMenuBar are looked at, so those two affect only the other
// anchors.
long PreferenceController::windowLevelForAnchor(long anchor) const
{
    if (defaults().integerForKey(QStringLiteral("RBFloatOnTop")) == 0)
        return platform::NormalWindowLevel;
    if (anchor == AnchorTop)
        return platform::MainMenuWindowLevel + 4;
    if (RimletsExtension::dockIsHidden() || defaults().boolForKey(QStringLiteral("RBEdgeBelowMenuBar")))
        return platform::DockWindowLevel - 2;
    return platform::MainMenuWindowLevel + 4;
}

double PreferenceController::transparency() const
{
    return double(SettingsTable::checkedFloat(SettingsTable::KeyNotesTransparency));
}

double PreferenceController::transparency(bool collapsed) const
{
    if (!collapsed)
        return transparency();
    return double(SettingsTable::checkedFloat(SettingsTable::KeyNotesTransparencyCollapsed));
}

// The font name goes before the family. A name that matches no installed font gives nullopt and
// does not fall back to the family; only when both are empty does the application font come back,
// at 13 points whatever size is stored.
std::optional<QFont> PreferenceController::defaultFont() const
{
    const QString family = defaults().stringForKey(QStringLiteral("RBDefaultFontFamilyName"));
    const QString name = defaults().stringForKey(QStringLiteral("RBDefaultFontName"));
    const double size = double(SettingsTable::checkedInteger(SettingsTable::KeyDefaultFontPointSize));
    auto fontNamed = [size](const QString &fontName) -> std::optional<QFont> {
        // A font name is a family here, or a family followed by a style ("DejaVu Sans Bold").
        const QStringList families = QFontDatabase::families();
        for (const QString &f : families) {
            // The rest must be a real style of that family. For "DejaVu Sans Mono Bold" the family
            // "DejaVu Sans" leaves "Mono Bold", which is no style of it, so the search goes on to
            // "DejaVu Sans Mono" with "Bold".
            if (fontName == f || (fontName.startsWith(f + QLatin1Char(' ')) &&
                                  QFontDatabase::styles(f).contains(fontName.mid(f.size() + 1)))) {
                QFont font(f);
                if (fontName != f)
                    font.setStyleName(fontName.mid(f.size() + 1));
                // Qt accepts only sizes above zero, so a stored zero or negative size becomes 0.1.
                font.setPointSizeF(size > 0 ? size : 0.1);
                return font;
            }
        }
        return std::nullopt;
    };
    if (!name.isEmpty())
        return fontNamed(name);
    if (!family.isEmpty())
        return fontNamed(family);
    QFont user = QGuiApplication::font();
    user.setPointSizeF(13);
    return user;
}

// Gives nullopt both when no colour is stored and when the text does not read as one;
// defaultTextAttributes then sets no foreground colour.
std::optional<Color> PreferenceController::defaultTextColor() const
{
    const QString stored = defaults().stringForKey(QStringLiteral("RBDefaultFontColor"));
    if (stored.isEmpty())
        return std::nullopt;
    return CGColorAdditions::colorWithHexString(stored);
}

platform::TextFont PreferenceController::textFontFrom(const QFont &font)
{
    platform::TextFont f;
    // The family stays readable through TextFont::familyName(), which cuts at the first dash.
    f.postScriptName = font.family();
    // Spaces are dropped from the style only: "DejaVu Sans" with "Bold Oblique" becomes "DejaVu
    // Sans-BoldOblique".
    QString style = font.styleName();
    style.remove(QLatin1Char(' '));
    if (!style.isEmpty())
        f.postScriptName += QLatin1Char('-') + style;
    // pointSizeF is -1 for a font sized in pixels; 12 stands in for it.
    f.pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    f.bold = font.bold();
    f.italic = font.italic();
    return f;
}

std::optional<platform::TextColor> PreferenceController::textColorFrom(const Color &color)
{
    const std::optional<Color> rgb = color.toCalibratedRGB();
    if (!rgb)
        return std::nullopt;
    platform::TextColor c;
    c.red = rgb->red();
    c.green = rgb->green();
    c.blue = rgb->blue();
    c.alpha = rgb->alpha();
    c.space = platform::TextColor::Space::GenericRGB;
    return c;
}

platform::TextAttributes PreferenceController::defaultTextAttributes() const
{
    platform::TextAttributes attributes;
    if (const std::optional<QFont> font = defaultFont())
        attributes.setFont(textFontFrom(*font));
    if (const std::optional<Color> color = defaultTextColor())
        attributes.setForegroundColor(textColorFrom(*color));
    return attributes;
}

// Any identifier other than the one tested, an empty one included, gets the second launcher.
// Switching the entry and asking about it must both go through here, or they would concern
// different entries.
QString PreferenceController::launcherIdentifierFor(const QString &bundleIdentifier)
{
    if (bundleIdentifier == QLatin1String("com.pellmoor.skerrit.free"))
        return QStringLiteral("com.pellmoor.skerrit.free.launcher");
    return QStringLiteral("com.pellmoor.skerrit.launcher");
}

void PreferenceController::setLaunchOnStartup(bool launch)
{
    // The login item is the launcher beside the program; the setting holds what the entry
    // says afterwards, so a failed switch never shows as done.
    const QString launcher = launcherIdentifierFor(Q4Manager().bundleID());
    // The launcher is expected in the same directory as the running executable.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/skerrit-launcher");
    if (!platform::LoginItems::setEnabled(launcher, program, launch))
        qWarning("%s", "Couldn't change the setting.");
    defaults().setBool(QStringLiteral("RBLaunchOnStartup"), platform::LoginItems::isEnabled(launcher));
}

void PreferenceController::setIconSize(double size)
{
    // The fraction is cut off, so 48.9 is stored as 48. The handler gets no argument, so the new
    // value has to be stored before it is called.
    defaults().setInteger(QStringLiteral("VLTIconSize"), qint64(std::trunc(size)));
    if (iconSizeHandler())
        iconSizeHandler()();
}

void PreferenceController::setIconSizeHandler(std::function<void()> handler)
{
    iconSizeHandler() = std::move(handler);
}

// Built at the first notice and reused for later ones, which only change its texts. The window is
// set up to appear without taking the keyboard focus from the program in use.
void PreferenceController::buildAlertWindow()
{
    if (alertWindow_)
        return;
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setObjectName(QStringLiteral("PreferenceAlertWindow"));
    alertMessageField_ = new QLabel(window);
    alertMessageField_->setWordWrap(true);
    alertMessageField_->setMinimumWidth(320);
    doNotShowAgainButton_ = new QPushButton(window);
    okButton_ = new QPushButton(window);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(doNotShowAgainButton_);
    buttons->addWidget(okButton_);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(alertMessageField_);
    layout->addLayout(buttons);
    QObject::connect(doNotShowAgainButton_, &QPushButton::clicked, window, [this] { doNotShowAgainButtonClicked(); });
    QObject::connect(okButton_, &QPushButton::clicked, window, [this] { okClicked(); });
    alertWindow_ = window;
}

// Each notice has its own switch: the key "Tips" is looked up as "PreferenceAlert_Tips". There is
// one window, so a new notice replaces the text and key of one still on screen.
void PreferenceController::showAlertWithMessgae(const QString &message, const QString &key)
{
    const QString fullKey = QStringLiteral("PreferenceAlert_%1").arg(key);
    if (defaults().boolForKey(fullKey))
        return;   // turned off; a notice on screen keeps the key its buttons act on
    currentAlertKey_ = fullKey;
    buildAlertWindow();
    alertMessageField_->setText(message);
    doNotShowAgainButton_->setText(tr("Do not show this again"));
    okButton_->setText(tr("OK"));
    alertWindow_->setWindowTitle(QString());
    // The size must be settled before the window is centred. A 360 x 100 notice on a 1920 x 1080
    // screen goes to (780, 490).
    alertWindow_->adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        alertWindow_->move(screen->geometry().center() - alertWindow_->rect().center());
    // The window may be deleted during the one-second wait; the guarded copy then reads as null
    // and nothing is shown.
    QPointer<QWidget> window = alertWindow_;
    platform::MainQueue::after(1.0, [window] {
        if (window)
            window->show();
    });
}

void PreferenceController::doNotShowAgainButtonClicked()
{
    // The key is empty once a notice has been answered, so another click writes nothing.
    if (!currentAlertKey_.isEmpty())
        defaults().setBool(currentAlertKey_, true);
    currentAlertKey_.clear();
    if (alertWindow_)
        alertWindow_->hide();
}

// Leaves the notice's switch alone, so the same notice can appear again.
void PreferenceController::okClicked()
{
    currentAlertKey_.clear();
    if (alertWindow_)
        alertWindow_->hide();
}

// Only the file name counts; the folder is not compared.
bool PreferenceController::panelShouldEnableURL(const QString &path)
{
    return QFileInfo(path).fileName() == FinderPreferencesFileName;
}

bool PreferenceController::takeFinderPreferencesFile(const QString &path, const QString &key)
{
    // The file must have the right name, read as a property list and yield a bookmark before the
    // setting is written. A failure at any step leaves an earlier bookmark in place.
    if (!panelShouldEnableURL(path) || !platform::readPlistFile(path))
        return false;
    const std::optional<QByteArray> bookmark = platform::Bookmark::create(path);
    if (!bookmark)
        return false;
    defaults().setObject(key, *bookmark);
    return true;
}

// First of two steps, each asking for a file of the same name in a different folder. Cancelling,
// or choosing a file that is refused, ends the sequence, so the second dialog appears only after
// the first bookmark is stored.
void PreferenceController::openFinderPreferences()
{
    // The dialogs are shown over the preference window.
    openPreferences();
    const QString start = QDir::homePath() + QStringLiteral("/Library/SyncedPreferences");
    // Without a preference window the dialog opens with no parent.
    const QString chosen = QFileDialog::getOpenFileName(preferenceWindow_ ? preferenceWindow_->windowWidget() : nullptr, tr("Enabling Finder Tag 1"), start, FinderPreferencesFileName);
    if (chosen.isEmpty() || !takeFinderPreferencesFile(chosen, QStringLiteral("FinderTagBookmark")))
        return;
    // The second dialog waits on the main queue, so this call returns first. The captured this
    // relies on the shared instance still being there a second later.
    platform::MainQueue::after(1.0, [this] { selectFinderPreferences(); });
}

void PreferenceController::selectFinderPreferences()
{
    const QString start = QDir::homePath() + QStringLiteral("/Library/Preferences");
    const QString chosen = QFileDialog::getOpenFileName(preferenceWindow_ ? preferenceWindow_->windowWidget() : nullptr, tr("Enabling Finder Tag 2"), start, FinderPreferencesFileName);
    if (chosen.isEmpty() || !takeFinderPreferencesFile(chosen, QStringLiteral("FinderPreferences")))
        return;
    // Both bookmarks are stored by now; they are synchronized before the tags are initialized.
    defaults().synchronize();
    Xattr::sharedXattr().initializeTags();
}

QString PreferenceController::editLabel() const
{
    return tr("editLabel");
}

void PreferenceController::setPreferenceWindowMaker(std::function<std::unique_ptr<PreferenceWindow>()> maker)
{
    preferenceWindowMaker() = std::move(maker);
}

void PreferenceController::openPreferences()
{
    // The window is made on first use and kept. If no maker is registered, or it returns nothing,
    // the call has no effect and the next one tries again.
    if (!preferenceWindow_ && preferenceWindowMaker())
        preferenceWindow_ = preferenceWindowMaker()();
    if (preferenceWindow_)
        preferenceWindow_->openPreferences();
}

void PreferenceController::updateToolbar()
{
    // Does not create the window: without one there is no toolbar to update.
    if (preferenceWindow_)
        preferenceWindow_->updateToolbar();
}
