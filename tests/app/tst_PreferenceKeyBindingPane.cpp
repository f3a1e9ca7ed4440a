#include "app/preferences/PreferenceKeyBindingViewController.h"

#include "app/preferences/ShortcutRecorder.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/GlobalShortcutService.h"
#include "app/settings/SettingsTable.h"
#include "platform/app/SystemVersion.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

using platform::KeyCombination;
using platform::UserDefaults;
namespace KeyMap = platform::KeyMap;

constexpr unsigned Cmd = KeyMap::CommandKeyMask;
constexpr unsigned Opt = KeyMap::AlternateKeyMask;
constexpr unsigned Shift = KeyMap::ShiftKeyMask;
constexpr unsigned Ctl = KeyMap::ControlKeyMask;

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

QString shortcutKey(int n)
{
    return PreferenceKeyBindingViewController::defaultsKey(n);
}

struct FakeShortcuts : GlobalShortcutService {
    void updateGlobalShortcut() override { ++updates; }
    bool isTrusted() const override { return trusted; }
    QList<KeyCombination> takenCombinations() const override { return taken; }
    void setSuspended(bool suspended) override { suspendedNow = suspended; }
    int updates = 0;
    bool trusted = true;
    bool suspendedNow = false;
    QList<KeyCombination> taken;
};

class KeyBindingPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int n = 0; n < 4; ++n)
            defaults().removeObject(shortcutKey(n));
        defaults().removeObject(SettingsTable::KeyDefaultNewNoteAnchor);
        GlobalShortcutService::setShared(&service);
    }
    void TearDown() override
    {
        GlobalShortcutService::setShared(nullptr);
        notesFeatureEnabled = true;
        platform::SystemVersion::setFoundationVersionNumber(platform::SystemVersion::CurrentFoundationVersionNumber);
    }

    // Clicks the recorder and types the combination into it.
    static void record(ShortcutRecorder *recorder, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::mouseClick(recorder, Qt::LeftButton, {}, QPoint(10, recorder->height() / 2));
        ASSERT_TRUE(recorder->isRecording());
        QTest::keyClick(recorder, key, modifiers);
        EXPECT_FALSE(recorder->isRecording());
    }

    static QVariantMap stored(int n) { return defaults().dictionaryForKey(shortcutKey(n)); }

    FakeShortcuts service;
};

TEST_F(KeyBindingPaneTest, KeyPressesRecordTheirPositionAndModifiers)
{
    struct Row {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool records;      // whether the press records anything
        bool hasValue;     // whether what it records is a shortcut
        int keyCode;
        unsigned flags;
        const char *characters;
    };
    const Row rows[] = {
        {"Ctrl+K", Qt::Key_K, Qt::ControlModifier, true, true, 40, Cmd, "k"},
        {"Shift only is a modifier", Qt::Key_I, Qt::ShiftModifier, true, true, 34, Shift, "i"},
        {"Super+Alt+F1", Qt::Key_F1, Qt::MetaModifier | Qt::AltModifier, true, true, 122, Ctl | Opt, ""},
        {"Ctrl+Alt+Shift+Space", Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, true, true, 49,
         Cmd | Opt | Shift, " "},
        {"no modifier is no shortcut", Qt::Key_K, Qt::NoModifier, true, false, 0, 0, ""},
        {"a modifier key alone", Qt::Key_Control, Qt::ControlModifier, false, false, 0, 0, ""},
        {"a key outside the table", Qt::Key_MediaPlay, Qt::ControlModifier, false, false, 0, 0, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers);
        const std::optional<QVariant> value = ShortcutRecorder::valueForKeyEvent(event);
        ASSERT_EQ(value.has_value(), row.records);
        if (!row.records)
            continue;
        ASSERT_EQ(value->isValid(), row.hasValue);
        if (!row.hasValue)
            continue;
        const QVariantMap map = value->toMap();
        EXPECT_EQ(map.value(QStringLiteral("keyCode")), QVariant(qint64(row.keyCode)));
        EXPECT_EQ(map.value(QStringLiteral("modifierFlags")), QVariant(qint64(row.flags)));
        EXPECT_EQ(map.value(QStringLiteral("characters")).toString(), QString::fromLatin1(row.characters));
    }
}

TEST_F(KeyBindingPaneTest, MalformedStoredShortcutsLeaveTheirRecorderEmpty)
{
    const QVariant values[] = {
        QStringLiteral("Ctrl+K"),
        QVariantMap{{QStringLiteral("modifierFlags"), qint64(Cmd)}},
        QVariantMap{{QStringLiteral("keyCode"), QStringLiteral("34")}, {QStringLiteral("modifierFlags"), qint64(Cmd)}},
        QVariantMap{{QStringLiteral("keyCode"), qint64(34)}},
        QVariantMap{{QStringLiteral("keyCode"), qint64(34)}, {QStringLiteral("modifierFlags"), qint64(0)}},
        QVariantList{qint64(34), qint64(Cmd)},
    };
    for (const QVariant &value : values) {
        SCOPED_TRACE(value.typeName());
        defaults().setObject(shortcutKey(0), value);
        PreferenceKeyBindingViewController pane;
        EXPECT_FALSE(pane.shortcutControl(0)->objectValue().isValid());
        EXPECT_FALSE(pane.shortcutControl(0)->combination());
    }
    defaults().setObject(shortcutKey(0), ShortcutRecorder::dictionary(34, Cmd | Opt));
    PreferenceKeyBindingViewController pane;
    EXPECT_EQ(pane.shortcutControl(0)->combination(), (KeyCombination{34, Cmd | Opt}));
    EXPECT_EQ(pane.shortcutControl(0)->displayText(), QStringLiteral("Ctrl+Alt+I"));
}

TEST_F(KeyBindingPaneTest, RecordingWritesOnlyItsKeyAndReinstallsTheMonitors)
{
    defaults().setObject(shortcutKey(0), ShortcutRecorder::dictionary(40, Cmd));
    PreferenceKeyBindingViewController pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    ShortcutRecorder *third = pane.shortcutControl(2);
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(10, third->height() / 2));
    EXPECT_TRUE(service.suspendedNow) << "the monitors let keys through while recording";
    QTest::keyClick(third, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(service.suspendedNow);

    EXPECT_EQ(stored(2).value(QStringLiteral("keyCode")), QVariant(qint64(3)));
    EXPECT_EQ(stored(2).value(QStringLiteral("modifierFlags")), QVariant(qint64(Cmd | Opt)));
    EXPECT_EQ(stored(0).value(QStringLiteral("keyCode")), QVariant(qint64(40))) << "the others stay";
    EXPECT_FALSE(defaults().hasKey(shortcutKey(1)));
    EXPECT_FALSE(defaults().hasKey(shortcutKey(3)));
    EXPECT_EQ(service.updates, 1);

    // Clearing, and a key without modifiers, both store no value.
    third->clearButton()->click();
    EXPECT_FALSE(defaults().hasKey(shortcutKey(2)));
    EXPECT_EQ(service.updates, 2);
    ShortcutRecorder *first = pane.shortcutControl(0);
    record(first, Qt::Key_K, Qt::NoModifier);
    EXPECT_FALSE(defaults().hasKey(shortcutKey(0)));
    EXPECT_FALSE(first->objectValue().isValid());
    EXPECT_EQ(service.updates, 3);
}

TEST_F(KeyBindingPaneTest, ARecordedDuplicateClearsTheOtherRecorder)
{
    struct Row {
        const char *name;
        KeyCombination existing;
        Qt::KeyboardModifiers modifiers;   // recorded on K
        bool otherCleared;
    };
    const Row rows[] = {
        {"the same combination", {40, Cmd}, Qt::ControlModifier, true},
        {"one more modifier", {40, Cmd}, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"one modifier fewer", {40, Cmd | Opt}, Qt::AltModifier, true},
        {"other modifiers", {40, Cmd}, Qt::AltModifier, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults().setObject(shortcutKey(0), ShortcutRecorder::dictionary(row.existing.keyCode, row.existing.modifierFlags));
        defaults().removeObject(shortcutKey(1));
        PreferenceKeyBindingViewController pane;
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        record(pane.shortcutControl(1), Qt::Key_K, row.modifiers);
        EXPECT_TRUE(defaults().hasKey(shortcutKey(1)));
        EXPECT_EQ(defaults().hasKey(shortcutKey(0)), !row.otherCleared);
        EXPECT_EQ(pane.shortcutControl(0)->combination().has_value(), !row.otherCleared);
    }
}

TEST_F(KeyBindingPaneTest, AFixedKeyIsRefused)
{
    struct Row {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool refused;
    };
    const Row rows[] = {
        {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, true},
        {"Ctrl+Shift+W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+Shift+I", Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+I would take Ctrl+Shift+I", Qt::Key_I, Qt::ControlModifier, true},
        {"Ctrl+Alt+R", Qt::Key_R, Qt::ControlModifier | Qt::AltModifier, true},
        {"Shift+M", Qt::Key_M, Qt::ShiftModifier, false},
        {"Alt+I", Qt::Key_I, Qt::AltModifier, false},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QVariantMap before = ShortcutRecorder::dictionary(40, Cmd | Ctl);
        defaults().setObject(shortcutKey(3), before);
        PreferenceKeyBindingViewController pane;
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        service.updates = 0;
        record(pane.shortcutControl(3), row.key, row.modifiers);
        if (row.refused) {
            EXPECT_EQ(stored(3), before);
            EXPECT_EQ(pane.shortcutControl(3)->objectValue().toMap(), before);
            EXPECT_FALSE(pane.refusalMessage().isEmpty());
            EXPECT_EQ(service.updates, 0);
        } else {
            EXPECT_NE(stored(3), before);
            EXPECT_TRUE(pane.refusalMessage().isEmpty());
            EXPECT_EQ(service.updates, 1);
        }
    }
}

TEST_F(KeyBindingPaneTest, AFailedGrabShowsOnItsRecorder)
{
    defaults().setObject(shortcutKey(0), ShortcutRecorder::dictionary(40, Cmd));
    service.taken = {{40, Cmd}};
    PreferenceKeyBindingViewController pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_TRUE(pane.shortcutControl(0)->isFailed());
    EXPECT_FALSE(pane.shortcutControl(0)->toolTip().isEmpty());

    // A new combination that another program holds fails too; the one that moved off it does not.
    service.taken = {{3, Cmd | Opt}};
    record(pane.shortcutControl(0), Qt::Key_K, Qt::AltModifier);
    record(pane.shortcutControl(1), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(pane.shortcutControl(0)->isFailed());
    EXPECT_TRUE(pane.shortcutControl(1)->isFailed());
    EXPECT_FALSE(pane.shortcutControl(2)->isFailed());

    // Drawn apart from one that works.
    const QImage failed = pane.shortcutControl(1)->grab().toImage();
    service.taken.clear();
    record(pane.shortcutControl(1), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(pane.shortcutControl(1)->isFailed());
    EXPECT_NE(pane.shortcutControl(1)->grab().toImage(), failed);
}

TEST_F(KeyBindingPaneTest, RecordersAndEdgeFollowTheSettings)
{
    PreferenceKeyBindingViewController pane;
    defaults().setObject(shortcutKey(1), ShortcutRecorder::dictionary(14, Cmd | Shift));
    EXPECT_EQ(pane.shortcutControl(1)->combination(), (KeyCombination{14, Cmd | Shift}));
    defaults().removeObject(shortcutKey(1));
    EXPECT_FALSE(pane.shortcutControl(1)->combination());

    EXPECT_EQ(PreferenceKeyBindingViewController::contents(),
              (QStringList{QStringLiteral("Bottom"), QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Right")}));
    QComboBox *edge = pane.newNoteEdgeChoice();
    edge->activated(2);
    EXPECT_EQ(defaults().objectForKey(SettingsTable::KeyDefaultNewNoteAnchor), QVariant(qint64(2)));
    defaults().setInteger(SettingsTable::KeyDefaultNewNoteAnchor, 3);
    EXPECT_EQ(edge->currentIndex(), 3);
}

TEST_F(KeyBindingPaneTest, TheNoticeCoversThePaneUntilShortcutsCanWork)
{
    PreferenceKeyBindingViewController pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    service.trusted = false;
    pane.updateView();
    ASSERT_TRUE(pane.isNoticeShown());
    EXPECT_EQ(pane.mavericksView()->geometry(), pane.rect());
    EXPECT_FALSE(pane.messageField()->text().isEmpty());
    pane.updateView();
    EXPECT_TRUE(pane.isNoticeShown());

    service.trusted = true;
    pane.updateView();
    EXPECT_FALSE(pane.isNoticeShown());

    // Before the system version that has the trust test, nothing happens.
    platform::SystemVersion::setFoundationVersionNumber(945.0);
    service.trusted = false;
    pane.updateView();
    EXPECT_FALSE(pane.isNoticeShown());
}

TEST_F(KeyBindingPaneTest, WithTextNotesOffThePaneHasNoNoteOptions)
{
    const PreferenceKeyBindingViewController full;
    notesFeatureEnabled = false;
    const PreferenceKeyBindingViewController shorter;
    EXPECT_TRUE(shorter.noteOptionBox()->isHidden());
    EXPECT_EQ(shorter.height(), full.height() - full.noteOptionBox()->sizeHint().height());
    EXPECT_EQ(shorter.width(), full.width());
    notesFeatureEnabled = true;
    EXPECT_TRUE(shorter.noteOptionBox()->isHidden()) << "read once, when the pane is made";
}

} // namespace
