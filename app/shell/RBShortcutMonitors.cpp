#include "app/shell/RBShortcutMonitors.h"

#include "app/storage/RBDocument.h"
#include "app/textnote/GraphicResizableTextView.h"
#include "app/windows/ContentWindow.h"
#include "app/windows/RBWindowController.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Alert.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

using platform::KeyCombination;
namespace KeyMap = platform::KeyMap;

namespace RBShortcuts {

QString defaultsKey(int index)
{
    return QStringLiteral("RBShortcut-%1").arg(index + 1);
}

std::optional<KeyCombination> shortcutFromDictionary(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dictionary = value.toMap();
    bool ok = false;
    const qlonglong keyCode = dictionary.value(QStringLiteral("keyCode")).toLongLong(&ok);
    if (!ok || keyCode < 0 || keyCode > 0xFFFF)
        return std::nullopt;
    const qlonglong flags = dictionary.value(QStringLiteral("modifierFlags")).toLongLong();
    return KeyCombination{int(keyCode), unsigned(flags)};
}

Set shortcutsFromDefaults()
{
    Set shortcuts;
    const platform::UserDefaults &defaults = platform::UserDefaults::standard();
    for (int i = 0; i < Count; ++i)
        shortcuts[size_t(i)] = shortcutFromDictionary(defaults.objectForKey(defaultsKey(i)));
    return shortcuts;
}

int matchingShortcut(const Set &shortcuts, int keyCode, unsigned modifierFlags)
{
    const unsigned held = modifierFlags & KeyMap::ModifierMask;
    if (!held)
        return -1;
    for (int i = 0; i < Count; ++i) {
        const std::optional<KeyCombination> &shortcut = shortcuts[size_t(i)];
        if (!shortcut || shortcut->keyCode != keyCode)
            continue;
        const unsigned wanted = shortcut->modifierFlags & KeyMap::ModifierMask;
        if (wanted && (held & wanted) == wanted)
            return i;
    }
    return -1;
}

FixedKey matchingFixedKey(int keyCode, unsigned modifierFlags)
{
    auto holds = [modifierFlags](unsigned wanted) { return (modifierFlags & wanted) == wanted; };
    if (keyCode == 34 && holds(KeyMap::CommandKeyMask | KeyMap::ShiftKeyMask))
        return FixedKey::InsertCheckbox;
    if ((keyCode == 46 || keyCode == 13) && holds(KeyMap::CommandKeyMask))
        return FixedKey::Collapse;
    if (keyCode == 15 && holds(KeyMap::CommandKeyMask | KeyMap::AlternateKeyMask))
        return FixedKey::Rename;
    return FixedKey::None;
}

} // namespace RBShortcuts

RBShortcutMonitors::RBShortcutMonitors(std::array<Command, RBShortcuts::Count> commands, ActionSender sendAction,
                                       std::unique_ptr<platform::Hotkeys> hotkeys)
    : commands_(std::move(commands)),
      sendAction_(sendAction ? std::move(sendAction) : ActionSender(&RBShortcutMonitors::sendActionToFocus)),
      hotkeys_(hotkeys ? std::move(hotkeys) : platform::Hotkeys::create())
{
    hotkeys_->setPressHandler([this](int keyCode, unsigned flags, unsigned long time) { globalPress(keyCode, flags, time); });
    hotkeys_->setFailureHandler([this](const QList<KeyCombination> &taken) { reportTaken(taken); });
}

RBShortcutMonitors::~RBShortcutMonitors()
{
    remove();
}

void RBShortcutMonitors::update()
{
    remove();
    taken_.clear();
    const RBShortcuts::Set shortcuts = RBShortcuts::shortcutsFromDefaults();
    localShortcuts_ = shortcuts;
    QCoreApplication::instance()->installEventFilter(this);
    localInstalled_ = true;

    QList<KeyCombination> combinations;
    for (const std::optional<KeyCombination> &shortcut : shortcuts) {
        if (shortcut)
            combinations.append(*shortcut);
    }
    if (!combinations.isEmpty()) {
        globalShortcuts_ = shortcuts;
        globalInstalled_ = true;
        hotkeys_->setCombinations(combinations);
    }
    observeDefaults();
}

void RBShortcutMonitors::remove()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    for (int token : std::as_const(observerTokens_))
        defaults.removeObserver(token);
    observerTokens_.clear();
    if (globalInstalled_) {
        hotkeys_->setCombinations({});
        globalShortcuts_ = {};
        globalInstalled_ = false;
    }
    if (localInstalled_) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
        localShortcuts_ = {};
        localInstalled_ = false;
    }
}

// A change of a stored shortcut installs the monitors again once the change is complete.
void RBShortcutMonitors::observeDefaults()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    for (int i = 0; i < RBShortcuts::Count; ++i) {
        observerTokens_.append(defaults.addObserver(RBShortcuts::defaultsKey(i), [this](const QString &, const QVariant &) {
            if (updatePending_)
                return;
            updatePending_ = true;
            QTimer::singleShot(0, this, [this] {
                updatePending_ = false;
                if (localInstalled_)
                    update();
            });
        }));
    }
}

void RBShortcutMonitors::globalPress(int keyCode, unsigned modifierFlags, unsigned long time)
{
    if (!globalInstalled_)
        return;
    lastGlobalPress_ = {keyCode, time};
    const int index = RBShortcuts::matchingShortcut(globalShortcuts_, keyCode, modifierFlags);
    if (index >= 0 && commands_[size_t(index)])
        commands_[size_t(index)]();
}

void RBShortcutMonitors::reportTaken(const QList<KeyCombination> &taken)
{
    for (const KeyCombination &combination : taken) {
        if (!taken_.contains(combination))
            taken_.append(combination);
        if (reported_.contains(combination))
            continue;
        reported_.append(combination);
        const QString name = KeyMap::displayName(combination.keyCode, combination.modifierFlags);
        qWarning().noquote() << "Skerrit: the shortcut" << name << "is in use by another program";
        platform::MainQueue::async([name] {
            platform::Alert::runModal({platform::localized(QStringLiteral("Shortcut In Use")),
                                       platform::localized(QStringLiteral("Shortcut In Use %@")).replace(QStringLiteral("%@"), name),
                                       {platform::localized(QStringLiteral("OK"))}});
        });
    }
}

bool RBShortcutMonitors::eventFilter(QObject *, QEvent *event)
{
    if (!localInstalled_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const KeyMap::Key *position = KeyMap::keyForKeyEvent(*key);
    if (!position)
        return false;
    const unsigned flags = KeyMap::macFlagsForQtModifiers(key->modifiers());
    const int index = RBShortcuts::matchingShortcut(localShortcuts_, position->macKeyCode, flags);
    const RBShortcuts::FixedKey fixed = index < 0 ? RBShortcuts::matchingFixedKey(position->macKeyCode, flags) : RBShortcuts::FixedKey::None;
    if (index < 0 && fixed == RBShortcuts::FixedKey::None)
        return false;
    // Claimed before any widget shortcut can take it; the key press itself comes next.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (index >= 0) {
        const bool seenByGrab = lastGlobalPress_.time != 0 && lastGlobalPress_.time == key->timestamp()
                                && lastGlobalPress_.keyCode == position->macKeyCode;
        if (!seenByGrab && commands_[size_t(index)])
            commands_[size_t(index)]();
    } else {
        sendAction_(fixed);
    }
    return true;
}

bool RBShortcutMonitors::sendActionToFocus(RBShortcuts::FixedKey action)
{
    QWidget *widget = QApplication::focusWidget();
    if (!widget)
        widget = QApplication::activeWindow();
    for (; widget; widget = widget->parentWidget()) {
        switch (action) {
        case RBShortcuts::FixedKey::InsertCheckbox:
            if (auto *view = dynamic_cast<GraphicResizableTextView *>(widget)) {
                view->insertCheckbox();
                return true;
            }
            break;
        case RBShortcuts::FixedKey::Collapse:
            if (auto *window = dynamic_cast<ContentWindow *>(widget)) {
                if (auto *controller = dynamic_cast<RBWindowController *>(window->windowController())) {
                    controller->collapse();
                    return true;
                }
            }
            break;
        case RBShortcuts::FixedKey::Rename:   // no note offers renaming yet
        case RBShortcuts::FixedKey::None:
            return false;
        }
    }
    return false;
}
