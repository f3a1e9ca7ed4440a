// Start-up and the folder watch meeting files they cannot open, a notes folder that goes and
// comes back, notes that arrive without settings, and a quit signal in the middle of opening.
#include <gtest/gtest.h>

#include <optional>

#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/themes/Theme.h"
#include "app/windows/RBWindowController.h"
#include "app/windows/TabPlacement_p.h"
#include "platform/document/FileNames.h"
#include "platform/screens/ScreenList.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/ui/Alert.h"
#include "tests/app/NotesFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::waitForOutput;

using testsupport::readFile;
using testsupport::writeFile;

using notestest::TestController;

QByteArray noteRtf(const QString &text, const QString &comment = {})
{
    platform::DocumentAttributes a;
    if (!comment.isEmpty())
        a.comment = comment;
    return platform::RtfWriter::write(platform::AttributedString(text), a);
}

QString textOf(const QString &path)
{
    const std::optional<platform::AttributedString> t = platform::RtfReader::readPath(path);
    return t ? t->string() : QStringLiteral("<unreadable>");
}

using notestest::documentNamed;

// Removes the file at the bytes of its path when it goes out of scope: Qt cannot list it, so
// nothing else would.
struct RemovedAtEnd {
    QByteArray path;
    ~RemovedAtEnd() { ::unlink(path.constData()); }
};

// Reads a file by the bytes of its path, which Qt may not be able to spell.
QByteArray readRaw(const QByteArray &path)
{
    QByteArray out;
    if (FILE *f = std::fopen(path.constData(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, qsizetype(n));
        std::fclose(f);
    }
    return out;
}

class StartupFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes = RBDocumentController::applicationSupportFolderPath();
        ASSERT_TRUE(QDir().mkpath(notes));
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) { alerts.append(spec); return 0; });
        capture.emplace(&messages);
    }
    void TearDown() override
    {
        capture.reset();
        platform::Alert::setResponder({});
    }

    int messagesNaming(const QString &text) const
    {
        return int(std::count_if(messages.cbegin(), messages.cend(), [&](const QString &m) { return m.contains(text); }));
    }

    QString notes;
    QStringList messages;
    std::optional<testsupport::MessageCapture> capture;
    QList<platform::AlertSpec> alerts;
};

// Each note file that cannot be opened or read is named with its reason on stderr once, and
// the start-up lists all of them in one notice; every file stays as it was.
TEST_F(StartupFaults, UnopenableNotesAreNamedOnceAndListedInOneNotice)
{
    const bool root = ::geteuid() == 0;   // permissions do not bite root
    struct Row {
        const char *name;
        QByteArray file;   // the name's bytes
        std::function<bool(const QByteArray &path)> make;
        const char *reason;
        bool needsPermissions;
        bool shownEmpty;   // opened, with an empty page, because its text cannot be read
    };
    auto note = [](const QByteArray &path) { return writeFile(QFile::decodeName(path), noteRtf(QStringLiteral("kept"))); };
    const Row rows[] = {
        {"no read permission", "Locked.rtf",
         [&](const QByteArray &p) { return note(p) && ::chmod(p.constData(), 0) == 0; }, "permission denied", true, false},
        {"a package without the x bit", "Shut.rtfd",
         [&](const QByteArray &p) {
             return ::mkdir(p.constData(), 0700) == 0 && note(p + "/TXT.rtf") && ::chmod(p.constData(), 0600) == 0;
         },
         "permission denied", true, false},
        {"a FIFO", "Pipe.rtf", [](const QByteArray &p) { return ::mkfifo(p.constData(), 0600) == 0; }, "not a regular file", false, false},
        {"a package without TXT.rtf", "Empty.rtfd",
         [](const QByteArray &p) { return ::mkdir(p.constData(), 0700) == 0 && writeFile(QFile::decodeName(p + "/picture.png"), "png"); },
         "the package holds no TXT.rtf", false, true},
        {"a folder named .rtf", "Folder.rtf",
         [](const QByteArray &p) { return ::mkdir(p.constData(), 0700) == 0 && writeFile(QFile::decodeName(p + "/readme.txt"), "hi"); },
         "a folder, not an RTF file", false, true},
        {"a file that is not RTF", "Plain.rtf", [](const QByteArray &p) { return writeFile(QFile::decodeName(p), "just words"); },
         "not an RTF file", false, true},
        {"a name that is not UTF-8", "caf\xE9 \xFF.rtf",
         [](const QByteArray &p) {
             FILE *f = std::fopen(p.constData(), "wb");
             return f && std::fputs("{\\rtf1 kept}", f) >= 0 && std::fclose(f) == 0;
         },
         "its name is not valid UTF-8", false, false},
    };
    const QByteArray folder = QFile::encodeName(notes);
    const RemovedAtEnd undecodable{folder + '/' + rows[std::size(rows) - 1].file};
    QList<const Row *> made;
    QHash<const Row *, QByteArray> before;
    for (const Row &row : rows) {
        if (row.needsPermissions && root) {
            std::printf("row \"%s\" left out: permissions do not bite root\n", row.name);
            continue;
        }
        const QByteArray path = folder + '/' + row.file;
        ASSERT_TRUE(row.make(path)) << row.name;
        made.append(&row);
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            before.insert(&row, readRaw(path));
    }
    const QString good = notes + QStringLiteral("/Good.rtf");
    ASSERT_TRUE(writeFile(good, noteRtf(QStringLiteral("good"))));

    TestController c;
    c.start();   // a FIFO among the notes would block here if it were opened for reading
    EXPECT_TRUE(documentNamed(c, QStringLiteral("Good.rtf")));
    EXPECT_TRUE(alerts.isEmpty()) << "the notice waits for the start-up to finish";
    QTest::qWait(10);
    ASSERT_EQ(alerts.size(), 1);
    const platform::AlertSpec notice = alerts.first();
    EXPECT_FALSE(notice.text.contains(QStringLiteral("Good.rtf")));

    auto pathOf = [&](const Row &row) { return notes + QLatin1Char('/') + platform::FileNames::escaped(row.file); };
    for (const Row *row : std::as_const(made)) {
        SCOPED_TRACE(row->name);
        const QString path = pathOf(*row);
        const QString reason = QString::fromUtf8(row->reason);
        EXPECT_EQ(messagesNaming(QLatin1Char('"') + path + QLatin1Char('"')), 1) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(messagesNaming(QStringLiteral("\"%1\": %2").arg(path, reason)), 1) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(notice.text.contains(QStringLiteral("%1: %2").arg(path, reason))) << notice.text.toStdString();
        RBDocument *doc = documentNamed(c, QFileInfo(path).fileName());
        EXPECT_EQ(doc != nullptr, row->shownEmpty);
        if (doc) {
            EXPECT_FALSE(doc->textWasRead());
        }
    }
    EXPECT_TRUE(notice.text.contains(QStringLiteral("caf\\xE9 \\xFF.rtf"))) << notice.text.toStdString();

    // The watch tries them again at every change without naming them again, and without a notice.
    for (int i = 0; i < 2; ++i)
        c.fileModifiedAtPath(notes);
    for (const Row *row : std::as_const(made))
        EXPECT_EQ(messagesNaming(QLatin1Char('"') + pathOf(*row) + QLatin1Char('"')), 1) << row->name;
    // Files that arrive later are named once too, and only on stderr.
    const QString laterPipe = notes + QStringLiteral("/Later pipe.rtf");
    const QString laterText = notes + QStringLiteral("/Later text.rtf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(laterPipe).constData(), 0600), 0);
    ASSERT_TRUE(writeFile(laterText, "not rtf either"));
    for (int i = 0; i < 3; ++i)
        c.fileModifiedAtPath(notes);
    EXPECT_EQ(messagesNaming(QStringLiteral("\"%1\": not a regular file").arg(laterPipe)), 1);
    EXPECT_EQ(messagesNaming(QStringLiteral("\"%1\": not an RTF file").arg(laterText)), 1);
    QTest::qWait(10);
    EXPECT_EQ(alerts.size(), 1);

    // Nothing was written over any of them.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QByteArray path = folder + '/' + it.key()->file;
        EXPECT_EQ(readRaw(path), it.value()) << it.key()->name;
    }
    c.saveAllDocuments();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(readRaw(folder + '/' + it.key()->file), it.value()) << it.key()->name;
    EXPECT_EQ(readFile(laterText), QByteArray("not rtf either"));
}

// A name Qt can spell opens, and a save writes the file of the same bytes, not a new one.
TEST_F(StartupFaults, ANoteWithAnUnusualNameSavesUnderTheSameName)
{
    const QByteArray name = "Caf\xC3\xA9 \xE2\x98\x90 \xE6\x97\xA5\xE6\x9C\xAC \\ 'x'.rtf";
    const QByteArray raw = QFile::encodeName(notes) + '/' + name;
    ASSERT_TRUE(writeFile(QFile::decodeName(raw), noteRtf(QStringLiteral("before"))));
    TestController c;
    c.start();
    ASSERT_EQ(c.noteDocuments().size(), 1);
    RBDocument *doc = c.noteDocuments().first();
    EXPECT_EQ(QFile::encodeName(doc->fileURL()), raw);
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("after")));
    doc->model()->setDirty(true);
    EXPECT_TRUE(c.saveAllDocuments().isEmpty());
    EXPECT_EQ(QDir(notes).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QFile::decodeName(name)});
    EXPECT_EQ(textOf(QFile::decodeName(raw)), QStringLiteral("after"));
    QTest::qWait(10);
    EXPECT_TRUE(alerts.isEmpty());
}

// The notes folder deleted and made again is followed again, every time: the notes of the new
// folder open, those of the old one are forgotten, and unsaved changes are written into it.
TEST_F(StartupFaults, ANotesFolderMadeAgainIsFollowedAgain)
{
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/A.rtf"), noteRtf(QStringLiteral("a"))));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/D.rtf"), noteRtf(QStringLiteral("d"))));
    TestController c;
    c.setWatchLatencyForTesting(0.2);
    c.start();
    ASSERT_TRUE(c.isWatching());
    RBDocument *dirty = documentNamed(c, QStringLiteral("D.rtf"));
    ASSERT_TRUE(dirty);
    const QPointer<RBDocument> guarded(dirty);

    const struct {
        const char *name;
        bool waitBetween;   // the folder's going and coming back in two batches, or in one
        QStringList newNotes;
        QStringList oldNotes;
    } rows[] = {
        {"gone, then made again", true, {QStringLiteral("N1.rtf"), QStringLiteral("N2.rtf")}, {QStringLiteral("A.rtf")}},
        {"gone and made again at once", false, {QStringLiteral("M1.rtf"), QStringLiteral("M2.rtf")},
         {QStringLiteral("N1.rtf"), QStringLiteral("N2.rtf")}},
    };
    int round = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        const QString typed = QStringLiteral("typed in round %1").arg(round);
        ASSERT_TRUE(guarded);
        guarded->model()->setAttributedString(platform::AttributedString(typed));
        guarded->model()->setDirty(true);

        ASSERT_TRUE(QDir(notes).removeRecursively());
        if (row.waitBetween) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !documentNamed(c, row.oldNotes.first()); }, 2000));
            EXPECT_TRUE(guarded && guarded->model()->isDirty());   // kept until the folder is back
        }
        ASSERT_TRUE(QDir().mkpath(notes));
        ASSERT_TRUE(writeFile(notes + QLatin1Char('/') + row.newNotes.at(0), noteRtf(QStringLiteral("new"))));
        ASSERT_TRUE(writeFile(notes + QLatin1Char('/') + row.newNotes.at(1),
                              noteRtf(QStringLiteral("new"), QStringLiteral("{\"anchor\":1,\"locationX\":\"0\",\"locationY\":\"0.3\"}"))));

        EXPECT_TRUE(QTest::qWaitFor([&] {
            return documentNamed(c, row.newNotes.at(0)) && documentNamed(c, row.newNotes.at(1));
        }, 3000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(notes + QStringLiteral("/D.rtf")) == typed; }, 2000));
        ASSERT_TRUE(guarded);
        EXPECT_FALSE(guarded->model()->isDirty());
        for (const QString &old : row.oldNotes)
            EXPECT_FALSE(documentNamed(c, old)) << old.toStdString();
        EXPECT_EQ(messagesNaming(QStringLiteral("the notes folder \"%1\" has gone").arg(notes)), round);
        EXPECT_EQ(messagesNaming(QStringLiteral("the notes folder \"%1\" is back").arg(notes)), round);
    }
    EXPECT_EQ(c.noteDocuments().size(), 3);
    QTest::qWait(10);
    EXPECT_TRUE(alerts.isEmpty());
}

// The tab of a note in the screen's coordinates, as the tab window places it.
QRectF tabFrameOf(RBDocument *doc)
{
    auto *controller = dynamic_cast<RBWindowController *>(doc->windowController());
    if (!controller || !controller->headerWindow() || !doc->model()->theme())
        return {};
    const QRectF window = controller->headerWindow()->frame();
    const long anchor = doc->model()->anchor();
    return tabFrameInWindow(anchor, doc->model()->theme()->sizeForAnchor(anchor), window.size()).translated(window.topLeft());
}

// Notes without settings each take their own place along the default edge, around the notes
// already there; a note with settings keeps its own place. Nothing is written.
TEST_F(StartupFaults, NotesWithoutSettingsGetPlacesOfTheirOwn)
{
    platform::Screen screen;
    screen.id = 1;
    screen.name = QStringLiteral("main");
    auto setScreenWidth = [&](double width) {
        screen.frame = QRectF(0, 0, width, 900);
        screen.visibleFrame = screen.frame;
        platform::ScreenList::setFake({screen});
    };
    setScreenWidth(1440);
    const double tab = DataModel::defaultModelForType(RTFDocumentType)->theme()->sizeForAnchor(AnchorBottom).width();
    ASSERT_GT(tab, 0);
    const double step = tab + 8;

    const struct {
        const char *name;
        double places;    // how many tabs fit along the edge
        int later;        // notes without settings the watch finds after the start-up
        bool full;
    } rows[] = {
        {"room to the right of the middle", 40, 2, false},
        {"wrapping to the start of the edge", 14.5, 0, false},
        {"a full edge shares its places evenly", 5.5, 0, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QDir(notes).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(notes));
        setScreenWidth(row.places * step);
        // One note with its settings at the place a new note gets, and twelve without: six
        // with no comment, six with a comment that is not settings.
        const QString placed = notes + QStringLiteral("/00 placed.rtf");
        ASSERT_TRUE(writeFile(placed, noteRtf(QStringLiteral("mine"), QStringLiteral("{\"anchor\":0,\"locationX\":\"0.5\",\"locationY\":\"0\"}"))));
        QHash<QString, QByteArray> files;
        for (int i = 0; i < 12; ++i) {
            const QString path = notes + QStringLiteral("/note %1.rtf").arg(i, 2, 10, QLatin1Char('0'));
            files.insert(path, noteRtf(QStringLiteral("from elsewhere"), i % 2 ? QStringLiteral("written by a word processor") : QString()));
            ASSERT_TRUE(writeFile(path, files.value(path)));
        }
        files.insert(placed, readFile(placed));

        TestController c;
        c.start();
        for (int i = 0; i < row.later; ++i) {
            const QString path = notes + QStringLiteral("/later %1.rtf").arg(i);
            files.insert(path, noteRtf(QStringLiteral("arrived later")));
            ASSERT_TRUE(writeFile(path, files.value(path)));
        }
        if (row.later > 0)
            c.fileModifiedAtPath(notes);
        ASSERT_EQ(c.noteDocuments().size(), 13 + row.later);

        RBDocument *mine = documentNamed(c, QStringLiteral("00 placed.rtf"));
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->model()->location(), QPointF(0.5, 0));

        QList<QRectF> tabs;
        for (RBDocument *doc : c.noteDocuments()) {
            EXPECT_EQ(doc->model()->anchor(), AnchorBottom) << doc->fileURL().toStdString();
            EXPECT_FALSE(doc->model()->isDirty()) << doc->fileURL().toStdString();
            const QRectF frame = tabFrameOf(doc);
            ASSERT_FALSE(frame.isEmpty()) << doc->fileURL().toStdString();
            EXPECT_GE(frame.left(), screen.frame.left()) << doc->fileURL().toStdString();
            EXPECT_LE(frame.right(), screen.frame.right()) << doc->fileURL().toStdString();
            tabs.append(frame);
        }
        if (!row.full) {
            for (qsizetype i = 0; i < tabs.size(); ++i)
                for (qsizetype j = i + 1; j < tabs.size(); ++j)
                    EXPECT_TRUE(tabs[i].right() <= tabs[j].left() || tabs[j].right() <= tabs[i].left())
                        << "tabs " << i << " and " << j << " overlap";
        } else {
            // 13 tabs on 5 places: no place holds more than one tab above any other.
            QHash<int, int> perPlace;
            for (const QRectF &t : std::as_const(tabs))
                ++perPlace[qRound((t.center().x() - screen.frame.center().x()) / step)];
            EXPECT_EQ(perPlace.size(), 5);
            const auto [least, most] = std::minmax_element(perPlace.cbegin(), perPlace.cend());
            EXPECT_LE(*most - *least, 1);
        }
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_EQ(readFile(it.key()), it.value()) << it.key().toStdString();
    }
}

// The real program, told to quit while it opens a big notes folder, stops opening and quits
// in order within two seconds, leaving every note file as it was.
TEST_F(StartupFaults, SigtermWhileOpeningNotesQuitsSoon)
{
    constexpr int Count = 3000;
    QList<QByteArray> bytes;
    for (int i = 0; i < Count; ++i) {
        bytes.append(noteRtf(QStringLiteral("note %1").arg(i)));
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/n%1.rtf").arg(i, 4, 10, QLatin1Char('0')), bytes.last()));
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(SKERRIT_PROGRAM), {});
    QByteArray out;
    ASSERT_TRUE(waitForOutput(program, "Skerrit starting", out)) << out.constData();

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    const bool finished = program.waitForFinished(2000);
    const qint64 took = sinceSignal.elapsed();
    if (!finished) {
        program.kill();
        program.waitForFinished(5000);
    }
    out += program.readAll();
    ASSERT_TRUE(finished) << "still running 2 s after SIGTERM\n" << out.right(2000).constData();
    EXPECT_LE(took, 2000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << out.right(2000).constData();
    EXPECT_TRUE(out.contains("Skerrit quit")) << out.right(2000).constData();
    EXPECT_TRUE(out.contains("quitting: opened")) << "the quit came after every note was open";
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(readFile(notes + QStringLiteral("/n%1.rtf").arg(i, 4, 10, QLatin1Char('0'))), bytes.at(i)) << i;
}

} // namespace
