/*
 * Tests keyboard shortcuts from matching up to running commands. The matching tests call plain
 * functions with key codes and modifier masks. The monitor tests put a fake in place of the
 * system-wide key grabs and a counting widget in place of the user's text field, so one press can
 * arrive by either route or by both. Stored settings feed the monitors through update() and later
 * through change notices, and the results collect in lists of commands, fixed-key actions and
 * alerts. The last test does the same through the application delegate.
 */
#include <gtest/gtest.h>

#include "app/shell/RBAppDelegate.h"
#include "app/shell/RBShortcutMonitors.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Alert.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>

namespace {

using platform::KeyCombination;
using RBShortcuts::FixedKey;
namespace KeyMap = platform::KeyMap;

constexpr unsigned Shift = KeyMap::ShiftKeyMask;
constexpr unsigned Control = KeyMap::ControlKeyMask;
constexpr unsigned Option = KeyMap::AlternateKeyMask;
// In these tests Command is the Ctrl key of the keyboard and Option is Alt: key 13 with Command is
// pressed as Ctrl+W, and Command with Option shows as Ctrl+Alt in the notice. Control is a
// different modifier from Qt's ControlModifier.
constexpr unsigned Command = KeyMap::CommandKeyMask;

// A shortcut matches when its key is the same and all its modifiers are held; others may be held
// too. The lowest matching index is returned, or -1 for none.
TEST(ShortcutMatching, SupersetMatchesSubsetDoesNotFirstInOrderWins)
{
    RBShortcuts::Set set;
    set[0] = KeyCombination{3, Command | Option};        // F
    set[1] = KeyCombination{40, Command};                // K
    set[2] = KeyCombination{40, Command | Shift};        // K again, reached only when 2 does not match
    // A shortcut without modifiers must not match, or typing that letter in a note would run its
    // command.
    set[3] = KeyCombination{45, 0};                      // recorded without modifiers
    struct Row {
        int key;
        unsigned flags;
        int expected;
    };
    const Row rows[] = {
        {3, Command | Option, 0},
        {3, Command | Option | Shift, 0},           // further modifiers may be held
        {3, Command | Option | Shift | Control, 0},
        {3, Command, -1},                           // a subset does not match
        {3, Option, -1},
        {3, 0, -1},
        {2, Command | Option, -1},                  // another key
        {40, Command | Shift, 1},                   // shortcut 2 comes before 3
        {40, Shift, -1},
        {45, Shift, -1},                            // a bare key is no shortcut
        {45, 0, -1},
        {3, Command | Option | 0x10000, 0},         // Caps Lock held changes nothing
    };
    for (const Row &row : rows)
        EXPECT_EQ(RBShortcuts::matchingShortcut(set, row.key, row.flags), row.expected) << "key " << row.key << " flags " << std::hex << row.flags;

    // Absent shortcuts are skipped; bits other than the four in a stored value are ignored.
    RBShortcuts::Set sparse;
    // The additional bit 0x800000 lies outside the four masks. If it took part in the comparison,
    // a plain Command press would not match.
    sparse[3] = KeyCombination{40, Command | 0x800000};
    EXPECT_EQ(RBShortcuts::matchingShortcut(sparse, 40, Command), 3);
    EXPECT_EQ(RBShortcuts::matchingShortcut({}, 40, Command), -1);
}

// Reading a stored dictionary needs a key code that is a number and not negative; 0 is a valid
// code. Missing modifier flags read as 0. Anything else gives no shortcut instead of a guessed
// one.
TEST(ShortcutMatching, StoredDictionaries)
{
    // An invalid QVariant leaves its entry out of the dictionary, which is how the missing-key
    // cases are made.
    auto dict = [](QVariant keyCode, QVariant flags) {
        QVariantMap m{{QStringLiteral("characters"), QStringLiteral("k")}};
        if (keyCode.isValid())
            m.insert(QStringLiteral("keyCode"), keyCode);
        if (flags.isValid())
            m.insert(QStringLiteral("modifierFlags"), flags);
        return QVariant(m);
    };
    EXPECT_EQ(RBShortcuts::shortcutFromDictionary(dict(40, 0x180000)), (KeyCombination{40, 0x180000}));
    EXPECT_EQ(RBShortcuts::shortcutFromDictionary(dict(0, QVariant())), (KeyCombination{0, 0}));
    EXPECT_FALSE(RBShortcuts::shortcutFromDictionary(dict(QVariant(), 0x100000)));
    EXPECT_FALSE(RBShortcuts::shortcutFromDictionary(dict(-1, 0x100000)));
    EXPECT_FALSE(RBShortcuts::shortcutFromDictionary(dict(QStringLiteral("K"), 0x100000)));
    EXPECT_FALSE(RBShortcuts::shortcutFromDictionary(QVariant()));
    EXPECT_FALSE(RBShortcuts::shortcutFromDictionary(QVariantList{40, 0x100000}));
}

// The built-in keys follow the same rule as recorded shortcuts: further modifiers are allowed,
// missing ones are not. Key 34 with Command alone is therefore nothing, since it needs Shift too,
// while key 13 with Command and Shift still collapses.
TEST(ShortcutMatching, FixedKeys)
{
    struct Row {
        int key;
        unsigned flags;
        FixedKey expected;
    };
    const Row rows[] = {
        {34, Command | Shift, FixedKey::InsertCheckbox},
        {34, Command | Shift | Option, FixedKey::InsertCheckbox},
        {34, Command, FixedKey::None},
        {34, Shift, FixedKey::None},
        {46, Command, FixedKey::Collapse},
        {13, Command, FixedKey::Collapse},
        {13, Command | Shift, FixedKey::Collapse},
        {13, Option, FixedKey::None},
        {15, Command | Option, FixedKey::Rename},
        {15, Command, FixedKey::None},
        {12, Command, FixedKey::None},
    };
    for (const Row &row : rows)
        EXPECT_EQ(RBShortcuts::matchingFixedKey(row.key, row.flags), row.expected) << "key " << row.key << " flags " << std::hex << row.flags;
}

// Grabs as the test says: presses on demand, and combinations another program holds.
class FakeHotkeys : public platform::Hotkeys {
public:
    bool isAvailable() const override { return true; }
    // Keeps the whole list, refused combinations included, and reports the refused ones through
    // the failure handler before returning. The list in taken therefore has to be filled before
    // the monitors grab.
    void setCombinations(const QList<KeyCombination> &combinations) override
    {
        combinations_ = combinations;
        QList<KeyCombination> busy;
        for (const KeyCombination &c : combinations) {
            if (taken.contains(c))
                busy.append(c);
        }
        if (!busy.isEmpty() && failureHandler_)
            failureHandler_(busy);
    }
    // Calls the handler without looking at the grabbed list. This lets a test deliver a press
    // after the grabs are gone and check that the monitors themselves ignore it.
    void press(int keyCode, unsigned flags, unsigned long time)
    {
        if (pressHandler_)
            pressHandler_(keyCode, flags, time);
    }
    QList<KeyCombination> taken;
};

// Counts the key presses that reach it.
class KeyRecorder : public QWidget {
public:
    int presses = 0;

protected:
    // Counting replaces the normal handling, so the number rises exactly when a press gets past
    // the application's filters to the widget.
    void keyPressEvent(QKeyEvent *) override { ++presses; }
};

// A shortcut as the settings store it. The characters are left empty, so a notice that names the
// key has to work it out from the key code.
QVariantMap shortcut(int keyCode, unsigned flags)
{
    return {{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifierFlags"), qlonglong(flags)},
            {QStringLiteral("characters"), QString()}};
}

// Sets up the monitors with a fake grabber and commands that write down their number. Tests change
// settings with store(), press keys by either route, and read ran, actions and alerts.
class ShortcutMonitorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records the alert and answers with 0 at once, so no dialog waits for a click.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec);
            return 0;
        });
        auto fake = std::make_unique<FakeHotkeys>();
        // The monitors take ownership of the fake below; this plain pointer stays usable as long
        // as they exist.
        hotkeys = fake.get();
        hotkeys->taken = taken;
        std::array<RBShortcutMonitors::Command, RBShortcuts::Count> commands;
        // Commands are recorded counting from one: the shortcut stored at index 3 appears in ran
        // as 4. The index is captured by value because the loop variable changes.
        for (int i = 0; i < RBShortcuts::Count; ++i)
            commands[size_t(i)] = [this, i] { ran.append(i + 1); };
        // The fixed-key handler returns false to say that nobody acted on the key. The monitors
        // must swallow the key even so.
        monitors = std::make_unique<RBShortcutMonitors>(
            commands, [this](FixedKey key) { actions.append(key); return false; }, std::move(fake));
        field.setFocusPolicy(Qt::StrongFocus);
        field.show();
        field.setFocus();
    }

    // A key press sent to the field as the window system would; whether the field got it.
    bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers, unsigned long time = 1)
    {
        const int before = field.presses;
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // The time identifies a press. Giving the same time as a press from the fake makes the two
        // look like one press seen twice.
        event.setTimestamp(time);
        // Sent through the application so that its event filters see the key before the widget
        // does; calling the widget's handler directly would bypass them.
        QApplication::sendEvent(&field, &event);
        return field.presses != before;
    }

    static void store(int index, const QVariant &value)
    {
        // Indexes count from zero here. An invalid value removes the stored shortcut.
        platform::UserDefaults::standard().setObject(RBShortcuts::defaultsKey(index), value);
    }

    QList<KeyCombination> taken;
    FakeHotkeys *hotkeys = nullptr;
    std::unique_ptr<RBShortcutMonitors> monitors;
    QList<int> ran;
    QList<FixedKey> actions;
    QList<platform::AlertSpec> alerts;
    KeyRecorder field;
};

TEST_F(ShortcutMonitorsTest, FixedKeysWorkWithoutShortcutsAndAreSwallowed)
{
    monitors->update();
    EXPECT_TRUE(monitors->hasLocalMonitor());
    // With no shortcut stored there is nothing to grab system-wide, yet the fixed keys still need
    // the local monitor.
    EXPECT_FALSE(monitors->hasGlobalMonitor());
    EXPECT_TRUE(hotkeys->combinations().isEmpty());

    // Nobody takes the actions here; the keys are swallowed all the same.
    EXPECT_FALSE(pressKey(Qt::Key_W, Qt::ControlModifier));
    EXPECT_FALSE(pressKey(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(pressKey(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_FALSE(pressKey(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(actions, (QList<FixedKey>{FixedKey::Collapse, FixedKey::Collapse, FixedKey::InsertCheckbox, FixedKey::Rename}));
    // Other keys go on to the widget.
    EXPECT_TRUE(pressKey(Qt::Key_W, Qt::NoModifier));
    EXPECT_TRUE(pressKey(Qt::Key_I, Qt::ShiftModifier));
    EXPECT_EQ(actions.size(), 4);
    EXPECT_TRUE(ran.isEmpty());

    // A widget's own shortcut does not get the key first.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    // The event starts out ignored, so finding it accepted afterwards means that somebody claimed
    // it. In Qt, accepting a ShortcutOverride makes the key arrive as an ordinary press instead of
    // triggering a shortcut.
    override.ignore();
    QApplication::sendEvent(&field, &override);
    EXPECT_TRUE(override.isAccepted());
    EXPECT_EQ(actions.size(), 4) << "the override only claims the key";
}

TEST_F(ShortcutMonitorsTest, GlobalPressRunsItsCommandOnceAlsoWhenTheSamePressArrivesLocally)
{
    store(3, shortcut(40, Command | Option));   // New Note on Ctrl+Alt+K
    monitors->update();
    ASSERT_TRUE(monitors->hasGlobalMonitor());
    EXPECT_EQ(hotkeys->combinations(), (QList<KeyCombination>{{40, Command | Option}}));

    // Shift is held in addition and must not prevent the match. Time 77 is used again for the
    // local press below, which must not run the command twice; 78 counts as a new press.
    hotkeys->press(40, Command | Option | Shift, 77);
    EXPECT_EQ(ran, QList<int>{4});
    // The same press seen by the application runs nothing more, and is swallowed.
    EXPECT_FALSE(pressKey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 77));
    EXPECT_EQ(ran, QList<int>{4});
    // A press only the application saw (a grab did not reach it) runs the command.
    EXPECT_FALSE(pressKey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 78));
    EXPECT_EQ(ran, (QList<int>{4, 4}));
    // A subset of the modifiers runs nothing.
    hotkeys->press(40, Command, 79);
    // Ctrl+K lacks Alt, so it matches nothing and must reach the widget instead of being
    // swallowed.
    EXPECT_TRUE(pressKey(Qt::Key_K, Qt::ControlModifier, 80));
    EXPECT_EQ(ran, (QList<int>{4, 4}));
}

TEST_F(ShortcutMonitorsTest, StoredChangesGrabAgainAndRemovingEveryShortcutKeepsTheFixedKeys)
{
    monitors->update();
    store(0, shortcut(3, Command | Option));
    store(1, shortcut(14, Control));
    // update() is not called again: the monitors have to notice the changed settings themselves,
    // and this gives them a turn of the event loop to do so.
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitors->hasGlobalMonitor());
    EXPECT_EQ(hotkeys->combinations(), (QList<KeyCombination>{{3, Command | Option}, {14, Control}}));
    hotkeys->press(14, Control, 5);
    hotkeys->press(3, Command | Option, 6);
    // Follows the order of the presses, not of the stored shortcuts: index 1 was pressed first and
    // is recorded as 2.
    EXPECT_EQ(ran, (QList<int>{2, 1}));

    store(0, QVariant());
    store(1, QVariant());
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitors->hasGlobalMonitor());
    EXPECT_TRUE(hotkeys->combinations().isEmpty());
    // The fake still delivers the press, so this checks that the monitors match against the
    // current, now empty, set and not the earlier one.
    hotkeys->press(3, Command | Option, 7);
    EXPECT_EQ(ran.size(), 2);
    EXPECT_FALSE(pressKey(Qt::Key_W, Qt::ControlModifier));
    EXPECT_EQ(actions, QList<FixedKey>{FixedKey::Collapse});

    // Taken down at quit: keys pass and presses run nothing.
    store(2, shortcut(3, Command));
    QCoreApplication::processEvents();
    // Has to release the grabs as well as the local monitor; both routes are tried afterwards.
    monitors->remove();
    EXPECT_TRUE(hotkeys->combinations().isEmpty());
    hotkeys->press(3, Command, 8);
    EXPECT_TRUE(pressKey(Qt::Key_W, Qt::ControlModifier));
    EXPECT_EQ(ran.size(), 2);
    // A change stored after removal must not bring the monitors back, since the settings can still
    // change while the application shuts down.
    store(2, shortcut(4, Command));
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitors->hasLocalMonitor()) << "a removed monitor stays removed";
}

TEST_F(ShortcutMonitorsTest, ACombinationAnotherProgramHoldsIsNamedOnce)
{
    // Set before update(), because the fake reports a conflict while the grab is being made.
    hotkeys->taken = {{40, Command | Option}};
    store(0, shortcut(40, Command | Option));
    store(1, shortcut(3, Command));
    monitors->update();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().text.contains(QStringLiteral("Ctrl+Alt+K"))) << alerts.first().text.toStdString();
    // Ctrl+F was grabbed without trouble, so the notice must leave it out.
    EXPECT_FALSE(alerts.first().text.contains(QStringLiteral("Ctrl+F")));
    // Grabbing again (a new keyboard map, a changed setting) does not repeat the notice.
    monitors->update();
    // The new shortcut makes the monitors grab again, and the fake reports the same conflict once
    // more; it must not be shown a second time.
    store(2, shortcut(4, Command));
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.size(), 1);
}

TEST(AppDelegateShortcuts, NewNoteShortcutMakesANoteOnTheDefaultEdge)
{
    // Edge 2 differs from the fallback 0, so a note that ignored the setting would be noticed.
    platform::UserDefaults::standard().setInteger(QStringLiteral("RBDefaultNewNoteAnchor"), 2);
    RBAppDelegate delegate;
    delegate.awakeFromNib();
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    ASSERT_NE(controller, nullptr);
    // Counted after start-up and compared as a difference, since the delegate may already have
    // opened notes.
    const qsizetype before = controller->documents().size();
    delegate.updateGlobalShortcut();
    ASSERT_NE(delegate.shortcutMonitors(), nullptr);
    EXPECT_TRUE(delegate.shortcutMonitors()->hasLocalMonitor());
    delegate.addNewNote();
    ASSERT_EQ(controller->documents().size(), before + 1);
    auto *note = static_cast<RBDocument *>(controller->documents().last());
    EXPECT_EQ(note->model()->anchor(), 2);
    // The monitors object stays with the delegate after this call, which is why it can still be
    // asked below; just its monitoring has ended.
    delegate.removeShortcutMonitors();
    EXPECT_FALSE(delegate.shortcutMonitors()->hasLocalMonitor());
}

} // namespace
