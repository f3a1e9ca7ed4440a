/*
 * Checks the query language of saved searches and the searches built on it. The first tests parse
 * query text into a QueryExpression and match it against hand-made records under a fixed clock, so
 * the answers do not depend on the day. The next ones lay out small folder trees and either call
 * the crawler directly or run a MetadataQuery, whose signals arrive while the test runs the event
 * loop. The last one joins the steps: it reads a saved search from its property list, parses its
 * query, resolves its scopes, crawls them and compares the sorted names.
 */
#include "platform/foundation/PlistValue.h"
#include "platform/search/MetadataQuery.h"
#include "platform/search/QueryLanguage.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <unistd.h>

using platform::FileAttributes;
using platform::MetadataQuery;
using platform::QueryExpression;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// The $time values in the language table are worked out from this instant, and the dates of
// resume() are set relative to it: changed at 11:00 on the same day, created on 8 March. That
// places the creation before this week but inside this month.
const QDateTime FixedNow(QDate(2026, 3, 18), QTime(12, 0), QTimeZone::utc());   // a Wednesday

QDateTime fixedClock() { return FixedNow; }

FileAttributes resume()
{
    FileAttributes f;
    // The folder name skerritNotes has a word break at its capital N. So "notes*" with the w
    // modifier matches the path, while "otes*" starts inside a word and does not.
    f.path = QStringLiteral("/data/projects/skerritNotes/Résumé Final.txt");
    f.name = QStringLiteral("Résumé Final.txt");
    f.displayName = f.name;
    f.contentType = QStringLiteral("public.plain-text");
    // A list of values: a comparison with == holds when one of them is equal.
    f.contentTypeTree = {QStringLiteral("public.plain-text"), QStringLiteral("text/plain"), QStringLiteral("public.text"),
                         QStringLiteral("public.data"), QStringLiteral("public.content"), QStringLiteral("public.item")};
    f.kind = QStringLiteral("plain text document");
    f.size = 1200;
    // Dates are kept as a number of seconds, so a query can compare them with a bare number as
    // well as with a $time value.
    f.contentChangeDate = platform::secondsSinceReferenceDate(FixedNow.addSecs(-3600));
    f.creationDate = platform::secondsSinceReferenceDate(FixedNow.addDays(-10));
    f.label = 2;
    return f;
}

// A record with names only: no size, dates or type.
FileAttributes quoted()
{
    // The missing attributes matter: with no size, even kMDItemFSSize != 5 is false, yet
    // !(kMDItemFSSize < 100) is true because the negation turns the false answer round. The quotes
    // in the name serve the rows on escaping.
    FileAttributes f;
    f.path = QStringLiteral("/data/say \"hi\" now.md");
    f.name = QStringLiteral("say \"hi\" now.md");
    f.displayName = f.name;
    return f;
}

// One query with its answer for both records, so a row shows what it must reject as well as what
// it must find.
struct Row {
    const char *query;
    bool onResume;   // the expected answer for resume()
    bool onQuoted;   // and for quoted()
};

} // namespace

TEST(SavedSearchQuery, LanguageTable)
{
    // Some answers are easy to get wrong. "*Final*Final*" fails because the name holds the word
    // once. Without w, "final" must equal the whole value. != on a list is the opposite of ==, so
    // the type tree, which contains public.text, answers false to != public.text. In
    // !kMDItemFSName == "*.md" the ! covers the whole comparison, which is why quoted() answers
    // false.
    const Row rows[] = {
        // whole values, case and diacritics, both modifier forms
        {R"(kMDItemFSName == "Résumé Final.txt")", true, false},
        {R"(kMDItemFSName = "résumé final.txt")", false, false},
        {R"(kMDItemFSName == "résumé final.txt"c)", true, false},
        {R"(kMDItemFSName ==[c] "résumé final.txt")", true, false},
        {R"(kMDItemFSName == "resume final.txt"cd)", true, false},
        {R"(kMDItemFSName ==[cd] "RESUME FINAL.TXT")", true, false},
        {R"(kMDItemFSName == "resume final.txt"c)", false, false},
        // wildcards at the start, end and middle
        {R"(kMDItemFSName == "Résumé*")", true, false},
        {R"(kMDItemFSName == "*.txt")", true, false},
        {R"(kMDItemFSName == "Ré*Fi*.txt")", true, false},
        {R"(kMDItemFSName == "*Final*Final*")", false, false},
        {R"(kMDItemFSName == "*.pdf")", false, false},
        {R"(kMDItemFSName != "*.txt")", false, true},
        // words, camel-case breaks included
        {R"(kMDItemFSName == "final"cw)", true, false},
        {R"(kMDItemFSName == "final"c)", false, false},
        {R"(kMDItemFSName == "fin"cw)", false, false},
        {R"(kMDItemFSName == "fin*"cw)", true, false},
        {R"(kMDItemFSName == "inal*"cw)", false, false},
        {R"(kMDItemPath == "notes*"cw)", true, false},
        {R"(kMDItemPath == "otes*"cw)", false, false},
        {R"(** = "resume fin*"cdw)", true, false},
        {R"(* == "*sumé*")", true, false},
        // escaped quotes
        {R"(kMDItemFSName == "say \"hi\"*")", false, true},
        {R"(kMDItemDisplayName == 'say "hi" now.md')", false, true},
        // bare values and multi-valued attributes
        {R"(kMDItemContentType == public.plain-text)", true, false},
        {R"(kMDItemContentType != com.apple.mail.emlx)", true, false},
        {R"(kMDItemContentTypeTree == public.text)", true, false},
        {R"(kMDItemContentTypeTree != public.text)", false, false},
        {R"(kMDItemContentTypeTree == public.image)", false, false},
        {R"(kMDItemKind == "*TEXT*"c)", true, false},
        // numbers, order and ranges; a missing attribute answers false whatever the operator
        {R"(kMDItemFSSize > 1000)", true, false},
        {R"(kMDItemFSSize <= 1000)", false, false},
        {R"(kMDItemFSSize >= 1200 && kMDItemFSSize < 1201)", true, false},
        {R"(kMDItemFSSize != 5)", true, false},
        {R"(InRange(kMDItemFSSize, 1000, 2000))", true, false},
        {R"(InRange(kMDItemFSSize,1,10))", false, false},
        {R"(kMDItemFSName < "S")", true, false},
        {R"(kMDItemFSName > "S")", false, true},
        {R"(kMDItemFSLabel == 2)", true, false},
        // dates against the fixed clock
        {R"(InRange(kMDItemFSContentChangeDate,$time.today,$time.today(+1)))", true, false},
        {R"(kMDItemFSContentChangeDate > $time.now(-7200))", true, false},
        {R"(kMDItemFSContentChangeDate > $time.now(-60))", false, false},
        {R"(kMDItemFSContentChangeDate >= $time.yesterday && kMDItemFSContentChangeDate < $time.tomorrow)", true, false},
        {R"(kMDItemFSCreationDate < $time.today(-7))", true, false},
        {R"(kMDItemFSCreationDate >= $time.this_week)", false, false},
        {R"(kMDItemFSContentChangeDate >= $time.this_week)", true, false},
        {R"(kMDItemFSContentChangeDate >= $time.next_week)", false, false},
        {R"(kMDItemFSCreationDate >= $time.this_month)", true, false},
        {R"(kMDItemFSCreationDate < $time.this_month(-1))", false, false},
        {R"(kMDItemFSCreationDate >= $time.this_month(-1))", true, false},
        {R"(kMDItemFSContentChangeDate >= $time.next_month)", false, false},
        {R"(kMDItemFSContentChangeDate >= $time.this_year && kMDItemFSContentChangeDate < $time.next_year)", true, false},
        {R"(kMDItemFSContentChangeDate < $time.iso(2026-01-01T00:00:00Z))", false, false},
        {R"(kMDItemFSContentChangeDate > 700000000)", true, false},
        // attributes not answered here, and unknown ones
        {R"(kMDItemUserTags == "Red")", false, false},
        {R"(_kMDItemGroupId = 9)", false, false},
        {R"(kMDItemAuthors == "*")", false, false},
        {R"(!(kMDItemAuthors == "*"))", true, true},
        // combinators
        {R"((true) && (kMDItemFSName == "*.txt" || kMDItemFSName == "*.md"))", true, true},
        {R"(((!(kMDItemFSSize < 100)) && (false || true)))", true, true},
        {R"(!kMDItemFSName == "*.md" && !false)", true, false},
        {R"(false)", false, false},
        {R"(true || kMDItemFSSize > 1)", true, true},
    };
    for (const Row &row : rows) {
        QString error;
        // The queries contain accented letters in UTF-8, so they need fromUtf8(). The fixed clock
        // replaces the current time for this parse.
        const auto q = QueryExpression::parse(QString::fromUtf8(row.query), &error, fixedClock);
        // Stops at the first query that does not parse, as there would be no expression to ask
        // below.
        ASSERT_TRUE(q) << row.query << ": " << error.toStdString();
        EXPECT_EQ(q->matches(resume()), row.onResume) << row.query;
        EXPECT_EQ(q->matches(quoted()), row.onQuoted) << row.query;
    }
}

TEST(SavedSearchQuery, ParseFailures)
{
    // The cases cover empty and blank text, unbalanced parentheses, a missing operator, value or
    // operand, an open quote or modifier bracket, two terms with nothing between them, InRange cut
    // short, an unknown $time name and an offset that is no number.
    const char *bad[] = {
        "", "   ", R"((kMDItemFSName == "x")", R"(kMDItemFSName == "x"))", R"(kMDItemFSName "x")",
        "kMDItemFSName == ", R"(kMDItemFSName == "x)", "&& true", "true false", "true &&",
        "InRange(kMDItemFSSize, 1)", "InRange(kMDItemFSSize, 1, 2", "kMDItemFSSize > $time.fortnight",
        "kMDItemFSSize > $time.today(x)", R"(kMDItemFSName ==[c "x")", "kMDItemFSSize >",
    };
    for (const char *text : bad) {
        // Declared inside the loop, so a message from the previous query cannot pass for one about
        // this query.
        QString error;
        EXPECT_FALSE(QueryExpression::parse(QString::fromUtf8(text), &error, fixedClock)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    // Deep nesting is refused rather than run off the stack.
    const QString deep = QString(100000, QLatin1Char('(')) + QStringLiteral("true") + QString(100000, QLatin1Char(')'));
    // The parentheses balance, so the depth is the sole reason to refuse. The error and the clock
    // are left at their defaults.
    EXPECT_FALSE(QueryExpression::parse(deep));
    // Negation nests without parentheses, so it needs its own check of the depth. An even number
    // of them before true would otherwise be a valid query.
    const QString nots = QString(100000, QLatin1Char('!')) + QStringLiteral("true");
    EXPECT_FALSE(QueryExpression::parse(nots));
}

TEST(SavedSearchQuery, WildcardsNeverBacktrack)
{
    // A backtracking matcher takes exponential time on this; ours scans the text a few times.
    const QString text(200000, QLatin1Char('a'));
    // The text holds no b, so the match must fail, and a backtracking matcher would first try the
    // many ways of sharing the letters out among the stars.
    EXPECT_FALSE(platform::wildcardMatch(u"*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(platform::wildcardMatch(u"a*a*a*a*a*a*a*a*a*a*a", text));
    // A star may stand for nothing, so two of them match the empty text.
    EXPECT_TRUE(platform::wildcardMatch(u"**", u""));
    EXPECT_FALSE(platform::wildcardMatch(u"ab*ba", u"aba"));   // head and tail may not overlap
    // The shortest text that fits: "ab" and "ba" take two letters each and the star between them
    // takes none.
    EXPECT_TRUE(platform::wildcardMatch(u"ab*ba", u"abba"));
}

TEST(SavedSearchQuery, ScopesResolve)
{
    const QString home = QDir::homePath();
    const QString there = makeTempDir(QStringLiteral("scope-there"));
    const QStringList got = MetadataQuery::resolveScopes({
        QStringLiteral("kMDQueryScopeNetwork"), QStringLiteral("/Volumes/Elsewhere/Nothing"),
        there, QStringLiteral("~/"), QStringLiteral("kMDQueryScopeComputer"), QStringLiteral("kMDQueryScopeHome")});
    // The network scope and the folder that does not exist give nothing. The last three scopes
    // together add the home folder just once, and the temporary folder stays in front of it
    // because it was named first.
    EXPECT_EQ(got, (QStringList{QDir::cleanPath(there), QDir::cleanPath(home)}));
    // No scopes at all means the home folder.
    EXPECT_EQ(MetadataQuery::resolveScopes({}), QStringList{QDir::cleanPath(home)});
    // A list whose scopes all come to nothing stays empty and does not fall back to the home
    // folder, so such a search finds nothing instead of too much.
    EXPECT_TRUE(MetadataQuery::resolveScopes({QStringLiteral("kMDQueryScopeNetworkIndexed")}).isEmpty());
}

namespace {

// Keeps the order of the results, so the tests can compare the order as well as the contents.
QStringList names(const MetadataQuery::Results &results)
{
    QStringList out;
    for (const FileAttributes &f : results)
        out << f.name;
    return out;
}

QStringList crawlNames(const QString &query, const QStringList &folders, MetadataQuery::Limits limits = {},
                       bool *capped = nullptr)
{
    // Parsed without a fixed clock, so $time values in such a query would follow the real time.
    const auto q = QueryExpression::parse(query);
    // An ASSERT needs a function that returns void, so the failure is recorded here and the
    // function returns by hand below.
    EXPECT_TRUE(q) << query.toStdString();
    if (!q)
        return {};
    auto results = MetadataQuery::crawl(*q, folders, limits, nullptr, capped);
    // The order in which a folder lists its entries is not fixed, so the results are sorted before
    // they are compared.
    MetadataQuery::sort(&results, MetadataQuery::SortAttribute::DisplayName);
    return names(results);
}

} // namespace

TEST(SavedSearchQuery, TwoScopesFindInBothAndNowhereElse)
{
    // The tree sets traps for the search: a match three folders down, a hidden file and a file of
    // another type inside the scopes, and a match in c, which is not a scope.
    const QString root = makeTempDir(QStringLiteral("two-scopes"));
    QDir(root).mkpath(QStringLiteral("a/deep/deeper"));
    QDir(root).mkpath(QStringLiteral("b"));
    QDir(root).mkpath(QStringLiteral("c"));
    writeFile(root + QStringLiteral("/a/deep/deeper/one.txt"), "1");
    writeFile(root + QStringLiteral("/b/two.txt"), "2");
    writeFile(root + QStringLiteral("/b/.hidden.txt"), "h");
    writeFile(root + QStringLiteral("/b/two.md"), "2");
    writeFile(root + QStringLiteral("/c/three.txt"), "3");

    auto query = MetadataQuery::create(QStringLiteral("kMDItemFSName == \"*.txt\""),
                                       MetadataQuery::SortAttribute::DisplayName);
    ASSERT_TRUE(query);
    query->setSearchScopes({root + QStringLiteral("/a"), root + QStringLiteral("/b")});
    // Connected before execute(), so the signal cannot be missed.
    QSignalSpy finished(query.get(), &MetadataQuery::finished);
    ASSERT_TRUE(query->execute());
    // Runs the event loop until the signal comes, for at most ten seconds.
    ASSERT_TRUE(finished.wait(10000));
    // .hidden.txt fits the pattern too, so its absence shows that hidden files are passed over.
    EXPECT_EQ(names(*query->results()), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
}

TEST(SavedSearchQuery, SortsByEachAttribute)
{
    // created is optional because one of the items has no creation date, and the sort must find a
    // place for it.
    auto item = [](const char *name, const char *kind, double changed, std::optional<double> created) {
        FileAttributes f;
        f.name = f.displayName = QString::fromUtf8(name);
        f.path = QStringLiteral("/x/") + f.name;
        f.kind = QString::fromUtf8(kind);
        f.contentChangeDate = changed;
        f.creationDate = created;
        return f;
    };
    // Listed in none of the expected orders, so a sort that does nothing fails in every row.
    const MetadataQuery::Results items = {
        item("beta", "PNG image", 30, 1), item("Alpha", "plain text document", 10, std::nullopt),
        item("gamma", "PDF document", 20, 5), item("alpha", "PDF document", 40, 3),
    };
    // Kind ignores case: "plain text document" comes before "PNG image", although capitals sort
    // first by character code. The two PDF documents are then ordered by name, alpha before gamma,
    // the reverse of their input order. Dates ascend, and the item without a creation date comes
    // before 1, 3 and 5.
    const struct {
        MetadataQuery::SortAttribute sort;
        QStringList expected;
    } rows[] = {
        {MetadataQuery::SortAttribute::DisplayName, {"Alpha", "alpha", "beta", "gamma"}},
        {MetadataQuery::SortAttribute::Kind, {"alpha", "gamma", "Alpha", "beta"}},
        {MetadataQuery::SortAttribute::ContentChangeDate, {"Alpha", "gamma", "beta", "alpha"}},
        {MetadataQuery::SortAttribute::CreationDate, {"Alpha", "beta", "alpha", "gamma"}},
    };
    for (const auto &row : rows) {
        // sort() works in place, so each row starts from a fresh copy in the original order.
        auto sorted = items;
        MetadataQuery::sort(&sorted, row.sort);
        EXPECT_EQ(names(sorted), row.expected) << int(row.sort);
    }
}

TEST(SavedSearchQuery, StoppedOrReplacedQueryNeverSignals)
{
    const QString root = makeTempDir(QStringLiteral("stopped"));
    // Enough files to give the worker something to do while the query is being stopped.
    for (int i = 0; i < 200; ++i)
        writeFile(root + QStringLiteral("/f%1.txt").arg(i), "x");
    auto query = MetadataQuery::create(QStringLiteral("true"), MetadataQuery::SortAttribute::DisplayName);
    query->setSearchScopes({root});
    query->setWatchLatency(0.1);
    QSignalSpy finished(query.get(), &MetadataQuery::finished);
    QSignalSpy updated(query.get(), &MetadataQuery::updated);
    query->execute();
    // Called before the event loop has run again, so even a result that is already waiting must
    // not be delivered.
    query->stop();
    // A change that a watch still running would report.
    writeFile(root + QStringLiteral("/late.txt"), "x");
    // Five times the watch latency, with the event loop running, so a late signal would have had
    // time to arrive.
    QTest::qWait(500);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(updated.count(), 0);

    // Destroyed while its worker runs: no call arrives afterwards either.
    auto other = MetadataQuery::create(QStringLiteral("true"), MetadataQuery::SortAttribute::DisplayName);
    other->setSearchScopes({root});
    other->execute();
    // There is no count to compare here: a call into the destroyed query would show as a crash
    // while the event loop runs below.
    other.reset();
    QTest::qWait(200);
}

TEST(SavedSearchQuery, LiveUpdateWithinWatchLatency)
{
    const QString root = makeTempDir(QStringLiteral("live"));
    QDir(root).mkpath(QStringLiteral("sub"));
    writeFile(root + QStringLiteral("/sub/first.log"), "1");
    writeFile(root + QStringLiteral("/other.txt"), "1");
    auto query = MetadataQuery::create(QStringLiteral("kMDItemFSName == \"*.log\""),
                                       MetadataQuery::SortAttribute::DisplayName);
    // The scope is the root while the matching files lie in sub, so the watch has to cover folders
    // below its scope.
    query->setSearchScopes({root});
    query->setWatchLatency(0.2);
    QSignalSpy finished(query.get(), &MetadataQuery::finished);
    QSignalSpy updated(query.get(), &MetadataQuery::updated);
    query->execute();
    // The first search must be complete before the folder changes. Otherwise second.log could be
    // part of the first results and no update would follow.
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(query->resultCount(), 1);
    // Held across the update to check that new results replace the old list and do not alter it.
    const auto before = query->results();

    writeFile(root + QStringLiteral("/sub/second.log"), "2");
    // At least one, since creating and then filling a file may be noticed as separate changes.
    QTRY_VERIFY_WITH_TIMEOUT(updated.count() >= 1, 10000);
    EXPECT_EQ(query->resultCount(), 2);
    EXPECT_EQ(before->size(), 1u);   // a snapshot handed out stays as it was
    // The update is announced through updated() alone; finished() belongs to the first search.
    EXPECT_EQ(finished.count(), 1);

    // A change that leaves the results as they were does not signal.
    const int updates = updated.count();
    // Fits no *.log pattern, so the search runs into a change but ends with the same results.
    writeFile(root + QStringLiteral("/unrelated.txt"), "x");
    // Five times the latency of 0.2 seconds, long enough for an unwanted signal to appear.
    QTest::qWait(1000);
    EXPECT_EQ(updated.count(), updates);
}

TEST(SavedSearchQuery, LinksAndRepeatsDoNotHangTheCrawler)
{
    const QString root = makeTempDir(QStringLiteral("loops"));
    QDir(root).mkpath(QStringLiteral("a/b"));
    writeFile(root + QStringLiteral("/a/b/file.txt"), "x");
    // The text ".." is resolved from a/b, where the link lies, so it leads back to a. A crawler
    // that followed it would go round for ever.
    ASSERT_EQ(symlink("..", QFile::encodeName(root + QStringLiteral("/a/b/up")).constData()), 0);
    // A second loop, this time through the full path of the root.
    ASSERT_EQ(symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + QStringLiteral("/a/root")).constData()), 0);
    // A hard link: two names for one file, with nothing to mark either as the copy.
    ASSERT_EQ(link(QFile::encodeName(root + QStringLiteral("/a/b/file.txt")).constData(),
                   QFile::encodeName(root + QStringLiteral("/a/same.txt")).constData()), 0);
    // The links are items themselves, never followed; the second name of a file counts once;
    // a scope inside another scope, or named twice, is searched once.
    const QStringList got = crawlNames(QStringLiteral("true"), {root, root + QStringLiteral("/a/b"), root});
    EXPECT_EQ(got.count(QStringLiteral("up")), 1);
    EXPECT_EQ(got.count(QStringLiteral("root")), 1);
    // Which of the two names is met first depends on the order of the crawl, so either is
    // accepted, but not both.
    EXPECT_EQ(got.count(QStringLiteral("file.txt")) + got.count(QStringLiteral("same.txt")), 1);
    EXPECT_EQ(got.size(), 5) << got.join(u',').toStdString();   // a, b, file.txt, up, root
}

TEST(SavedSearchQuery, CrawlStopsAtItsLimits)
{
    // The tree has 55 entries: 50 files, four nested folders and deep.txt at the bottom.
    const QString root = makeTempDir(QStringLiteral("limits"));
    for (int i = 0; i < 50; ++i)
        writeFile(root + QStringLiteral("/f%1.txt").arg(i), "x");
    QDir(root).mkpath(QStringLiteral("d1/d2/d3/d4"));
    writeFile(root + QStringLiteral("/d1/d2/d3/d4/deep.txt"), "x");

    bool capped = false;
    MetadataQuery::Limits few;
    few.maxEntries = 10;
    // An upper bound, not an exact number, because the limit is on entries and not on results.
    EXPECT_LE(crawlNames(QStringLiteral("true"), {root}, few, &capped).size(), 10);
    EXPECT_TRUE(capped);

    MetadataQuery::Limits shallow;
    shallow.maxDepth = 2;
    const QStringList got = crawlNames(QStringLiteral("kMDItemFSName == \"d*\""), {root}, shallow, &capped);
    // d3, d4 and deep.txt fit the pattern too, so it is the depth that keeps them out: d1 is at
    // depth 1 and d2 at depth 2.
    EXPECT_EQ(got, (QStringList{QStringLiteral("d1"), QStringLiteral("d2")}));
    EXPECT_TRUE(capped);

    EXPECT_EQ(crawlNames(QStringLiteral("kMDItemFSName == deep.txt"), {root}, {}, &capped),
              QStringList{QStringLiteral("deep.txt")});
    // capped still held true from the call before, so the crawl has to write the flag when it
    // completes as well as when it is cut short.
    EXPECT_FALSE(capped);
}

namespace {

// A tree in the home folder for the saved searches to run over.
void makeHomeTree()
{
    // The fixtures search the home folder, and their expected results name files written here, so
    // a name changed here must be changed in the table below too.
    const QString home = QDir::homePath();
    QDir(home).mkpath(QStringLiteral("proj/src"));
    writeFile(home + QStringLiteral("/proj/src/main.py"), "print()");
    writeFile(home + QStringLiteral("/proj/Info.plist"), "<plist/>");
    writeFile(home + QStringLiteral("/sublime-text.txt"), "x");
    writeFile(home + QStringLiteral("/week5e6 notes.txt"), "x");
    writeFile(home + QStringLiteral("/MCP Server Main.js"), "x");
}

// The flags follow the steps: read is set first, then parsed, and found is filled last. A run that
// stops early keeps the remaining fields at their defaults, so a caller can tell how far it got.
struct SavedSearchRun {
    bool read = false;
    bool parsed = false;
    QString error;
    QStringList found;
};

SavedSearchRun runSavedSearch(const QString &file)
{
    SavedSearchRun run;
    const auto plist = platform::readPlistFile(file);
    // A file that cannot be read and a list whose root is no dictionary end the same way, with
    // read still false.
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return run;
    run.read = true;
    const QVariantMap map = plist->toMap();
    // A missing RawQuery gives an empty string, which the parser refuses with a message. No clock
    // is passed, so "today" means the real day, as the files written by makeHomeTree() need.
    const auto query = QueryExpression::parse(map.value(QStringLiteral("RawQuery")).toString(), &run.error);
    if (!query)
        return run;
    run.parsed = true;
    // When the keys are missing the list is empty, which resolveScopes() takes as the home folder.
    const QStringList scopes =
        map.value(QStringLiteral("SearchCriteria")).toMap().value(QStringLiteral("FXScopeArrayOfPaths")).toStringList();
    MetadataQuery::Limits limits;
    // Bounds the time spent on a large home folder. Reaching the limit is not reported, as the
    // crawl gets no flag to set.
    limits.maxEntries = 20000;
    auto results = MetadataQuery::crawl(*query, MetadataQuery::resolveScopes(scopes), limits, nullptr, nullptr);
    MetadataQuery::sort(&results, MetadataQuery::SortAttribute::DisplayName);
    run.found = names(results);
    return run;
}

} // namespace

TEST(SavedSearchQuery, SavedSearchFixturesParseAndRun)
{
    // Must come before the searches, which look for these files.
    makeHomeTree();
    const QString dir = testsupport::fixturePath(QStringLiteral("savedsearch"));
    const struct {
        const char *file;
        QStringList expected;   // empty: nothing found (the kind group is not answered here)
    } rows[] = {
        {"s001.savedSearch", {}},
        {"s002.savedSearch", {}},
        {"s005.savedSearch", {}},
        {"s007.savedSearch", {"MCP Server Main.js"}},
        {"s008.savedSearch", {"week5e6 notes.txt"}},
        {"s010.savedSearch", {}},
        {"s011.savedSearch", {}},
    };
    for (const auto &row : rows) {
        const SavedSearchRun run = runSavedSearch(dir + u'/' + QString::fromUtf8(row.file));
        ASSERT_TRUE(run.read) << row.file;
        ASSERT_TRUE(run.parsed) << row.file << ": " << run.error.toStdString();
        EXPECT_EQ(run.found, row.expected) << row.file << ": " << run.found.join(u',').toStdString();
    }
    // Changed today and not in kind group 9: everything just written.
    const SavedSearchRun today = runSavedSearch(dir + QStringLiteral("/s004.savedSearch"));
    ASSERT_TRUE(today.parsed) << today.error.toStdString();
    // Checked with contains() because the home folder may hold other things changed today. proj
    // shows that folders are results too.
    EXPECT_TRUE(today.found.contains(QStringLiteral("main.py")));
    EXPECT_TRUE(today.found.contains(QStringLiteral("proj")));

    // More saved searches, when a folder of them is named.
    const QString corpus = qEnvironmentVariable("SKERRIT_SAVEDSEARCH_CORPUS");
    // Unset and empty are treated alike: the test ends here and passes.
    if (corpus.isEmpty())
        return;
    const QStringList files = QDir(corpus).entryList({QStringLiteral("*.savedSearch")}, QDir::Files);
    // A folder that was named but holds no saved searches is taken as a mistake, so that the loop
    // below cannot pass by doing nothing.
    EXPECT_FALSE(files.isEmpty()) << corpus.toStdString();
    for (const QString &name : files) {
        const SavedSearchRun run = runSavedSearch(corpus + u'/' + name);
        if (!run.read)
            continue;   // not a property list: a saved search that gives no query
        // What these searches find depends on the machine, so the check is limited to whether the
        // query parses.
        EXPECT_TRUE(run.parsed) << name.toStdString() << ": " << run.error.toStdString();
    }
}
