/*
 * Runs saved searches through RBDocument over real files, then checks the item records used for
 * results and special rows. A test writes a saved search file, makes a folder document and calls
 * searchSmartFolder with a completion that records into Calls. Results arrive later, so the test
 * runs the event loop until the expected number of calls is there. The document holds one current
 * query, and a new search replaces it and silences the one before.
 */
#include "app/browser/VLTItemRecord.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/foundation/PlistValue.h"
#include "platform/search/MetadataQuery.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

using platform::MetadataQuery;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// Without scopes the path key is missing altogether, which differs from an empty list. A failed
// write is recorded as a test failure, but the path is still returned.
QString writeSavedSearch(const QString &folder, const QString &name, const QString &rawQuery,
                         const std::optional<QStringList> &scopes,
                         platform::PlistFormat format = platform::PlistFormat::Xml)
{
    QVariantMap criteria;
    if (scopes)
        criteria.insert(QStringLiteral("FXScopeArrayOfPaths"), *scopes);
    QVariantMap file{{QStringLiteral("RawQuery"), rawQuery}, {QStringLiteral("SearchCriteria"), criteria},
                     {QStringLiteral("CompatibleVersion"), 1}};
    const QString path = folder + u'/' + name;
    EXPECT_TRUE(platform::writePlistFile(path, file, format));
    return path;
}

// recorder appends to both lists in step. The count is taken during the call because a live query
// can gain results later. The tests compare the stored pointers and do not follow them, as a
// replaced query may be gone.
struct Calls {
    QList<MetadataQuery *> queries;
    QList<qsizetype> counts;
};

// The returned function keeps the pointer, so the Calls object has to stay alive for as long as
// the document can still report.
RBDocument::QueryCompletion recorder(Calls *calls)
{
    return [calls](MetadataQuery *query) {
        calls->queries << query;
        calls->counts << query->resultCount();
    };
}

// Keeps the order of the query, so comparing the names also checks the sorting.
QStringList resultNames(MetadataQuery *query)
{
    QStringList out;
    for (const auto &f : *query->results())
        out << f.name;
    return out;
}

std::unique_ptr<RBDocument> folderDocument(const QString &sortKey = {})
{
    auto doc = std::make_unique<RBDocument>();
    auto model = DataModel::defaultModelForType(FolderDocumentType);
    // An empty sortKey leaves the default model's own key in place. The key is set here because
    // the model is moved into the document below.
    if (!sortKey.isEmpty())
        model->setSortKey(sortKey);
    doc->setModel(std::move(model));
    return doc;
}

} // namespace

TEST(SavedSearchDocument, TwoFolderScopeFindsInBothAndLiveUpdates)
{
    const QString root = makeTempDir(QStringLiteral("doc-scopes"));
    for (const char *d : {"one", "two", "three"})
        QDir(root).mkpath(QString::fromUtf8(d));
    writeFile(root + QStringLiteral("/one/a.note"), "x");
    writeFile(root + QStringLiteral("/two/b.note"), "x");
    writeFile(root + QStringLiteral("/three/c.note"), "x");
    // The c after the closing quote makes the match ignore case, which is what lets d.NOTE match
    // later on. The folder "three" is left out of the scope, so c.note must not turn up.
    const QString search = writeSavedSearch(root, QStringLiteral("s.savedSearch"),
                                            QStringLiteral("kMDItemFSName == \"*.note\"c"),
                                            QStringList{root + QStringLiteral("/one"), root + QStringLiteral("/two")},
                                            platform::PlistFormat::Binary);
    auto doc = folderDocument();
    Calls calls;
    doc->searchSmartFolder(search, recorder(&calls));
    // The query exists as soon as the call returns, before there are results.
    ASSERT_TRUE(doc->query());
    QTRY_COMPARE_WITH_TIMEOUT(calls.queries.size(), 1, 10000);
    EXPECT_EQ(resultNames(doc->query()), (QStringList{QStringLiteral("a.note"), QStringLiteral("b.note")}));

    // A new matching file in scope calls the block again with the same query and one more result.
    writeFile(root + QStringLiteral("/two/d.NOTE"), "x");
    QTRY_COMPARE_WITH_TIMEOUT(calls.queries.size(), 2, 10000);
    EXPECT_EQ(calls.queries.at(1), calls.queries.at(0));
    // a.note, b.note and the new d.NOTE.
    EXPECT_EQ(calls.counts.at(1), 3);
}

TEST(SavedSearchDocument, SortKeyFiletypeAndTheReplacedQueryIsSilent)
{
    const QString root = makeTempDir(QStringLiteral("doc-sort"));
    writeFile(root + QStringLiteral("/a.txt"), "x");
    writeFile(root + QStringLiteral("/b.png"), "x");
    writeFile(root + QStringLiteral("/c.pdf"), "x");
    // The saved search file lies inside its own scope. The query excludes it by extension, which
    // leaves the three files written above.
    const QString search = writeSavedSearch(root, QStringLiteral("all.savedSearch"),
                                            QStringLiteral("kMDItemFSName != \"*.savedSearch\""), QStringList{root});
    auto doc = folderDocument();
    Calls first, second;
    doc->searchSmartFolder(search, recorder(&first));
    MetadataQuery *replaced = doc->query();
    ASSERT_TRUE(replaced);
    doc->model()->setSortKey(QStringLiteral("filetype"));
    // Starts without a turn of the event loop in between, so the first query is replaced before it
    // has reported. Its recorder must stay empty even after the second one has been called.
    doc->searchSmartFolder(search, recorder(&second));
    QTRY_COMPARE_WITH_TIMEOUT(second.queries.size(), 1, 10000);
    EXPECT_TRUE(first.queries.isEmpty());
    EXPECT_EQ(second.queries.at(0), doc->query());

    QStringList kinds;
    for (const auto &f : *doc->query()->results())
        kinds << f.kind;
    // The test does not fix the wording of the kinds, so it compares the list with a sorted copy
    // of itself. The size check below keeps two empty lists from passing.
    QStringList sorted = kinds;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(kinds.size(), 3);
    EXPECT_EQ(kinds, sorted);
    // By display name the same files come in name order.
    doc->model()->setSortKey(QStringLiteral("name"));
    Calls third;
    doc->searchSmartFolder(search, recorder(&third));
    QTRY_COMPARE_WITH_TIMEOUT(third.queries.size(), 1, 10000);
    EXPECT_EQ(resultNames(doc->query()),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.png"), QStringLiteral("c.pdf")}));
    // Leaves time for a late call from the second query, which the third search has replaced.
    QTest::qWait(300);
    EXPECT_EQ(second.queries.size(), 1);
}

TEST(SavedSearchDocument, SearchStartedFromTheCompletion)
{
    const QString root = makeTempDir(QStringLiteral("doc-again"));
    writeFile(root + QStringLiteral("/a.txt"), "x");
    const QString search = writeSavedSearch(root, QStringLiteral("s.savedSearch"),
                                            QStringLiteral("kMDItemFSName == \"*.txt\""), QStringList{root});
    auto doc = folderDocument();
    Calls calls;
    // Replaces the query while that query is still inside its own completion. The new search gets
    // the plain recorder, so the chain ends after two calls. This lambda does not fill counts, so
    // queries and counts differ in length here.
    doc->searchSmartFolder(search, [&](MetadataQuery *query) {
        calls.queries << query;
        doc->searchSmartFolder(search, recorder(&calls));
    });
    QTRY_COMPARE_WITH_TIMEOUT(calls.queries.size(), 2, 10000);
    EXPECT_NE(calls.queries.at(1), calls.queries.at(0));
    EXPECT_EQ(calls.queries.at(1), doc->query());
    EXPECT_EQ(doc->query()->resultCount(), 1);
}

TEST(SavedSearchDocument, FilesThatGiveNoQueryLeaveItEmpty)
{
    const QString root = makeTempDir(QStringLiteral("doc-bad"));
    writeFile(root + QStringLiteral("/empty.savedSearch"), "");
    writeFile(root + QStringLiteral("/damaged.savedSearch"), "<?xml version=\"1.0\"?><plist><dict><key>RawQuery");
    writeFile(root + QStringLiteral("/array.savedSearch"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    writeSavedSearch(root, QStringLiteral("noquery.savedSearch"), QString(), QStringList{root});
    // The opening parenthesis is not closed, so the property list can be read but the query cannot
    // be parsed.
    writeSavedSearch(root, QStringLiteral("unparsable.savedSearch"), QStringLiteral("(kMDItemFSName == \"x\""),
                     QStringList{root});
    // The last name is not written above, so it stands for a file that does not exist.
    const char *files[] = {"empty.savedSearch", "damaged.savedSearch", "array.savedSearch", "noquery.savedSearch",
                           "unparsable.savedSearch", "missing.savedSearch"};
    for (const char *name : files) {
        QStringList log;
        // Made anew for each file, so messages from one cannot satisfy the check for the next.
        testsupport::MessageCapture capture(&log);
        auto doc = folderDocument();
        Calls calls;
        doc->searchSmartFolder(root + u'/' + QString::fromUtf8(name), recorder(&calls));
        EXPECT_FALSE(doc->query()) << name;
        // A completion would arrive through the event loop, so its absence means something only
        // after a wait.
        QTest::qWait(50);
        EXPECT_TRUE(calls.queries.isEmpty()) << name;
        // An empty query is the one case where a message is not required; silence is not required
        // either.
        if (QByteArray(name) != "noquery.savedSearch") {
            EXPECT_FALSE(log.isEmpty()) << name;
        }
    }

    // Without a scope the search runs over the home folder.
    writeFile(QDir::homePath() + QStringLiteral("/home-only.marker"), "x");
    const QString noScope = writeSavedSearch(root, QStringLiteral("noscope.savedSearch"),
                                             QStringLiteral("kMDItemFSName == \"*.marker\""), std::nullopt);
    auto doc = folderDocument();
    Calls calls;
    doc->searchSmartFolder(noScope, recorder(&calls));
    QTRY_COMPARE_WITH_TIMEOUT(calls.queries.size(), 1, 10000);
    EXPECT_EQ(resultNames(doc->query()), QStringList{QStringLiteral("home-only.marker")});
}

TEST(VLTItemRecord, SentinelPlaceholderAndResults)
{
    // The sentinel is told apart by being a relative URL, which a URL made from a full file path
    // cannot be.
    const QUrl sentinel = RevealInFinder::revealInFinder();
    EXPECT_TRUE(sentinel.isRelative());
    EXPECT_FALSE(sentinel.isLocalFile());
    EXPECT_TRUE(RevealInFinder::isRevealInFinder(sentinel));
    // A file of that name has its full path, so it is no sentinel.
    EXPECT_FALSE(RevealInFinder::isRevealInFinder(QUrl::fromLocalFile(QStringLiteral("/notes/RevealInFinder"))));

    const VLTItemRecord reveal = VLTItemRecord::revealItem();
    EXPECT_EQ(reveal.special, 1);
    EXPECT_TRUE(reveal.url && RevealInFinder::isRevealInFinder(*reveal.url));
    EXPECT_FALSE(reveal.name.isEmpty());

    const VLTItemRecord loading = VLTItemRecord::placeholder();
    EXPECT_EQ(loading.name, QStringLiteral("Loading"));
    EXPECT_FALSE(loading.url);
    // The key is left out when there is no URL, so readers can test for its presence.
    EXPECT_FALSE(loading.dictionary().contains(QStringLiteral("URL")));

    // An empty display name falls back to the last part of the path; a given one wins, as the "X"
    // case shows.
    const VLTItemRecord found = VLTItemRecord::savedSearchResult(QStringLiteral("/d/x.txt"), QString());
    EXPECT_EQ(found.name, QStringLiteral("x.txt"));
    EXPECT_EQ(found.url, QUrl::fromLocalFile(QStringLiteral("/d/x.txt")));
    EXPECT_EQ(VLTItemRecord::savedSearchResult(QStringLiteral("/d/x.txt"), QStringLiteral("X")).name, QStringLiteral("X"));
    // An empty path yields a record with the accessdenied: URL and a name of its own, and the name
    // passed in is dropped.
    const VLTItemRecord denied = VLTItemRecord::savedSearchResult(QString(), QStringLiteral("ignored"));
    EXPECT_EQ(denied.url, QUrl(QStringLiteral("accessdenied:")));
    EXPECT_FALSE(denied.name.isEmpty());
    EXPECT_NE(denied.name, QStringLiteral("ignored"));
}
