#pragma once

// The Notes pane of the preference window: tab size, opacity, colour sets, default font and
// colour of new notes, click delay, plain-text pasting and the notes folder with its routes (a
// chosen folder, the sync service's notes folder, the cloud folder). Controls write the user
// defaults and then tell the live objects; they follow the defaults when something else writes
// them. The pane keeps at most one popover open.

#include "app/preferences/CustomiseColourViewController.h"
#include "app/preferences/FolderSelectorViewController.h"
#include "app/preferences/FontWell.h"
#include "app/windows/NotePopover.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PathControl;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class PreferenceNotesViewController : public QWidget,
                                      public CustomiseColourViewControllerDelegate,
                                      public FolderSelectorViewControllerDelegate,
                                      public FontWellDelegate {
public:
    explicit PreferenceNotesViewController(QWidget *parent = nullptr);
    ~PreferenceNotesViewController() override;

    // Tab size, 0 to 100: stored as a whole number, passed on as given (brought into range).
    static constexpr double MinimumHeaderSize = 0;
    static constexpr double MaximumHeaderSize = 100;
    double headerSize() const;
    void setHeaderSize(double size);
    double transparency() const;
    void setTransparency(double value);
    std::optional<QFont> defaultFont() const;
    std::optional<QColor> defaultTextColor() const;
    bool usesICloud() const;
    void setUsesICloud(bool on);
    bool iCloudEnabled() const;
    QImage themeIconImage() const;
    static QString swatchSmallPath();
    static QString swatchLargePath();

    // The label of a property ("headerSizeLabel", "syncButtonLabel" ...): the localized text of
    // its key; empty for a property of no label.
    static QString label(const QString &property);
    static const std::vector<std::pair<QString, QString>> &labelKeys();

    // The font well's changes become the default font and colour of new notes.
    void fontWellDidChange(FontWell *well) override;

    // The notes folder.
    void changeDocumentsFolderPath();
    void resetDocumentsFolderPath();
    void openInFinder();
    void openThemeManagerWindow();
    void showMigrationWindow();
    void setupForDropboxSync();
    void setDropboxPathTo(const QString &folder);

    // Popovers, each beside its button (or the given widget).
    void showClickDelayPopover(QWidget *sender = nullptr);
    void showTransparencyPopover(QWidget *sender = nullptr);
    void showColors(QWidget *sender = nullptr);
    void showFolderSelectorPopover(QWidget *sender = nullptr);
    void downloadIOSVersion(QWidget *sender = nullptr);
    // Closes the pane's popover and forgets it.
    void colorSetDidChange(CustomiseColourViewController *controller) override;
    void colorSetDidChange(FolderSelectorViewController *controller) override;
    NotePopover *popover() const { return popover_; }

    // What the text-note switch does; the application sets it.
    void setMainSwitchHandler(std::function<void(bool)> handler) { mainSwitchHandler_ = std::move(handler); }

    FontWell *fontWell() const { return fontWell_; }
    QSlider *headerSizeSlider() const { return headerSizeSlider_; }
    QCheckBox *forcePlainTextBox() const { return forcePlainText_; }
    QCheckBox *iCloudBox() const { return iCloudBox_; }
    QCheckBox *mainSwitch() const { return mainSwitch_; }
    QLineEdit *documentsFolderPathField() const { return documentsFolderPathField_; }
    PathControl *pathControl() const { return pathControl_; }
    QWidget *migrationWindow() const { return migrationWindow_; }

private:
    void buildMigrationWindow();
    void showPopover(std::unique_ptr<QWidget> content, const QString &title, NotePopover::Behavior behavior, QWidget *sender);
    void closePopover();
    void showFolder(const QString &folder);
    void showStoredHeaderSize();
    void showStoredFont();
    void showStoredICloud();
    void showStoredForcePlainText();

    QPointer<NotePopover> popover_;
    QLabel *smallImageView_ = nullptr;
    QLabel *largeImageView_ = nullptr;
    FontWell *fontWell_ = nullptr;
    QLineEdit *documentsFolderPathField_ = nullptr;
    QWidget *migrationWindow_ = nullptr;
    QCheckBox *mainSwitch_ = nullptr;
    PathControl *pathControl_ = nullptr;

    QSlider *headerSizeSlider_ = nullptr;
    QCheckBox *forcePlainText_ = nullptr;
    QCheckBox *iCloudBox_ = nullptr;
    QPushButton *transparencyButton_ = nullptr;
    QPushButton *colorsButton_ = nullptr;
    QPushButton *clickDelayButton_ = nullptr;
    QPushButton *folderSelectorButton_ = nullptr;
    QPushButton *downloadIOSButton_ = nullptr;
    std::function<void(bool)> mainSwitchHandler_;
    bool writingFont_ = false;
    std::vector<int> observers_;
};
