/*
 * Runs the built launcher as a separate process and checks which program it starts, what it writes
 * to standard error and how it exits. A case gets a fresh temporary folder with a copy of the
 * launcher, shell scripts in place of the real programs and, when wanted, a property list that
 * gives the launcher its identifier. The folder has to be filled before the run; the marker file
 * that the scripts append to is read after it, with a wait, because a started script may still be
 * writing when the launcher has gone. One test starts no process and compares the identifiers the
 * preferences hand out.
 */
#include <gtest/gtest.h>

#include "app/settings/PreferenceController.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace {

// A copy of the built launcher in a folder of its own, beside fake programs of every edition
// that note their name when they start.
class LauncherFolder {
public:
    // A fatal gtest assertion cannot be used in a constructor, so the outcome is kept in copied
    // for the test to assert.
    LauncherFolder()
        : dir(testsupport::makeTempDir())
    {
        launcher = dir + QStringLiteral("/skerrit-launcher");
        // The owner's execute bit is added to whatever permissions the copy has; if the copy
        // fails, the permissions are not touched and copied stays false.
        copied = QFile::copy(QStringLiteral(SKERRIT_LAUNCHER), launcher)
                 && QFile::setPermissions(launcher, QFile::permissions(launcher) | QFileDevice::ExeOwner);
    }

    // The script notes its name before it runs body, so a body of "exit 3" still leaves a trace.
    // With an empty body the script ends with the status of echo.
    bool addProgram(const QString &name, const QByteArray &body = {}, bool executable = true)
    {
        const QString path = dir + QLatin1Char('/') + name;
        // The quotes keep a name with a space, such as "Veltrin Free", and the marker's path in
        // one piece. Appending matters too: if two programs were started, both names would be in
        // the marker and the comparison would fail.
        const QByteArray script = "#!/bin/sh\necho \"" + name.toUtf8() + "\" >> \"" + marker().toUtf8() + "\"\n" + body;
        if (!testsupport::writeFile(path, script))
            return false;
        // Permissions are set outright rather than added to, so a program asked for as not
        // executable has no execute bit at all.
        QFile::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            permissions |= QFileDevice::ExeOwner;
        return QFile::setPermissions(path, permissions);
    }

    // The identifier goes into the XML unescaped, so it must hold no characters such as & or <.
    // The file is named after the whole launcher path, giving skerrit-launcher.plist in the same
    // folder.
    bool setIdentifier(const QString &identifier)
    {
        const QByteArray info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                "\t<key>CFBundleName</key>\n\t<string>Launcher</string>\n"
                                "\t<key>CFBundleIdentifier</key>\n\t<string>"
                                + identifier.toUtf8() + "</string>\n</dict>\n</plist>\n";
        return testsupport::writeFile(launcher + QStringLiteral(".plist"), info);
    }

    // Check finished first: the exit code and status only describe the launcher once it has ended.
    struct Run {
        bool finished = false;
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString log;
    };
    Run run() const
    {
        QProcess process;
        process.start(launcher, {});
        Run result;
        // False after ten seconds, and also when the process could not be started at all.
        result.finished = process.waitForFinished(10000);
        result.exitCode = process.exitCode();
        result.status = process.exitStatus();
        result.log = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // What the fake programs noted, once something is there or a few seconds pass.
    QString started(int ms = 5000) const
    {
        QDeadlineTimer deadline(ms);
        // Where no start is expected the whole time is spent here, which is why such a caller
        // passes a shorter limit than the default.
        while (!QFile::exists(marker()) && !deadline.hasExpired())
            QThread::msleep(10);
        // The shell creates the marker before echo has written to it, so its existence alone does
        // not mean the name is there. The pause also gives a second, unwanted program time to add
        // its line.
        QThread::msleep(50);
        return QString::fromUtf8(testsupport::readFile(marker())).trimmed();
    }

    QString marker() const { return dir + QStringLiteral("/started"); }

    QString dir;
    QString launcher;
    bool copied = false;
};

// Narrowed to int so that it compares directly with plain literals and the errors column.
int count(const QString &text, const QString &what)
{
    return int(text.count(what));
}

// The launcher looks for programs in its own folder, so the build has to put both in the same one.
TEST(Launcher, BuiltBesideTheProgram)
{
    EXPECT_EQ(QFileInfo(QStringLiteral(SKERRIT_LAUNCHER)).absolutePath(), QFileInfo(QStringLiteral(SKERRIT_PROGRAM)).absolutePath());
    EXPECT_EQ(QFileInfo(QStringLiteral(SKERRIT_PROGRAM)).fileName(), QStringLiteral("Skerrit"));
}

// Each launcher identifier starts its own edition's program, found beside the launcher; an
// identifier of no edition, or none, starts this application, never a sibling product.
TEST(Launcher, EditionTable)
{
    struct Row {
        QString identifier;   // empty: no information file
        QString started;
    };
    // The whole identifier counts: the sixth row lacks the ".launcher" ending and so falls back
    // like an unknown one.
    const Row rows[] = {
        {QStringLiteral("com.pellmoor.veltrin.launcher"), QStringLiteral("Veltrin")},
        {QStringLiteral("com.pellmoor.veltrin.free.launcher"), QStringLiteral("Veltrin Free")},
        {QStringLiteral("com.pellmoor.skerrit.launcher"), QStringLiteral("Skerrit")},
        {QStringLiteral("com.pellmoor.skerrit.free.launcher"), QStringLiteral("Skerrit Free")},
        {QStringLiteral("com.example.other.launcher"), QStringLiteral("Skerrit")},
        {QStringLiteral("com.pellmoor.veltrin"), QStringLiteral("Skerrit")},
        {QString(), QStringLiteral("Skerrit")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.identifier.toStdString());
        LauncherFolder folder;
        ASSERT_TRUE(folder.copied);
        // All four programs are there for every row, so a wrong choice shows up as a wrong name in
        // the marker and not merely as a failed start.
        for (const char *name : {"Veltrin", "Veltrin Free", "Skerrit", "Skerrit Free"}) {
            ASSERT_TRUE(folder.addProgram(QString::fromLatin1(name)));
        }
        if (!row.identifier.isEmpty()) {
            ASSERT_TRUE(folder.setIdentifier(row.identifier));
        }
        const LauncherFolder::Run run = folder.run();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(count(run.log, QStringLiteral("*** Veltrin Launcher ***")), 1) << run.log.toStdString();
        EXPECT_EQ(count(run.log, QStringLiteral("** error")), 0) << run.log.toStdString();
        EXPECT_EQ(folder.started(), row.started);
    }
}

// The identifiers the settings service registers are the launcher's own rows.
TEST(Launcher, RegisteredIdentifiersAreRowsOfTheTable)
{
    EXPECT_EQ(PreferenceController::launcherIdentifierFor(QStringLiteral("com.pellmoor.skerrit")),
              QStringLiteral("com.pellmoor.skerrit.launcher"));
    EXPECT_EQ(PreferenceController::launcherIdentifierFor(QStringLiteral("com.pellmoor.skerrit.free")),
              QStringLiteral("com.pellmoor.skerrit.free.launcher"));
    // Not the sibling product's launcher, whatever the identifier.
    for (const char *id : {"com.pellmoor.veltrin", "com.pellmoor.veltrin.free", "", "x"}) {
        EXPECT_EQ(PreferenceController::launcherIdentifierFor(QString::fromLatin1(id)),
                  QStringLiteral("com.pellmoor.skerrit.launcher"))
            << id;
    }
}

// A target that is missing, cannot be run or fails: the launcher still quits with 0, and says
// so once in the log.
TEST(Launcher, MissingOrFailingTargetExitsZeroAndLogsOnce)
{
    struct Row {
        const char *what;
        bool present;
        bool executable;
        QByteArray body;
        int errors;
    };
    const Row rows[] = {
        {"missing", false, false, {}, 1},
        {"not executable", true, false, {}, 1},
        {"fails once started", true, true, "exit 3\n", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LauncherFolder folder;
        ASSERT_TRUE(folder.copied);
        // The sibling's program is present in every row, so a launcher that fell back to it would
        // leave its name in the marker.
        ASSERT_TRUE(folder.addProgram(QStringLiteral("Veltrin")));
        if (row.present) {
            ASSERT_TRUE(folder.addProgram(QStringLiteral("Skerrit"), row.body, row.executable));
        }
        const LauncherFolder::Run run = folder.run();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(count(run.log, QStringLiteral("*** Veltrin Launcher ***")), 1) << run.log.toStdString();
        // The third row expects no error line, since a program that starts and then exits with 3
        // counts as started.
        EXPECT_EQ(count(run.log, QStringLiteral("** error")), row.errors) << run.log.toStdString();
        if (row.errors) {
            EXPECT_TRUE(run.log.contains(folder.dir + QStringLiteral("/Skerrit"))) << run.log.toStdString();
            // Nothing else was started in its place.
            EXPECT_EQ(folder.started(300), QString());
        } else {
            EXPECT_EQ(folder.started(), QStringLiteral("Skerrit"));
        }
    }
}

} // namespace
