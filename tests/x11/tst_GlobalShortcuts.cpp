// The real program on a real X server: a global shortcut pressed while another program's
// window has the focus runs its command (New Note makes a note file), whatever the state of
// Caps Lock, and leaves every other key to that window; a combination another program grabbed
// first is named to the user.
#include <gtest/gtest.h>

#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/Hotkeys.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

using screentest::xdotool;
using screentest::settle;

using platform::KeyMap::AlternateKeyMask;
using platform::KeyMap::CommandKeyMask;

class GlobalShortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
        ASSERT_TRUE(QDir().mkpath(folder));
        platform::DocumentAttributes a;
        a.comment = screentest::placement(0, 0.3, 0, QStringLiteral("critter.cat"));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/Note.rtf"),
                                           platform::RtfWriter::write(platform::AttributedString(QStringLiteral("A note")), a)));
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        defaults.setBool(QStringLiteral("FirstRun"), true);
        defaults.setInteger(QStringLiteral("RBDefaultNewNoteAnchor"), 0);
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    static void storeShortcut(int index, int keyCode, unsigned flags)
    {
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        defaults.setObject(QStringLiteral("RBShortcut-%1").arg(index),
                           QVariantMap{{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifierFlags"), qlonglong(flags)},
                                       {QStringLiteral("characters"), QStringLiteral("k")}});
        ASSERT_TRUE(defaults.synchronize());
    }

    void start()
    {
        out = screentest::startProgram(app, "opening 1 notes");
        ASSERT_TRUE(out.contains("opening 1 notes")) << out.constData();
        settle(1500);
    }

    qsizetype noteCount() const { return QDir(folder).entryList({QStringLiteral("*.rtf"), QStringLiteral("*.rtfd")}, QDir::AllEntries).size(); }

    bool waitForNotes(qsizetype count, int ms = 5000) const
    {
        QElapsedTimer t;
        t.start();
        while (noteCount() < count && t.elapsed() < ms)
            settle(50);
        return noteCount() >= count;
    }

    QString folder;
    QProcess app;
    QByteArray out;
};

TEST_F(GlobalShortcuts, NewNoteFromAnotherWindowWhateverTheLocksOtherKeysStayThere)
{
    storeShortcut(4, 40, CommandKeyMask | AlternateKeyMask);   // New Note on Ctrl+Alt+K
    start();
    ASSERT_EQ(noteCount(), 1);

    // Another program's window has the focus.
    QLineEdit other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setGeometry(400, 300, 300, 40);
    other.show();
    settle(300);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(other.winId())});
    settle(200);

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    EXPECT_TRUE(waitForNotes(2)) << "the shortcut made no note";

    // With Caps Lock on and a further modifier held it still works.
    xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+k")});
    xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    EXPECT_TRUE(waitForNotes(3)) << "the shortcut did not work with Caps Lock on";

    // A subset of its modifiers is not the shortcut, and plain keys are the other window's.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(other.winId())});
    settle(200);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});
    xdotool({QStringLiteral("type"), QStringLiteral("kit")});
    settle(800);
    EXPECT_EQ(noteCount(), 3);
    EXPECT_EQ(other.text(), QStringLiteral("kit"));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    out += app.readAll();
    EXPECT_FALSE(out.contains("in use by another program")) << out.constData();
}

TEST_F(GlobalShortcuts, ACombinationAnotherProgramGrabbedFirstIsNamed)
{
    // This test program is the other program: it holds Ctrl+Alt+J first.
    std::unique_ptr<platform::Hotkeys> first = platform::Hotkeys::create();
    ASSERT_TRUE(first->isAvailable());
    bool refused = false;
    first->setFailureHandler([&refused](const QList<platform::KeyCombination> &) { refused = true; });
    first->setCombinations({{38, CommandKeyMask | AlternateKeyMask}});
    ASSERT_FALSE(refused);

    storeShortcut(1, 38, CommandKeyMask | AlternateKeyMask);   // Bring to Front on Ctrl+Alt+J
    storeShortcut(4, 40, CommandKeyMask | AlternateKeyMask);
    start();
    QElapsedTimer t;
    t.start();
    while (!out.contains("in use by another program") && t.elapsed() < 5000) {
        app.waitForReadyRead(100);
        out += app.readAll();
    }
    EXPECT_TRUE(out.contains("the shortcut Ctrl+Alt+J is in use by another program")) << out.constData();
    EXPECT_FALSE(out.contains("Ctrl+Alt+K is in use")) << out.constData();

    // The combination stays ours: the press reaches this program, not Skerrit.
    int pressed = 0;
    first->setPressHandler([&pressed](int keyCode, unsigned, unsigned long) { pressed += keyCode == 38; });
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")});
    settle(500);
    EXPECT_EQ(pressed, 1);
}

} // namespace
