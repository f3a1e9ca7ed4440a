// Notes written on a Mac, with lists and pictures, only carried on screen: each tab is dragged
// along its edge, and after the quit every file differs from its original only inside the
// settings comment, while the comment holds the new place.
#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfSplice.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <csignal>

namespace {

using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::writeFile;

// Copies five fixture notes into the notes folder, rewrites their comment so each gets its own
// place along one edge, starts the program, drags the tabs with xdotool and ends the program with
// SIGTERM. The kNotes table drives the setup, the drags and the checks alike. Two maps keyed by
// the path of the copy hold the text and the other files as they were before the start, and the
// notes are read back only once the process has ended.
struct Carried {
    const char *fixture;
    double along;
};

const Carried kNotes[] = {
    {"c004.rtf", 0.10}, {"c020.rtf", 0.28}, {"o004.rtf", 0.46}, {"d001.rtfd", 0.64}, {"d002.rtfd", 0.82},
};

// A note is either a plain file or a folder that keeps its text in TXT.rtf; setup and checks both
// come through here, so they treat the two forms alike.
QString textFileOf(const QString &path)
{
    return QFileInfo(path).isDir() ? path + QStringLiteral("/TXT.rtf") : path;
}

// TXT.rtf is left out because its comment is expected to change. A plain file gives an empty map,
// so for those notes the later comparison is between two empty maps.
QMap<QString, QByteArray> filesOf(const QString &path)
{
    QMap<QString, QByteArray> out;
    if (!QFileInfo(path).isDir())
        return out;
    for (const QFileInfo &f : QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (f.fileName() != QLatin1String("TXT.rtf"))
            out.insert(f.fileName(), readFile(f.filePath()));
    return out;
}

TEST(CarriedFixtures, DraggedTabsChangeOnlyTheSettingsComment)
{
    if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
    // A note left from an earlier run would change the number in the "opening 5 notes" line that
    // the start waits for.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));

    // Each note placed on the bottom edge through its comment alone.
    QMap<QString, QByteArray> originals;
    QMap<QString, QMap<QString, QByteArray>> pictures;
    for (const Carried &note : kNotes) {
        const QString from = fixturePath(QStringLiteral("rtf/") + QLatin1String(note.fixture));
        const QString to = folder + QLatin1Char('/') + QLatin1String(note.fixture);
        ASSERT_TRUE(testsupport::copyTree(from, to));
        platform::RtfSpliceChange change;
        change.comment = screentest::placement(0, note.along, 0, QStringLiteral("critter.cat"));
        const std::optional<QByteArray> placed = platform::spliceRtfDocumentGroups(readFile(textFileOf(from)), change);
        ASSERT_TRUE(placed);
        ASSERT_TRUE(writeFile(textFileOf(to), *placed));
        // The baseline is the text after the splice, which is what the program finds when it
        // starts, not the fixture itself.
        originals.insert(to, *placed);
        pictures.insert(to, filesOf(to));
    }

    QProcess app;
    // The 5 has to match the number of rows in kNotes.
    ASSERT_TRUE(screentest::startWithTabs(app, 5));

    const QRect left = QGuiApplication::screens().at(0)->geometry();
    // One past the last row, unlike QRect::bottom(); on a screen 1080 high starting at 0, the drag
    // runs at y = 1068.
    const int bottom = left.top() + left.height();
    for (const Carried &note : kNotes) {
        const int x = left.left() + int(note.along * left.width());
        QStringList drag = {QStringLiteral("mousemove"), QString::number(x), QString::number(bottom - 12),
                            QStringLiteral("mousedown"), QStringLiteral("1")};
        // Five steps of 16 pixels make 80 in all: on a screen 1920 wide, the tab at 0.10 goes from
        // x = 192 to 272.
        for (int step = 1; step <= 5; ++step)
            drag << QStringLiteral("sleep") << QStringLiteral("0.02") << QStringLiteral("mousemove")
                 << QString::number(x + step * 16) << QString::number(bottom - 12);
        drag << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
        QProcess::execute(QStringLiteral("xdotool"), drag);
        QThread::msleep(500);
    }
    screentest::keep(screentest::grabDesktop(), QStringLiteral("carried-fixtures.png"));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));

    for (const Carried &note : kNotes) {
        SCOPED_TRACE(note.fixture);
        const QString path = folder + QLatin1Char('/') + QLatin1String(note.fixture);
        const QByteArray now = readFile(textFileOf(path));
        EXPECT_EQ(testsupport::withoutSettingsComment(now), testsupport::withoutSettingsComment(originals.value(path)));
        EXPECT_EQ(filesOf(path), pictures.value(path));
        platform::DocumentAttributes attributes;
        ASSERT_TRUE(platform::RtfReader::read(now, &attributes));
        const std::optional<QVariant> json = platform::Json::parse(attributes.comment.value_or(QString()).toUtf8());
        ASSERT_TRUE(json);
        const double locationX = json->toMap().value(QStringLiteral("locationX")).toDouble();
        // On a screen 1920 wide the shift is 80 / 1920, about 0.042. A tab that stayed put misses
        // by that much and fails, as long as the screen is narrower than 4000 pixels.
        EXPECT_NEAR(locationX, note.along + 80.0 / left.width(), 0.02) << "the tab was not moved";
    }
}

} // namespace
