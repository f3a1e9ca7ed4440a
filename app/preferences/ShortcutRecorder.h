#pragma once

// A control that records one global shortcut: a click starts listening, the next key pressed
// with at least one modifier becomes its value, Escape stops listening, Delete or Backspace (or
// the clear button) removes the value. Its value is the stored shortcut dictionary ("keyCode",
// "modifierFlags", "characters") on the key-position table of the global shortcuts.

#include "platform/hotkeys/Hotkeys.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QToolButton;

class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    // The dictionary, or an invalid QVariant when there is no shortcut.
    QVariant objectValue() const;
    // A value that is not a dictionary with a numeric "keyCode" and "modifierFlags", or has no
    // modifier, leaves the recorder empty. Emits nothing.
    void setObjectValue(const QVariant &value);
    std::optional<platform::KeyCombination> combination() const { return combination_; }

    // The value a key press records: a dictionary for a known key with a modifier, an invalid
    // QVariant for a known key without one; nullopt for a press that records nothing (a modifier
    // key alone, a key outside the table).
    static std::optional<QVariant> valueForKeyEvent(const QKeyEvent &event);
    static QVariantMap dictionary(int keyCode, unsigned modifierFlags);

    // Asked before a recorded combination is taken; false refuses it and the recorder keeps what
    // it had.
    using Validator = std::function<bool(const platform::KeyCombination &)>;
    void setValidator(Validator validator) { validator_ = std::move(validator); }

    bool isRecording() const { return recording_; }
    void startRecording();
    void stopRecording();
    // Removes the value; emits shortcutChanged when there was one.
    void clear();

    // The combination could not be taken from the window system.
    void setFailed(bool failed);
    bool isFailed() const { return failed_; }

    // What the control shows.
    QString displayText() const;
    QToolButton *clearButton() const { return clearButton_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user changed the value (recorded, cleared).
    void shortcutChanged(ShortcutRecorder *sender);
    // A recorded combination was refused by the validator.
    void refused(const platform::KeyCombination &combination);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeKeyPress(const QKeyEvent &event);
    void setValue(const QVariant &value);
    void updateClearButton();

    std::optional<platform::KeyCombination> combination_;
    QVariantMap value_;
    Validator validator_;
    QToolButton *clearButton_ = nullptr;
    bool recording_ = false;
    bool failed_ = false;
    Qt::KeyboardModifiers heldModifiers_;
};
