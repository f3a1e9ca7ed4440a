/*
 * Runs copy, move and link on real temporary folders and checks both the result and what is left
 * on disk, since a failed or raced operation must not lose a file or leave debris. Races, copy
 * failures and a second file system are hard to produce on demand, so test hooks simulate them.
 * The hooks are set through a guard object that clears them when its scope ends. Small helpers
 * build a known tree, verify it after an operation and list a folder with its hidden entries.
 */
#include "platform/fileops/FileOperations.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>
#include <thread>
#include <vector>

namespace fileops = platform::FileOperations;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Hooks back to none whatever a test does.
struct HooksGuard {
    // As the tests use them, the hooks are a callback given each target path just before it is
    // taken, a predicate that makes copying a given file fail, and a flag that makes a move act as
    // if it crossed file systems.
    explicit HooksGuard(fileops::TestHooks hooks) { fileops::setTestHooks(std::move(hooks)); }
    // Runs also when a failed ASSERT returns early from the test, so hooks with references to dead
    // local variables cannot reach the next test.
    ~HooksGuard() { fileops::setTestHooks({}); }
};

// Hidden and system entries are included so that a leftover staging folder with a dotted name
// would be noticed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A small tree: top/a.txt, top/sub/b.txt, top/sub/deeper/c.txt.
QString makeTree(const QString &parent)
{
    // The three files differ in length as well as depth, so a mixed-up or truncated copy fails in
    // expectTree. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    const QString top = parent + QStringLiteral("/top");
    EXPECT_TRUE(QDir().mkpath(top + QStringLiteral("/sub/deeper")));
    EXPECT_TRUE(writeFile(top + QStringLiteral("/a.txt"), "a"));
    EXPECT_TRUE(writeFile(top + QStringLiteral("/sub/b.txt"), "bb"));
    EXPECT_TRUE(writeFile(top + QStringLiteral("/sub/deeper/c.txt"), "ccc"));
    return top;
}

void expectTree(const QString &top)
{
    EXPECT_EQ(readFile(top + QStringLiteral("/a.txt")), "a");
    EXPECT_EQ(readFile(top + QStringLiteral("/sub/b.txt")), "bb");
    EXPECT_EQ(readFile(top + QStringLiteral("/sub/deeper/c.txt")), "ccc");
}

} // namespace

TEST(FileOperations, NumberedNames)
{
    // The number goes before the last suffix only, and number 1 means the plain name. A leading
    // dot does not begin a suffix, nor does a dot at the very end, so in those rows the number is
    // appended to the whole name.
    const struct { const char *name; int n; const char *expected; } rows[] = {
        {"a.txt", 1, "a.txt"},
        {"a.txt", 2, "a-2.txt"},
        {"README", 3, "README-3"},
        {"archive.tar.gz", 2, "archive.tar-2.gz"},
        {".hidden", 2, ".hidden-2"},
        {"trailing.", 2, "trailing.-2"},
        {"Note.rtfd", 10, "Note-10.rtfd"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fileops::numberedName(QString::fromUtf8(row.name), row.n), QString::fromUtf8(row.expected));
    }
}

// Each operation lands under the next free name and leaves what was there alone, also when
// another process takes the name between the look and the taking.
TEST(FileOperations, TakenNamesAreNeverOverwrittenEvenUnderARace)
{
    enum class Op { Copy, Move, Link };
    const struct { const char *name; Op op; } rows[] = {{"copy", Op::Copy}, {"move", Op::Move}, {"link", Op::Link}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = makeTempDir();
        const QString from = dir + QStringLiteral("/from");
        const QString to = dir + QStringLiteral("/to");
        ASSERT_TRUE(QDir().mkpath(from));
        ASSERT_TRUE(QDir().mkpath(to));
        const QString source = from + QStringLiteral("/doc.txt");
        ASSERT_TRUE(writeFile(source, "mine"));
        ASSERT_TRUE(writeFile(to + QStringLiteral("/doc.txt"), "there before"));

        // Someone else creates "doc-2.txt" just before it is taken.
        const QString racer = to + QStringLiteral("/doc-2.txt");
        // The racing file is created only when "doc-2.txt" is about to be taken and does not exist
        // yet. "doc.txt" is taken from the start and "doc-2.txt" is lost to the racer, so the
        // operation must try again and end at "doc-3.txt".
        HooksGuard guard({[&](const QString &target) {
                              if (target == racer && !QFileInfo::exists(racer))
                                  writeFile(racer, "the other process");
                          },
                          {}, false});
        fileops::Result r;
        switch (row.op) {
        case Op::Copy: r = fileops::copyItem(source, to); break;
        case Op::Move: r = fileops::moveItem(source, to); break;
        case Op::Link: r = fileops::linkItem(source, to); break;
        }
        ASSERT_TRUE(r) << r.error.description.toStdString();
        EXPECT_EQ(r.path, to + QStringLiteral("/doc-3.txt"));
        EXPECT_EQ(readFile(to + QStringLiteral("/doc.txt")), "there before");
        EXPECT_EQ(readFile(racer), "the other process");
        // Only a move takes the source away. A copy or link leaves it in place, and the link must
        // point to it.
        EXPECT_EQ(QFileInfo::exists(source), row.op != Op::Move);
        if (row.op == Op::Link)
            EXPECT_EQ(QFileInfo(r.path).symLinkTarget(), source);
        else
            EXPECT_EQ(readFile(r.path), "mine");
        // No staging folder is left behind.
        EXPECT_EQ(entries(to), (QStringList{QStringLiteral("doc-2.txt"), QStringLiteral("doc-3.txt"), QStringLiteral("doc.txt")}));
    }
}

// Threads copying items of one name into one folder at once each get a name of their own.
TEST(FileOperations, ConcurrentCopiesOfOneNameAllArrive)
{
    const QString dir = makeTempDir();
    const QString to = dir + QStringLiteral("/to");
    ASSERT_TRUE(QDir().mkpath(to));
    // Each source holds its own index as text, so the content of an arrived file tells which
    // source it came from.
    constexpr int count = 8;
    QStringList sources;
    for (int i = 0; i < count; ++i) {
        const QString folder = dir + QStringLiteral("/src%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(folder));
        sources << folder + QStringLiteral("/same.txt");
        ASSERT_TRUE(writeFile(sources.last(), QByteArray::number(i)));
    }
    // Sized before the threads start, so each thread writes an element of its own and the vector
    // never reallocates. That makes a lock unnecessary.
    std::vector<fileops::Result> results(count);
    std::vector<std::thread> threads;
    // Odd indexes copy and even ones move, so both operations compete for the same names. The
    // index is captured by value because the loop variable changes while the threads run.
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = i % 2 ? fileops::copyItem(sources[i], to) : fileops::moveItem(sources[i], to); });
    for (std::thread &t : threads)
        t.join();
    // A set drops duplicates, so its size equals the count only if no two operations reported the
    // same path.
    std::set<QString> paths;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(results[size_t(i)]) << results[size_t(i)].error.description.toStdString();
        paths.insert(results[size_t(i)].path);
        EXPECT_EQ(readFile(results[size_t(i)].path), QByteArray::number(i));
    }
    EXPECT_EQ(paths.size(), size_t(count));
    EXPECT_EQ(entries(to).size(), count);
}

// Across file systems the source goes only after its copy is complete; a copy failing part-way
// leaves the source whole and nothing in the destination.
TEST(FileOperations, CrossFileSystemMoveRemovesTheSourceOnlyAfterAWholeCopy)
{
    {
        const QString dir = makeTempDir();
        const QString to = dir + QStringLiteral("/to");
        ASSERT_TRUE(QDir().mkpath(to));
        const QString top = makeTree(dir);
        // The flag forces the copy-then-delete path even though both folders are on one file
        // system, and the predicate makes the most deeply nested file fail to copy.
        HooksGuard guard({{}, [](const QString &file) { return file.endsWith(QLatin1String("/deeper/c.txt")); }, true});
        const fileops::Result r = fileops::moveItem(top, to);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error.isNull());
        expectTree(top);
        // Listing hidden entries too proves that the partial copy was cleared away and not just
        // hidden.
        EXPECT_TRUE(entries(to).isEmpty()) << entries(to).join(u' ').toStdString();
    }
    {
        const QString dir = makeTempDir();
        const QString to = dir + QStringLiteral("/to");
        ASSERT_TRUE(QDir().mkpath(to));
        const QString top = makeTree(dir);
        // The link text is relative, so it must be carried over as written. After the move it
        // resolves to b.txt in the new tree. A link rewritten to the old absolute path would
        // dangle once the source is gone.
        ASSERT_TRUE(QFile::link(QStringLiteral("sub/b.txt"), top + QStringLiteral("/link")));
        // The same forced cross-device path, this time with no failure.
        HooksGuard guard({{}, {}, true});
        const fileops::Result r = fileops::moveItem(top, to);
        ASSERT_TRUE(r) << r.error.description.toStdString();
        EXPECT_EQ(r.path, to + QStringLiteral("/top"));
        expectTree(r.path);
        EXPECT_EQ(QFileInfo(r.path + QStringLiteral("/link")).symLinkTarget(), r.path + QStringLiteral("/sub/b.txt"));
        EXPECT_FALSE(QFileInfo::exists(top));
        EXPECT_EQ(entries(to), QStringList{QStringLiteral("top")});
    }
}

TEST(FileOperations, FolderIntoItselfIsRefusedAndOntoItsParentIsANoOp)
{
    const QString dir = makeTempDir();
    const QString top = makeTree(dir);
    // This link lies outside the tree but leads into it. Comparing path text alone would accept it
    // as a destination, so the check has to resolve links.
    ASSERT_TRUE(QFile::link(top + QStringLiteral("/sub"), dir + QStringLiteral("/to-sub")));
    const QStringList inside = {top, top + QStringLiteral("/sub"), top + QStringLiteral("/sub/deeper"),
                                dir + QStringLiteral("/to-sub")};
    for (const QString &folder : inside) {
        SCOPED_TRACE(folder.toStdString());
        // The braces run the copy and then the move before the first result is looked at, so the
        // tree check below covers the effects of both.
        for (const fileops::Result &r : {fileops::copyItem(top, folder), fileops::moveItem(top, folder)}) {
            EXPECT_FALSE(r);
            EXPECT_FALSE(r.error.isNull());
        }
        expectTree(top);
        EXPECT_EQ(entries(top), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}));
    }

    // A folder whose name only begins like the item's is not inside it.
    const QString sibling = dir + QStringLiteral("/top2");
    // "/top2" begins with the text "/top", so a prefix comparison that ignored the path separator
    // would wrongly refuse this folder.
    ASSERT_TRUE(QDir().mkpath(sibling));
    EXPECT_FALSE(fileops::isSameOrInside(sibling, top));
    const fileops::Result copied = fileops::copyItem(top, sibling);
    ASSERT_TRUE(copied);
    expectTree(copied.path);

    // Moving onto the folder it is already in changes nothing: no "-2" rename.
    const fileops::Result same = fileops::moveItem(top + QStringLiteral("/a.txt"), top);
    // The move counts as a success and the unchanged flag tells callers that nothing happened.
    // Without this case the file would find its own name taken and be renamed to "a-2.txt".
    EXPECT_TRUE(same);
    EXPECT_TRUE(same.unchanged);
    EXPECT_EQ(same.path, top + QStringLiteral("/a.txt"));
    EXPECT_EQ(entries(top), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}));
}
