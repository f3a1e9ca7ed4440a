#pragma once

// The General pane: where tabs float, whether they hide themselves, desktops, the size of the
// status icon, start at login, the click-to-create edges and the two animation durations.
// Each control reads its setting at every look and writes it at once, then tells the live
// objects; a control follows its setting when something else writes it.

#include "app/preferences/SliderViewController.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class NotePopover;
class QCheckBox;
class QLabel;
class QPushButton;

class PreferenceGeneralViewController : public QWidget, public SliderViewControllerDelegate {
public:
    // Where a change is handed on: the shared document controller and the shell's services.
    class LiveObjects {
    public:
        virtual ~LiveObjects() = default;
        virtual void updateWindowLevel();
        virtual void alignAll();
        virtual void hideDocuments();
        virtual void unhideDocuments();
        virtual void setUsesSmallMenuIcon(bool small);
        virtual void editEdges();
    };

    // The popover tags.
    enum DurationTag : qint64 { HideDuration = 0, FoldDuration = 1 };
    static constexpr double DurationMinimum = 0;
    static constexpr double DurationMaximum = 0.5;

    explicit PreferenceGeneralViewController(QWidget *parent = nullptr);
    ~PreferenceGeneralViewController() override;

    // Tests hand in their own; nothing keeps the old one.
    void setLiveObjects(std::unique_ptr<LiveObjects> liveObjects);

    bool floatOnTop() const;
    void setFloatOnTop(bool on);
    // On whenever tabs do not float.
    bool edgeBelowMenuBar() const;
    void setEdgeBelowMenuBar(bool on);
    bool useSmallMenuBarIcon() const;
    void setUseSmallMenuBarIcon(bool on);
    bool miniMenuIcon() const;
    void setMiniMenuIcon(bool on);
    bool autoHide() const;
    void setAutoHide(bool on);
    bool canJoinAllSpaces() const;
    void setCanJoinAllSpaces(bool on);
    bool showInMissionControl() const;
    void setShowInMissionControl(bool on);
    // What the autostart entry says once the switch is tried.
    bool launchOnStartup() const;
    void setLaunchOnStartup(bool on);

    // One overlay per screen for choosing the click-to-create edges.
    void editEdges();
    // The duration popovers, beside sender (the pane's own button when none).
    void autoHideSpeed(QWidget *sender = nullptr);
    void foldingAnimationSpeed(QWidget *sender = nullptr);
    void sliderViewControllerDidChange(SliderViewController *controller, double value) override;
    // The duration shown when a popover opens: the stored value brought into the range.
    static double storedDuration(qint64 tag);
    // The open duration popover, or none.
    NotePopover *popover() const { return popover_; }
    void closePopover();

    // The check box bound to a key (one of the pane's settings), or none.
    QCheckBox *checkBox(const QString &key) const;
    QPushButton *hideSpeedButton() const { return hideSpeedButton_; }
    QPushButton *foldSpeedButton() const { return foldSpeedButton_; }
    QPushButton *editEdgesButton() const { return editEdgesButton_; }

    static QString floatOnTopLabel();
    static QString edgeBelowMenuBarLabel();
    static QString edgeBelowMenuBarLabelDescription();
    static QString autoHideLabel();
    static QString canJoinAllSpacesLabel();
    static QString showInMissionControlLabel();
    static QString expandWithMouseOverLabel();
    static QString bubblePreviewLabel();
    static QString foldingEffectLabel();
    static QString launchOnStartupLabel();
    static QString editScreenEdgeLabel();
    static QString editLabel();
    static QString miniMenuIconLabel();
    static QString closeWhenInactiveLabel();
    static QString bubblePreviewTooltip();
    static QString launchOnStartupTooltip();
    static QString foldingEffectTooltip();
    static QString expandWithMouseTooltip();

private:
    struct Option {
        QString key;
        QCheckBox *box;
        bool (PreferenceGeneralViewController::*getter)() const;
        void (PreferenceGeneralViewController::*setter)(bool);
    };

    QCheckBox *addOption(const QString &key, const QString &label, const QString &tooltip,
                         bool (PreferenceGeneralViewController::*getter)() const,
                         void (PreferenceGeneralViewController::*setter)(bool));
    void showStoredValue(const QString &key);
    void showStoredValues();
    void openDurationPopover(qint64 tag, QWidget *sender);
    // The options stored as they are, with no one to tell.
    bool storedBool(const QString &key) const;
    void setStoredBool(const QString &key, bool on);
    bool expandWithMouseOver() const;
    void setExpandWithMouseOver(bool on);
    bool bubblePreview() const;
    void setBubblePreview(bool on);
    bool foldingEffect() const;
    void setFoldingEffect(bool on);
    bool closeWhenInactive() const;
    void setCloseWhenInactive(bool on);

    std::unique_ptr<LiveObjects> liveObjects_;
    QPointer<NotePopover> popover_;
    std::vector<Option> options_;
    std::vector<int> observers_;
    QLabel *edgeBelowMenuBarDescription_ = nullptr;
    QPushButton *hideSpeedButton_ = nullptr;
    QPushButton *foldSpeedButton_ = nullptr;
    QPushButton *editEdgesButton_ = nullptr;
};
