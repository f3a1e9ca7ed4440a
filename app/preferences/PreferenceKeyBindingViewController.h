#pragma once

// The Key Binding pane: recorders of the four global shortcuts (bring to front, expand all,
// find notes, new note) and the edge of a note made by the new-note shortcut. A notice covers
// the pane while the shortcuts cannot reach other programs. The controls follow the settings
// when something else writes them.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class ShortcutRecorder;

namespace platform {
struct KeyCombination;
}

class PreferenceKeyBindingViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int ShortcutCount = 4;

    explicit PreferenceKeyBindingViewController(QWidget *parent = nullptr);
    ~PreferenceKeyBindingViewController() override;

    // Recorder n (0 to 3) stores under "RBShortcut-<n + 1>".
    ShortcutRecorder *shortcutControl(int n) const { return shortcutControls_.at(size_t(n)); }
    static QString defaultsKey(int n);
    QGroupBox *noteOptionBox() const { return noteOptionBox_; }
    QComboBox *newNoteEdgeChoice() const { return edgeChoice_; }
    QWidget *mavericksView() const { return mavericksView_; }
    QLabel *messageField() const { return messageField_; }
    bool isNoticeShown() const;
    // The last refusal, empty when the last recording was taken.
    QString refusalMessage() const;

    // Sent each time the pane is selected: shows or removes the notice.
    Q_INVOKABLE void updateView();

    // The change callback of the recorders.
    void shortcutRecorderDidChange(ShortcutRecorder *sender);

    // The edge choices in edge-code order: "Bottom", "Top", "Left", "Right".
    static QStringList contents();

    QString keyBindingDescriptionLabel() const;
    QString bringAllToFrontLabel() const;
    QString expandAllLabel() const;
    QString findNotesLabel() const;
    QString newNoteLabel() const;
    QString newNoteLocationLabel() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool acceptsCombination(const ShortcutRecorder *recorder, const platform::KeyCombination &combination);
    void showGrabFailures();
    void followDefaults();

    std::array<ShortcutRecorder *, ShortcutCount> shortcutControls_ {};
    QGroupBox *noteOptionBox_ = nullptr;
    QComboBox *edgeChoice_ = nullptr;
    QWidget *mavericksView_ = nullptr;
    QLabel *messageField_ = nullptr;
    QLabel *refusalField_ = nullptr;
    QList<int> observerTokens_;
};
