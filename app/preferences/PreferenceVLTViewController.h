#pragma once

// The Veltrin pane: how folder notes show their browser (icon size and spacing, the mini title
// tab, alias icons, the black or white look, title font sizes, opacity, three browser options)
// and the folders the application may open. It keeps no settings of its own: every control
// reads and writes the user defaults, tells the open folder notes, and follows the defaults
// when something else writes them.

#include "app/preferences/SliderViewController.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class NotePopover;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

class PreferenceVLTViewController : public QWidget, public SliderViewControllerDelegate {
    Q_OBJECT
public:
    // The controls' ranges.
    static constexpr int IconSizeMin = 60;
    static constexpr int IconSizeMax = 256;
    static constexpr int IconSpacingMin = 0;
    static constexpr int IconSpacingMax = 100;
    static constexpr int FontSizeMin = 3;
    static constexpr int FontSizeMax = 16;
    static constexpr double OpacityMin = 0.2;
    static constexpr double OpacityMax = 1.0;

    explicit PreferenceVLTViewController(QWidget *parent = nullptr);
    ~PreferenceVLTViewController() override;

    // Stored as whole numbers, brought into the control's range.
    double iconSize() const;
    void setIconSize(double size);
    double iconSpacing() const;
    void setIconSpacing(double spacing);
    bool useMiniVLT() const;
    void setUseMiniVLT(bool mini);
    bool getOriginalIcon() const;
    void setGetOriginalIcon(bool original);
    // 1 the white look, other values the black look.
    long selectedThemeTag() const;
    void setSelectedThemeTag(long tag);
    // 13 (grid) and 14 (list) when nothing usable is stored.
    long gridFontSize() const;
    void setGridFontSize(long size);
    QString gridFontSizeString() const;
    long listFontSize() const;
    void setListFontSize(long size);
    QString listFontSizeString() const;
    float opacity() const;
    void setOpacity(double opacity);

    // Opens the opacity popover beside sender, replacing one already open.
    void opacity(QWidget *sender);
    NotePopover *popover() const;
    // The slider popover's report (tag 0 is the opacity).
    void sliderViewControllerDidChange(SliderViewController *controller, double value) override;
    void openAliasSolver();

    QSlider *iconSizeSlider() const { return iconSizeSlider_; }
    QSlider *iconSpacingSlider() const { return iconSpacingSlider_; }
    QCheckBox *miniVLTCheckBox() const { return miniVLT_; }
    QCheckBox *originalIconCheckBox() const { return originalIcon_; }
    QRadioButton *blackThemeButton() const { return blackTheme_; }
    QRadioButton *whiteThemeButton() const { return whiteTheme_; }
    QSlider *gridFontSizeControl() const { return gridFontSize_; }
    QSlider *listFontSizeControl() const { return listFontSize_; }
    QLabel *gridFontSizeText() const { return gridFontSizeText_; }
    QLabel *listFontSizeText() const { return listFontSizeText_; }
    QPushButton *opacityButton() const { return opacityButton_; }
    // "RBIncludeRevealInFinder", "RBOpenFolderAliasInFinder", "RBDimSmartFolderIcon".
    QCheckBox *optionCheckBox(const QString &key) const;
    QLabel *imageViewSmall() const { return imageViewSmall_; }
    QLabel *imageViewLarge() const { return imageViewLarge_; }
    QLabel *iconSpacingSmall() const { return iconSpacingSmall_; }
    QLabel *iconSpacingLarge() const { return iconSpacingLarge_; }

    QString accessibleFoldersLabel() const;
    QString accessibleFoldersDescriptionLabel() const;
    QString vltIconSizeLabel() const;
    QString vltIconSpacingLabel() const;
    QString useMiniVLTLabel() const;
    QString includeRevealInFinderLabel() const;
    QString openFolderAliasInFinderLabel() const;
    QString dimSmartFolderIconLabel() const;
    QString editLabel() const;
    QString getOriginalIconLabel() const;
    QString themeLabel() const;
    QString themeBlackRadioButton() const;
    QString themeWhiteRadioButton() const;
    QString grindFontLabel() const;
    QString listFontLabel() const;

Q_SIGNALS:
    void gridFontSizeChanged(long size);
    void listFontSizeChanged(long size);

private:
    void loadView();
    void showSettings();
    void followDefaults();
    void closePopover();

    QPointer<NotePopover> popover_;
    QLabel *imageViewSmall_ = nullptr;
    QLabel *imageViewLarge_ = nullptr;
    QLabel *iconSpacingSmall_ = nullptr;
    QLabel *iconSpacingLarge_ = nullptr;
    QSlider *iconSizeSlider_ = nullptr;
    QSlider *iconSpacingSlider_ = nullptr;
    QCheckBox *miniVLT_ = nullptr;
    QCheckBox *originalIcon_ = nullptr;
    QRadioButton *blackTheme_ = nullptr;
    QRadioButton *whiteTheme_ = nullptr;
    QSlider *gridFontSize_ = nullptr;
    QSlider *listFontSize_ = nullptr;
    QLabel *gridFontSizeText_ = nullptr;
    QLabel *listFontSizeText_ = nullptr;
    QPushButton *opacityButton_ = nullptr;
    QCheckBox *revealInFinder_ = nullptr;
    QCheckBox *folderAliasInFinder_ = nullptr;
    QCheckBox *dimSmartFolder_ = nullptr;
    QList<int> observerTokens_;
};
