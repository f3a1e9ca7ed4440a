/*
 * Turns key presses into one key-plus-modifiers value, kept both as the parsed combination_ and as
 * the map value_ it came from. startRecording puts an event filter on the application and suspends
 * the global shortcuts; the filter hands presses meant for this widget to takeKeyPress. A press
 * that counts ends recording first and is then cleared, refused or stored through setValue.
 * stopRecording or the destructor undoes what startRecording set up. setValue itself is silent:
 * the signals come from clear and takeKeyPress.
 */
#include "app/preferences/ShortcutRecorder.h"

#include "app/settings/GlobalShortcutService.h"
#include "platform/bundle/Bundle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace KeyMap = platform::KeyMap;

namespace {

constexpr int KeyCodeEscape = 53;
constexpr int KeyCodeBackspace = 51;
constexpr int KeyCodeForwardDelete = 117;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// What the key gives without modifiers on the layout the table is named after.
QString charactersOf(const KeyMap::Key &key)
{
    // Keysyms from 0x20 to 0xFF are cast to the character of the same code, so 0x61 gives "a"; a
    // key outside that range gives an empty string.
    if (key.keysym >= 0x20 && key.keysym < 0x100)
        return QString(QChar(char16_t(key.keysym)));
    return {};
}

} // namespace

ShortcutRecorder::ShortcutRecorder(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // With input methods off, a key arrives as a plain key press instead of going into text
    // composition.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    clearButton_ = new QToolButton(this);
    clearButton_->setObjectName(QStringLiteral("ShortcutRecorderClear"));
    clearButton_->setText(QStringLiteral("\u00D7"));
    clearButton_->setAutoRaise(true);
    // The button takes no focus, so clicking it does not set off the recorder's focusOutEvent.
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->setCursor(Qt::ArrowCursor);
    connect(clearButton_, &QToolButton::clicked, this, [this] {
        stopRecording();
        clear();
    });
    updateClearButton();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Without this, a recorder destroyed while listening would leave its suspend(true) unmatched.
    if (recording_) {
        qApp->removeEventFilter(this);
        GlobalShortcutService::suspend(false);
    }
}

QVariant ShortcutRecorder::objectValue() const
{
    return combination_ ? QVariant(value_) : QVariant();
}

QVariantMap ShortcutRecorder::dictionary(int keyCode, unsigned modifierFlags)
{
    QVariantMap map;
    // Both numbers are stored as qint64, one of the types setValue accepts, so it can read back a
    // map made here, provided the flags hold a modifier.
    map.insert(QStringLiteral("keyCode"), qint64(keyCode));
    map.insert(QStringLiteral("modifierFlags"), qint64(modifierFlags));
    const KeyMap::Key *key = KeyMap::keyForMacKeyCode(keyCode);
    map.insert(QStringLiteral("characters"), key ? charactersOf(*key) : QString());
    return map;
}

void ShortcutRecorder::setObjectValue(const QVariant &value)
{
    setValue(value);
}

void ShortcutRecorder::setValue(const QVariant &value)
{
    // Emptying first means that rejected input ends as no shortcut; the previous value does not
    // survive it.
    combination_.reset();
    value_.clear();
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const QVariant code = map.value(QStringLiteral("keyCode"));
        const QVariant flags = map.value(QStringLiteral("modifierFlags"));
        auto isNumber = [](const QVariant &v) {
            // Only real number types pass: the text "49" is refused although QVariant could
            // convert it.
            return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double
                   || v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::UInt;
        };
        if (isNumber(code) && isNumber(flags)) {
            const qint64 keyCode = code.toLongLong();
            const unsigned modifiers = unsigned(flags.toLongLong()) & KeyMap::ModifierMask;
            // Key code 0 is valid, but a modifier must be left after masking: code 49 with flags 0
            // leaves the recorder empty. Only combination_ gets the masked flags; value_ keeps the
            // map as it came, extra entries included.
            if (keyCode >= 0 && keyCode <= 0xFFFF && modifiers) {
                combination_ = platform::KeyCombination{int(keyCode), modifiers};
                value_ = map;
            }
        }
    }
    failed_ = false;
    updateClearButton();
    update();
}

std::optional<QVariant> ShortcutRecorder::valueForKeyEvent(const QKeyEvent &event)
{
    if (isModifierKey(event.key()))
        return std::nullopt;
    const KeyMap::Key *key = KeyMap::keyForKeyEvent(event);
    if (!key)
        return std::nullopt;
    const unsigned flags = KeyMap::macFlagsForQtModifiers(event.modifiers());
    // An optional holding an invalid QVariant is not nullopt: takeKeyPress stops recording on the
    // first and keeps listening on the second.
    if (!flags)
        return QVariant();
    return QVariant(dictionary(key->macKeyCode, flags));
}

void ShortcutRecorder::startRecording()
{
    if (recording_)
        return;
    recording_ = true;
    // Modifiers left from an earlier recording would otherwise show in displayText at once.
    heldModifiers_ = {};
    // Ahead of the application's own key monitors, which would take a combination in use.
    qApp->installEventFilter(this);
    GlobalShortcutService::suspend(true);
    setFocus(Qt::OtherFocusReason);
    update();
}

void ShortcutRecorder::stopRecording()
{
    // Losing focus and the clear button call this in any state; the guard keeps each
    // suspend(false) paired with one suspend(true).
    if (!recording_)
        return;
    recording_ = false;
    qApp->removeEventFilter(this);
    GlobalShortcutService::suspend(false);
    update();
}

void ShortcutRecorder::clear()
{
    // Read before setValue resets it, so that clearing an empty recorder emits nothing.
    const bool had = combination_.has_value();
    setValue(QVariant());
    if (had)
        Q_EMIT shortcutChanged(this);
}

void ShortcutRecorder::setFailed(bool failed)
{
    if (failed_ == failed)
        return;
    failed_ = failed;
    setToolTip(failed ? platform::localized(QStringLiteral("Shortcut Taken")) : QString());
    update();
}

QString ShortcutRecorder::displayText() const
{
    if (recording_) {
        const unsigned held = KeyMap::macFlagsForQtModifiers(heldModifiers_);
        if (held) {
            // No key is down yet, so whatever follows the last plus sign is cut and the plus
            // itself kept, as a prefix waiting for its key. Without a plus the text is empty.
            QString text = KeyMap::displayName(-1, held);
            return text.left(text.lastIndexOf(QLatin1Char('+')) + 1);
        }
        return platform::localized(QStringLiteral("Type Shortcut"));
    }
    if (!combination_)
        return platform::localized(QStringLiteral("Click to record shortcut"));
    return KeyMap::displayName(combination_->keyCode, combination_->modifierFlags);
}

void ShortcutRecorder::takeKeyPress(const QKeyEvent &event)
{
    heldModifiers_ = event.modifiers();
    const std::optional<QVariant> value = valueForKeyEvent(event);
    if (!value) {
        update();
        return;
    }
    if (!value->isValid()) {
        // The invalid value carries no key code, so the key is looked up again to tell Escape and
        // the deleting keys from the rest.
        const KeyMap::Key *key = KeyMap::keyForKeyEvent(event);
        const int code = key ? key->macKeyCode : -1;
        stopRecording();
        // Escape matches neither branch and keeps the old value. With a modifier held, these three
        // keys do not get here and are recorded like any other.
        if (code == KeyCodeBackspace || code == KeyCodeForwardDelete) {
            clear();
        } else if (code != KeyCodeEscape && combination_) {
            // A key without modifiers is no shortcut: stored as none.
            clear();
        }
        return;
    }
    const QVariantMap map = value->toMap();
    const platform::KeyCombination recorded{int(map.value(QStringLiteral("keyCode")).toLongLong()),
                                            unsigned(map.value(QStringLiteral("modifierFlags")).toLongLong())};
    // Recording ends before the validator and the signal handlers run, so they find this recorder
    // idle and its suspension lifted. A refusal returns before setValue, which leaves the old
    // value in place.
    stopRecording();
    if (validator_ && !validator_(recorded)) {
        QApplication::beep();
        Q_EMIT refused(recorded);
        return;
    }
    setValue(map);
    Q_EMIT shortcutChanged(this);
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // On the application, the filter sees the events of other objects too; these must pass or the
    // rest of the program would stop responding to keys.
    if (!recording_ || watched != this)
        return false;
    // Qt sends ShortcutOverride before it matches its own shortcuts; accepting it makes the
    // combination arrive as a KeyPress instead of triggering an action.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        takeKeyPress(*static_cast<QKeyEvent *>(event));
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        heldModifiers_ = static_cast<QKeyEvent *>(event)->modifiers();
        update();
        return true;
    }
    return false;
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (recording_) {
        takeKeyPress(*event);
        return;
    }
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return)) {
        startRecording();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShortcutRecorder::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (recording_)
        stopRecording();
    else
        startRecording();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    // Keys go elsewhere once focus is lost, so listening on would keep the global shortcuts
    // suspended for nothing.
    stopRecording();
    QWidget::focusOutEvent(event);
}

void ShortcutRecorder::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button is a square with 3 pixels above and below: at 180 by 24 its side is 18 and its
    // left edge 158, and paintEvent then ends the text at 156.
    const int side = height() - 6;
    clearButton_->setGeometry(width() - side - 4, 3, side, side);
}

QSize ShortcutRecorder::sizeHint() const
{
    return {180, 24};
}

void ShortcutRecorder::updateClearButton()
{
    clearButton_->setVisible(combination_.has_value());
}

void ShortcutRecorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward puts the one-pixel outline on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    const QPalette &pal = palette();
    painter.fillPath(path, recording_ ? pal.color(QPalette::Highlight).lighter(170) : pal.color(QPalette::Base));
    painter.setPen(QPen(hasFocus() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), 1));
    painter.drawPath(path);

    QColor text = pal.color(combination_ ? QPalette::Text : QPalette::PlaceholderText);
    // The failure colour waits while recording, when the text is a prompt and not the failed
    // shortcut.
    if (failed_ && !recording_)
        text = QColor(200, 30, 30);
    painter.setPen(text);
    QRectF textRect = QRectF(rect()).adjusted(8, 0, -8, 0);
    if (clearButton_->isVisible())
        textRect.setRight(clearButton_->geometry().left() - 2);
    painter.drawText(textRect, Qt::AlignCenter, displayText());
}
