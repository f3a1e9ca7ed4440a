#pragma once

// The settings service: brings the defaults of the "UserDefaults" resource in at start-up and
// answers the questions other parts ask about settings. The preference window is built apart.

#include "framework/Color.h"
#include "platform/text/TextAttributes.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

// The preference window, built above this folder; the settings service owns it once made.
class PreferenceWindow {
public:
    virtual ~PreferenceWindow() = default;
    virtual void openPreferences() = 0;
    virtual void updateToolbar() = 0;
    // The window itself, for dialogs shown over it.
    virtual QWidget *windowWidget() const = 0;
};

class PreferenceController {
public:
    static PreferenceController &sharedPreferenceController();
    // Tests: deletes the shared instance and its alert window; the next use makes a new one,
    // which copies the defaults in again.
    static void resetSharedForTesting();

    // Copies in every key of the defaults resource that has no value yet, then writes the
    // defaults to disk. Keys with a value are never touched.
    void updateUserDefaults();

    // Window level of a collapsed tab on an edge.
    long windowLevelForAnchor(long anchor) const;
    double transparency() const;
    double transparency(bool collapsed) const;

    // Nothing when a font name is stored that names no installed font.
    std::optional<QFont> defaultFont() const;
    std::optional<Color> defaultTextColor() const;
    // The default font and text colour as text attributes, each only when there is one.
    platform::TextAttributes defaultTextAttributes() const;
    // The attributed-text forms of a font and a colour (none for a colour without RGB).
    static platform::TextFont textFontFrom(const QFont &font);
    static std::optional<platform::TextColor> textColorFrom(const Color &color);

    void setLaunchOnStartup(bool launch);
    static QString launcherIdentifierFor(const QString &bundleIdentifier);
    void setIconSize(double size);
    // What a new icon size changes in the open notes; the document side sets it at start-up.
    static void setIconSizeHandler(std::function<void()> handler);

    // One-time notices: shown a second later unless the user chose "Do not show this again".
    void showAlertWithMessgae(const QString &message, const QString &key);
    void doNotShowAgainButtonClicked();
    void okClicked();
    QString currentAlertKey() const { return currentAlertKey_; }
    QWidget *alertWindow() const { return alertWindow_; }

    // Access to the file manager's tag settings, chosen by the user in two steps.
    void openFinderPreferences();
    void selectFinderPreferences();
    static bool panelShouldEnableURL(const QString &path);
    // Stores a bookmark of the chosen file under key when it is a property list.
    static bool takeFinderPreferencesFile(const QString &path, const QString &key);

    QString editLabel() const;

    // The preference window is made on first need by the maker registered at start-up;
    // without one, opening it does nothing.
    static void setPreferenceWindowMaker(std::function<std::unique_ptr<PreferenceWindow>()> maker);
    void openPreferences();
    // Only when the window is made.
    void updateToolbar();
    PreferenceWindow *preferenceWindow() const { return preferenceWindow_.get(); }

private:
    PreferenceController();
    void buildAlertWindow();

    QString currentAlertKey_;
    QPointer<QWidget> alertWindow_;
    QLabel *alertMessageField_ = nullptr;
    QPushButton *doNotShowAgainButton_ = nullptr;
    QPushButton *okButton_ = nullptr;
    std::unique_ptr<PreferenceWindow> preferenceWindow_;
};
