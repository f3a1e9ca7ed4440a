/*
 * Runs the path helpers against tables of strings and against real temporary folders. Tests that
 * touch the disk build a folder with a few taken names, call the looking, creating or moving
 * functions, and then compare both the returned path and what lies on disk afterwards. Steps
 * within a test often build on each other, since an item made by one call is a taken name for the
 * next. The remaining tests are pure string checks whose table rows hold input and expected
 * output, with SCOPED_TRACE naming the row that failed.
 */
#include "framework/RBPath.h"
#include "framework/RBPath_p.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <mutex>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace RBPath;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

// Readable failure messages.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Items of a test folder: "name" is an empty file, "name/" a folder.
void makeItems(const QString &folder, const QStringList &items)
{
    // ASSERT_TRUE needs a function returning void and leaves only this helper, so the calling test
    // carries on after an item could not be made.
    for (const QString &item : items) {
        if (item.endsWith(u'/'))
            ASSERT_TRUE(QDir(folder).mkdir(item.chopped(1)));
        else
            ASSERT_TRUE(writeFile(folder + u'/' + item, "taken"));
    }
}

// isSymLink looks at the entry itself, so it is true for a dangling link too. An exists() check
// follows the link and would report such an entry as absent.
bool isSymlink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

} // namespace

TEST(RBPath, PathSyntax)
{
    // Only the last dot of the last component starts an extension, so "archive.tar.gz" splits into
    // "archive.tar" and "gz", and the dot in "/a.b/c" does not count. A leading dot belongs to the
    // name: ".profile" has no extension, while ".config.plist" has "plist". Repeated and trailing
    // slashes collapse, but a path made only of slashes stays "/" and never becomes empty.
    struct Row {
        QString path, lastComponent, extension, withoutExtension;
    } rows[] = {
        {"/a/b/c.txt", "c.txt", "txt", "/a/b/c"},
        {"/a/b/", "b", "", "/a/b"},
        {"scratch///", "scratch", "", "scratch"},
        {"//a//b.rtf", "b.rtf", "rtf", "/a/b"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
        {".profile", ".profile", "", ".profile"},
        {"/x/.profile", ".profile", "", "/x/.profile"},
        {"/x/.config.plist", ".config.plist", "plist", "/x/.config"},
        {"/a.b/c", "c", "", "/a.b/c"},
        {"scratch..tiff", "scratch..tiff", "tiff", "scratch."},
        {"/x/..", "..", "", "/x/.."},
        {"/", "/", "", "/"},
        {"///", "/", "", "/"},
        {"", "", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(detail::lastPathComponent(row.path), row.lastComponent);
        EXPECT_EQ(detail::pathExtension(row.path), row.extension);
        EXPECT_EQ(detail::stringByDeletingPathExtension(row.path), row.withoutExtension);
    }

    // Joining puts exactly one slash between the parts however many they bring along, as in
    // "/tmp//" with "/a". If either side is empty no slash is added, so "" with "a" stays
    // relative.
    struct Join {
        QString path, component, joined;
    } joins[] = {
        {"/tmp", "a.rtf", "/tmp/a.rtf"}, {"/tmp/", "a.rtf", "/tmp/a.rtf"}, {"/", "a", "/a"},
        {"", "a", "a"},                  {"/tmp", "", "/tmp"},             {"/tmp", "a/", "/tmp/a"},
        {"/tmp//", "/a", "/tmp/a"},
    };
    for (const Join &row : joins) {
        SCOPED_TRACE((row.path + u'|' + row.component).toStdString());
        EXPECT_EQ(detail::stringByAppendingPathComponent(row.path, row.component), row.joined);
    }
}

// Looking, creating and moving all follow the same sequence of names.
TEST(RBPath, FirstFreePathTable)
{
    // The number starts at 2, goes before the last extension and fills the first gap: with
    // "Note.rtf" and "Note-3.rtf" taken the answer is "Note-2.rtf". A number already in the wanted
    // name is not counted up, so a taken "Note-2.rtf" leads to "Note-2-2.rtf". The row with "%1"
    // and "%2" would break if the name were built by passing it through QString::arg placeholders.
    struct Row {
        QStringList taken;
        QString wanted, expected;
    } rows[] = {
        {{}, "Note.rtf", "Note.rtf"},
        {{"Note.rtf", "Note-2.rtf"}, "Note.rtf", "Note-3.rtf"},
        {{"Note.rtf", "Note-3.rtf"}, "Note.rtf", "Note-2.rtf"},
        {{"Folder/"}, "Folder", "Folder-2"},
        {{"Folder/", "Folder-2/"}, "Folder/", "Folder-3"},
        {{"Note-2.rtf"}, "Note-2.rtf", "Note-2-2.rtf"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-2.gz"},
        {{".profile"}, ".profile", ".profile-2"},
        {{"note.rtf"}, "Note.rtf", "Note.rtf"}, // names are case-sensitive here
        {{"50%1 %2.rtf"}, "50%1 %2.rtf", "50%1 %2-2.rtf"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.taken.join(u',') + QStringLiteral(" -> ") + row.wanted).toStdString());
        const QString dir = makeTempDir(QStringLiteral("unique"));
        makeItems(dir, row.taken);
        const QString expected = dir + u'/' + row.expected;
        // This call only looks. The name has to be still free afterwards, because the creation
        // below expects to get the same one.
        EXPECT_EQ(uniquePathForFolder(dir + u'/' + row.wanted), expected);

        // The kind comes from the argument and not from what is taken: for the "Folder" row a
        // plain file named "Folder-2" is made beside the folder.
        const FreePathResult created = createAtFirstFreePath(dir + u'/' + row.wanted, ItemKind::File);
        EXPECT_EQ(created.path, expected);
        EXPECT_TRUE(QFileInfo(expected).isFile());
        // Without this removal the move would meet one more taken name. In the second row it would
        // end at "Note-4.rtf" instead of "Note-3.rtf".
        ASSERT_TRUE(QFile::remove(expected));

        // The source lives in a folder of its own, so that it adds no name to the folder under
        // test.
        const QString source = makeTempDir(QStringLiteral("source")) + QStringLiteral("/moved");
        ASSERT_TRUE(writeFile(source, "moved"));
        EXPECT_EQ(moveToFirstFreePath(source, dir + u'/' + row.wanted).path, expected);
        EXPECT_EQ(readFile(expected), "moved");
        EXPECT_FALSE(QFile::exists(source));
    }
}

TEST(RBPath, UniqueFilenameForFolder)
{
    // The result is a bare file name and not a path, and a trailing slash on the folder makes no
    // difference.
    const QString dir = makeTempDir();
    EXPECT_EQ(uniqueFilenameForFolder(QStringLiteral("Note.rtf"), dir), QStringLiteral("Note.rtf"));
    makeItems(dir, {QStringLiteral("Note.rtf")});
    EXPECT_EQ(uniqueFilenameForFolder(QStringLiteral("Note.rtf"), dir), QStringLiteral("Note-2.rtf"));
    EXPECT_EQ(uniqueFilenameForFolder(QStringLiteral("Note.rtf"), dir + u'/'), QStringLiteral("Note-2.rtf"));
}

TEST(RBPath, DanglingSymlinkCountsAsTaken)
{
    // The link's target is never created, so a test for existence that follows links would call
    // "Note.rtf" free. The looking functions have to see the directory entry itself.
    const QString outside = makeTempDir(QStringLiteral("outside"));
    const QString target = outside + QStringLiteral("/target.rtf");
    const QString dir = makeTempDir(QStringLiteral("folder"));
    const QString link = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(QFile::link(target, link));
    const QString second = dir + QStringLiteral("/Note-2.rtf");

    EXPECT_EQ(uniquePathForFolder(link), second);
    EXPECT_EQ(uniqueFilenameForFolder(QStringLiteral("Note.rtf"), dir), QStringLiteral("Note-2.rtf"));

    // The calls add up: the file takes "Note-2.rtf", the folder "Note-3.rtf" and the moved file
    // "Note-4.rtf". Reordering them changes the expected names.
    EXPECT_EQ(createAtFirstFreePath(link, ItemKind::File).path, second);
    EXPECT_EQ(createAtFirstFreePath(link, ItemKind::Folder).path, dir + QStringLiteral("/Note-3.rtf"));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/Note-3.rtf")).isDir());

    const QString source = makeTempDir(QStringLiteral("source")) + QStringLiteral("/file");
    ASSERT_TRUE(writeFile(source, "moved"));
    EXPECT_EQ(moveToFirstFreePath(source, link).path, dir + QStringLiteral("/Note-4.rtf"));

    // Opening the link for creation without insisting on a new entry would make the target in the
    // other folder, which is what this and the check of the outside folder would show.
    EXPECT_FALSE(QFileInfo::exists(target)) << "something was created through the link";
    EXPECT_TRUE(isSymlink(link));
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST(RBPath, SymlinkToOutsideFileIsNeverWrittenThrough)
{
    // Here the link has a real target, so writing through it would destroy content instead of
    // creating a stray file. The text "keep" must survive both the creation and the move.
    const QString outside = makeTempDir(QStringLiteral("outside"));
    const QString target = outside + QStringLiteral("/existing.rtf");
    ASSERT_TRUE(writeFile(target, "keep"));
    const QString dir = makeTempDir(QStringLiteral("folder"));
    const QString link = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(QFile::link(target, link));

    EXPECT_EQ(createAtFirstFreePath(link, ItemKind::File).path, dir + QStringLiteral("/Note-2.rtf"));
    const QString source = makeTempDir(QStringLiteral("source")) + QStringLiteral("/file");
    ASSERT_TRUE(writeFile(source, "moved"));
    EXPECT_EQ(moveToFirstFreePath(source, link).path, dir + QStringLiteral("/Note-3.rtf"));

    EXPECT_EQ(readFile(target), "keep");
    EXPECT_TRUE(isSymlink(link));
    EXPECT_EQ(readFile(dir + QStringLiteral("/Note-2.rtf")), "");
    EXPECT_EQ(readFile(dir + QStringLiteral("/Note-3.rtf")), "moved");
}

TEST(RBPath, ConcurrentCreationYieldsDistinctItems)
{
    // All threads ask for the same name. If finding a free name and taking it were two separate
    // steps, two threads could settle on the same one.
    const QString dir = makeTempDir();
    const QString wanted = dir + QStringLiteral("/Note.rtf");
    constexpr int threads = 8;
    constexpr int perThread = 25;
    std::mutex mutex;
    QStringList paths;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The loop variable is captured by value because it changes while the workers run. The
        // rest is captured by reference and outlives them thanks to the joins below.
        workers.emplace_back([&, t] {
            // Odd workers make folders and even ones files, so both kinds compete for one sequence
            // of names.
            const ItemKind kind = t % 2 ? ItemKind::Folder : ItemKind::File;
            for (int i = 0; i < perThread; ++i) {
                const FreePathResult result = createAtFirstFreePath(wanted, kind);
                // The lock guards only the list. It is taken after the creation, so that the
                // creations really overlap.
                const std::lock_guard lock(mutex);
                paths << result.path;
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    EXPECT_FALSE(paths.contains(QString()));
    // 8 threads with 25 items give 200 different paths. A path handed out twice would make the set
    // smaller than that.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), threads * perThread);
    // The folder itself must hold the same 200 entries. Hidden ones are counted too, so a leftover
    // helper file would show.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              threads * perThread);
}

// Both with renameat2's no-replace flag and with the fallback for file systems without it.
TEST(RBPath, MoveNeverReplacesNorFollowsLinks)
{
    // Both ways of moving must give identical results, so the whole setup is built afresh for
    // each.
    for (bool noReplaceFlag : {true, false}) {
        SCOPED_TRACE(noReplaceFlag ? "renameat2" : "fallback");
        const QString outside = makeTempDir(QStringLiteral("outside"));
        ASSERT_TRUE(writeFile(outside + QStringLiteral("/existing"), "keep"));
        const QString dir = makeTempDir();
        // The first three names are taken by a file, a dangling link and a link to a real file,
        // which makes "Theme-4" the first free one.
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/Theme"), "old"));
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/missing"), dir + QStringLiteral("/Theme-2")));
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/existing"), dir + QStringLiteral("/Theme-3")));

        const QString sourceDir = makeTempDir(QStringLiteral("source"));
        // A folder is moved as well as a file, and the file inside it shows that its contents came
        // along.
        const QString folder = sourceDir + QStringLiteral("/bundle");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/inside"), "inside"));
        const QString file = sourceDir + QStringLiteral("/file");
        ASSERT_TRUE(writeFile(file, "new"));

        const QString wanted = dir + QStringLiteral("/Theme");
        EXPECT_EQ(detail::moveToFirstFreePath(folder, wanted, noReplaceFlag).path, dir + QStringLiteral("/Theme-4"));
        EXPECT_EQ(readFile(dir + QStringLiteral("/Theme-4/inside")), "inside");
        EXPECT_EQ(detail::moveToFirstFreePath(file, wanted, noReplaceFlag).path, dir + QStringLiteral("/Theme-5"));
        EXPECT_EQ(readFile(dir + QStringLiteral("/Theme-5")), "new");

        EXPECT_EQ(readFile(wanted), "old");
        EXPECT_TRUE(isSymlink(dir + QStringLiteral("/Theme-2")));
        EXPECT_TRUE(isSymlink(dir + QStringLiteral("/Theme-3")));
        EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{QStringLiteral("existing")});
        EXPECT_EQ(readFile(outside + QStringLiteral("/existing")), "keep");
        EXPECT_TRUE(QDir(sourceDir).isEmpty());

        // The file has already been moved away, so the source is missing. The error must come
        // through, and no placeholder may remain at "Theme-6", the next free name.
        const FreePathResult missing = detail::moveToFirstFreePath(file, wanted, noReplaceFlag);
        EXPECT_EQ(missing.errorCode, ENOENT);
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Theme-6")));
    }
}

TEST(RBPath, FailuresOtherThanTakenNamesAreReported)
{
    // Only a taken name may lead to the next number. These errors would be the same for every
    // number, so the search has to stop and report them.
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/plain"), "x"));
    struct Row {
        const char *name;
        QString wanted;
        int error;
    } rows[] = {
        {"missing folder", dir + QStringLiteral("/missing/Note.rtf"), ENOENT},
        {"parent is a file", dir + QStringLiteral("/plain/Note.rtf"), ENOTDIR},
        {"name too long", dir + u'/' + QString(300, u'n'), ENAMETOOLONG},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (ItemKind kind : {ItemKind::File, ItemKind::Folder}) {
            const FreePathResult result = createAtFirstFreePath(row.wanted, kind);
            EXPECT_FALSE(result);
            EXPECT_TRUE(result.path.isEmpty());
            EXPECT_EQ(result.errorCode, row.error);
            EXPECT_FALSE(result.errorString.isEmpty());
        }
        // A failed move must leave the source where it was with its content intact.
        const QString source = makeTempDir(QStringLiteral("source")) + QStringLiteral("/file");
        ASSERT_TRUE(writeFile(source, "kept"));
        const FreePathResult moved = moveToFirstFreePath(source, row.wanted);
        EXPECT_FALSE(moved);
        EXPECT_EQ(moved.errorCode, row.error);
        EXPECT_EQ(readFile(source), "kept");
    }
}

TEST(RBPath, SafeFilename)
{
    // A slash, colon or backslash becomes a space, while a line feed vanishes and a carriage
    // return stays. A name starting with a dot gets a space in front. In "/.x" the slash has
    // already become that space, so no second one is added.
    struct Row {
        QString name, safe;
    } rows[] = {
        {"a/b:c\\d", "a b c d"},
        {".profile", " .profile"},
        {"first\nsecond", "firstsecond"},
        {"keeps\rreturns", "keeps\rreturns"},
        {":", " "},
        {"/.x", " .x"},
        {"", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(safeFilename(row.name), row.safe);
    }
}

TEST(RBPath, FolderPath)
{
    // The folder keeps its closing slash when a last component is cut off, but a path that already
    // ends in a slash loses just that slash: "/a/b/" gives "/a/b".
    struct Row {
        QString path, folder;
    } rows[] = {
        {"/a/b/c.txt", "/a/b/"}, {"c.txt", ""}, {"/a/b/", "/a/b"}, {"/c", "/"}, {"", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(folderPath(row.path), row.folder);
    }
}

TEST(RBPath, CompareNumerically)
{
    // Digit runs compare as numbers, other characters by UTF-16 value. After equal numbers the
    // comparison goes on behind them: "x01" and "x1a" tie on 1, then the shorter text comes first.
    // 18446744073709551617 is 2^64 + 1 and wraps to 1, so it ties with "n1". The emoji starts with
    // the surrogate 0xD83D, which is below 0xFFFD.
    struct Row {
        QString a, b;
        int order;
    } rows[] = {
        {"file9", "file10", -1},
        {"B", "a", -1},          // case-sensitive, by UTF-16 value
        {"a2b", "a02b", 0},      // leading zeros do not count
        {"a2b", "a02c", -1},
        {"abc", "abcd", -1},
        {"abc", "abc", 0},
        {"", "", 0},
        {"", "1", -1},
        {"a10b2", "a10b10", -1},
        {"x1.txt", "x1a", -1},
        {"x1", "x1a", -1},
        {"x01", "x1a", -1},
        {"1", "/", 1},           // a digit against another character compares by value
        {"1", ":", -1},
        {"007", "7", 0},
        {"n18446744073709551617", "n1", 0}, // digit runs are read modulo 2^64
        {"\U0001F600", "\uFFFD", -1},          // UTF-16 units, not code points
        {"\u00e9", "z", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.a + QStringLiteral(" vs ") + row.b).toStdString());
        EXPECT_EQ(compareNumerically(row.a, row.b), row.order);
        // Swapping the arguments must flip the sign exactly, so the results are limited to -1, 0
        // and 1.
        EXPECT_EQ(compareNumerically(row.b, row.a), -row.order);
    }
}

// Used as a sort comparator, so it must be a strict weak order.
TEST(RBPath, CompareNumericallyIsAConsistentOrder)
{
    const QStringList pieces = {"", "a", "b", "0", "1", "01", "9", "10", ".", "a1", "B"};
    QStringList names;
    for (const QString &x : pieces)
        for (const QString &y : pieces)
            names << x + y;
    // Different pairs can give the same text, such as "a" + "1" and "" + "a1". Dropping repeats
    // matters because the loops below grow with the cube of the list.
    names.removeDuplicates();
    for (const QString &a : names) {
        ASSERT_EQ(compareNumerically(a, a), 0);
        for (const QString &b : names) {
            const int ab = compareNumerically(a, b);
            ASSERT_EQ(compareNumerically(b, a), -ab) << qPrintable(a) << " " << qPrintable(b);
            // Nothing is lost by skipping, since the swapped pair comes up in the same loops.
            if (ab > 0)
                continue;
            for (const QString &c : names) {
                const int bc = compareNumerically(b, c);
                if (bc > 0)
                    continue;
                // a <= b <= c gives a <= c, and a ~ b ~ c gives a ~ c.
                const int ac = compareNumerically(a, c);
                ASSERT_LE(ac, 0) << qPrintable(a) << " " << qPrintable(b) << " " << qPrintable(c);
                // Ties must carry over, and one strict step makes the whole strict: "1" ties with
                // "01" and "01" is below "9", so "1" must be below "9".
                if (ab == 0 && bc == 0) {
                    ASSERT_EQ(ac, 0) << qPrintable(a) << " " << qPrintable(b) << " " << qPrintable(c);
                } else {
                    ASSERT_LT(ac, 0) << qPrintable(a) << " " << qPrintable(b) << " " << qPrintable(c);
                }
            }
        }
    }
}

TEST(RBPath, FontFamilyOrderPutsDotNamesLast)
{
    // By value the dot would come before the letters, so names starting with it need a rule of
    // their own. Two such names are ordered between themselves as usual.
    struct Row {
        QString a, b;
        int order;
    } rows[] = {
        {".Hidden", "Arial", 1}, {"Arial", ".Hidden", -1}, {".A", ".B", -1},
        {"Zapf", "Arial", 1},    {"Arial", "arial", -1},   {"Arial", "Arial", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.a + QStringLiteral(" vs ") + row.b).toStdString());
        EXPECT_EQ(comparForFontFamilyName(row.a, row.b), row.order);
    }
}

TEST(RBPath, RangesAndReverseLocation)
{
    EXPECT_EQ(fullRange(QStringLiteral("abc")), (Range{0, 3}));
    EXPECT_EQ(fullRange(QString()), (Range{0, 0}));
    // Lengths count UTF-16 units, so one emoji has length 2.
    EXPECT_EQ(fullRange(QStringLiteral("\U0001F600")).length, 2);

    // The result is length - 1 - location: 3 - 1 - 0 = 2. At or past the end this goes below zero
    // and wraps in 32 bits, as the last two checks show.
    EXPECT_EQ(reverseLocation(QStringLiteral("abc"), 0), 2u);
    EXPECT_EQ(reverseLocation(QStringLiteral("abc"), 2), 0u);
    EXPECT_EQ(reverseLocation(QStringLiteral("abc"), 3), 0xFFFFFFFFu); // unsigned wrap
    EXPECT_EQ(reverseLocation(QString(), 0), 0xFFFFFFFFu);
}

TEST(RBPath, Trimming)
{
    // U+FFFC stands in the text where an attachment sits. The first function strips it together
    // with spaces at the start but keeps it at the end. The second one keeps it at both ends and
    // strips spaces, line feeds and commas, while carriage returns and tabs stop both.
    const QChar attachment(0xFFFC);
    struct Row {
        QString in, spaces, spacesReturnsCommas;
    } rows[] = {
        {"  a b  ", "a b", "a b"},
        {QString(attachment) + " a" + attachment, QString("a") + attachment, QString(attachment) + " a" + attachment},
        {QString(" ") + attachment + " " + attachment + "x ", "x", QString(attachment) + " " + attachment + "x"},
        {QString("a") + attachment + " ", QString("a") + attachment, QString("a") + attachment},
        {"\n, a,b ,\n", "\n, a,b ,\n", "a,b"},
        {"\r\na\r", "\r\na\r", "\r\na\r"},
        {"\ta\t", "\ta\t", "\ta\t"},
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.in.toStdString());
        EXPECT_EQ(omitSpacesAtBothEnds(row.in), row.spaces);
        EXPECT_EQ(omitSpacesReturnsAndCommaAtBothEnds(row.in), row.spacesReturnsCommas);
    }
}
