#include <gtest/gtest.h>

#include "app/settings/PreferenceController.h"
#include "app/settings/SettingsTable.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/loginitems/LoginItems.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glib.h>

namespace {

using platform::LoginItems;

const QString Identifier = QStringLiteral("com.pellmoor.skerrit.launcher");

// The program of an entry as the desktop reads it: GLib's key-file reader for the string
// value, shell-style splitting for the quoting, then "%%" for "%". Empty when GLib refuses it.
QString programAsTheDesktopReadsIt(const QString &entryPath, int *argumentCount)
{
    GKeyFile *file = g_key_file_new();
    GError *error = nullptr;
    QString program;
    *argumentCount = 0;
    if (g_key_file_load_from_file(file, QFile::encodeName(entryPath).constData(), G_KEY_FILE_NONE, &error)) {
        gchar *exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
        gint argc = 0;
        gchar **argv = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &argv, &error)) {
            *argumentCount = argc;
            program = QString::fromUtf8(argv[0]).replace(QLatin1String("%%"), QLatin1String("%"));
            g_strfreev(argv);
        }
        g_free(exec);
    }
    if (error)
        ADD_FAILURE() << error->message;
    g_clear_error(&error);
    g_key_file_free(file);
    return program;
}

// A program path with spaces, quotes and the characters the Exec rules reserve is started as
// itself: one argument, read back the same by the desktop and by us.
TEST(LoginItems, ExecLineQuotedForTheDesktop)
{
    const QString paths[] = {
        QStringLiteral("/opt/skerrit/bin/skerrit-launcher"),
        QStringLiteral("/home/a user/My Apps/skerrit-launcher"),
        QStringLiteral("/home/u/\"quoted\" and 'single'/skerrit-launcher"),
        QStringLiteral("/tmp/$HOME `id` \\back\\slash/skerrit-launcher"),
        QStringLiteral("/tmp/100% sure %f %U/skerrit-launcher"),
        QStringLiteral("/tmp/tab\there/new\nline/skerrit-launcher"),
        QStringLiteral("/tmp/n\u00e4me \u6587/skerrit-launcher"),
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(LoginItems::setEnabled(Identifier, path, true));
        const QByteArray entry = testsupport::readFile(LoginItems::entryPath(Identifier));
        // One line, whatever the path holds.
        EXPECT_EQ(entry.count("Exec="), 1);
        EXPECT_FALSE(entry.contains("\n\"")) << entry.constData();
        int arguments = 0;
        EXPECT_EQ(programAsTheDesktopReadsIt(LoginItems::entryPath(Identifier), &arguments), path);
        EXPECT_EQ(arguments, 1);
        EXPECT_EQ(LoginItems::program(Identifier), path);
        EXPECT_TRUE(LoginItems::isEnabled(Identifier));
    }
    // The exact form: quoting escapes first, then the string value's backslashes are doubled.
    EXPECT_EQ(LoginItems::execValue(QStringLiteral("/a b/\"q\"$`\\%")),
              QStringLiteral("\"/a b/\\\\\"q\\\\\"\\\\$\\\\`\\\\\\\\%%\""));
}

// What the desktop did to an entry counts: an entry it switched off, or one with nothing to
// start, is not enabled.
TEST(LoginItems, EnabledIsReadBackFromTheEntry)
{
    struct Row {
        const char *what;
        QByteArray entry;   // empty: no file
        bool enabled;
    };
    const Row rows[] = {
        {"ours", "[Desktop Entry]\nType=Application\nExec=\"/x/skerrit-launcher\"\n", true},
        {"unquoted", "[Desktop Entry]\nExec=/x/skerrit-launcher\n", true},
        {"hidden", "[Desktop Entry]\nExec=\"/x/skerrit-launcher\"\nHidden=true\n", false},
        {"switched off", "[Desktop Entry]\nExec=\"/x/skerrit-launcher\"\nX-GNOME-Autostart-enabled=false\n", false},
        {"no Exec", "[Desktop Entry]\nType=Application\n", false},
        {"Exec in another group", "[Desktop Action x]\nExec=/x/l\n[Desktop Entry]\nName=x\n", false},
        {"no file", {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = LoginItems::entryPath(Identifier);
        QFile::remove(path);
        if (!row.entry.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            ASSERT_TRUE(testsupport::writeFile(path, row.entry));
        }
        EXPECT_EQ(LoginItems::isEnabled(Identifier), row.enabled);
    }
}

// Start at login registers the launcher beside the program, not the program itself, and the
// setting holds what the entry says afterwards.
TEST(LoginItems, StartAtLoginStoresTheRealOutcome)
{
    PreferenceController &service = PreferenceController::sharedPreferenceController();
    platform::UserDefaults &d = platform::UserDefaults::standard();
    const QString launcher = PreferenceController::launcherIdentifierFor(QStringLiteral("com.pellmoor.skerrit"));
    const QString entryPath = LoginItems::entryPath(launcher);

    service.setLaunchOnStartup(true);
    EXPECT_TRUE(d.boolForKey(SettingsTable::KeyLaunchOnStartup));
    EXPECT_EQ(d.objectForKey(SettingsTable::KeyLaunchOnStartup).typeId(), QMetaType::Bool);
    EXPECT_EQ(LoginItems::program(launcher), QCoreApplication::applicationDirPath() + QStringLiteral("/skerrit-launcher"));
    service.setLaunchOnStartup(false);
    EXPECT_FALSE(d.boolForKey(SettingsTable::KeyLaunchOnStartup));
    EXPECT_FALSE(QFile::exists(entryPath));

    // The autostart folder cannot be made (a file stands in its place): the switch stays off
    // and the failure is logged.
    const QString folder = QFileInfo(entryPath).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(testsupport::writeFile(folder, "not a folder"));
    QStringList messages;
    {
        testsupport::MessageCapture capture(&messages);
        service.setLaunchOnStartup(true);
    }
    EXPECT_FALSE(d.boolForKey(SettingsTable::KeyLaunchOnStartup));
    EXPECT_FALSE(LoginItems::isEnabled(launcher));
    EXPECT_EQ(messages.filter(QStringLiteral("Couldn't change the setting.")).size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QFile::remove(folder));
}

} // namespace
