/*
 * Exercises a settings store that keeps its values in a property list file: typed reads, the
 * values it accepts, when changes reach the disk, what becomes of unreadable files, and how
 * observers are called. The read checks run one table of expected results twice, once under a
 * locale with a decimal comma. File tests change one UserDefaults and then open another on the
 * same path, so that the result comes from disk and not from memory. Delayed writes and
 * notifications from other threads need the main event loop, which the tests run through
 * QTest::qWaitFor.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/bundle/Bundle.h"
#include "platform/foundation/PlistValue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QPoint>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using platform::UserDefaults;

namespace {

// Gives gtest a type it prints as readable text when a comparison fails. A null and an empty
// QString both become "", so null has to be tested on the QString itself.
std::string str(const QString &s)
{
    return s.toStdString();
}

// Returns a path only; the file is not created here, so a store opened on it starts without one.
// Tests that call this in a loop rely on a new folder each time.
QString tempFile(const QString &name = QStringLiteral("defaults.plist"))
{
    return testsupport::makeTempDir(QStringLiteral("defaults")) + QLatin1Char('/') + name;
}

// Wraps a string in the given number of lists: depth 0 is the plain string, depth 2 is a list
// holding a list holding "leaf".
QVariant nestedLists(int depth)
{
    QVariant v = QStringLiteral("leaf");
    for (int i = 0; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

// One stored value with the result expected from each typed read. The name serves as the key and
// as the trace text of a failure.
struct ReadRow {
    const char *name;
    QVariant value;        // invalid: nothing stored
    bool boolean;
    qint64 integer;
    // The result expected of floatForKey is worked out from this as well.
    double real;
    const char *string;    // nullptr: a null string
};

// Integer reads of reals outside the 64-bit range stop at these ends: 1e300 reads as Max and
// -1e300 as Min.
const qint64 Max = std::numeric_limits<qint64>::max();
const qint64 Min = std::numeric_limits<qint64>::min();

// Integer reads of strings take the leading digits and stop at the first other character, while
// real reads also take a fraction and an exponent: "1e3" is 1 as an integer but 1000 as a real.
// Booleans follow rules of their own. "Y" and "true" are yes in either case but "Tomato" is no,
// and the string "0.5" is no although the real 0.5 is yes.
std::vector<ReadRow> readRows()
{
    // Dates, data, arrays and dictionaries have no scalar reading. They give false, 0 and a null
    // string, even for data whose bytes are the digits "12".
    const QDateTime date(QDate(2024, 2, 29), QTime(13, 45, 7), Qt::UTC);
    return {
        {"missing", QVariant(), false, 0, 0, nullptr},
        {"bool yes", true, true, 1, 1, "1"},
        {"bool no", false, false, 0, 0, "0"},
        {"integer 42", qint64(42), true, 42, 42, "42"},
        {"integer 0", qint64(0), false, 0, 0, "0"},
        {"integer -7", qint64(-7), true, -7, -7, "-7"},
        {"real 3.9", 3.9, true, 3, 3.9, "3.9"},
        {"real -3.9", -3.9, true, -3, -3.9, "-3.9"},
        {"real 0.5", 0.5, true, 0, 0.5, "0.5"},
        {"real 0", 0.0, false, 0, 0, "0"},
        {"real 1e300", 1e300, true, Max, 1e300, "1e+300"},
        {"real -1e300", -1e300, true, Min, -1e300, "-1e+300"},
        {"string YES", QStringLiteral("YES"), true, 0, 0, "YES"},
        {"string yes", QStringLiteral("yes"), true, 0, 0, "yes"},
        {"string true", QStringLiteral("true"), true, 0, 0, "true"},
        {"string TRUE", QStringLiteral("TRUE"), true, 0, 0, "TRUE"},
        {"string Y", QStringLiteral("Y"), true, 0, 0, "Y"},
        {"string y", QStringLiteral("y"), true, 0, 0, "y"},
        {"string NO", QStringLiteral("NO"), false, 0, 0, "NO"},
        {"string false", QStringLiteral("false"), false, 0, 0, "false"},
        {"string Tomato", QStringLiteral("Tomato"), false, 0, 0, "Tomato"},
        {"string 0", QStringLiteral("0"), false, 0, 0, "0"},
        {"string 1", QStringLiteral("1"), true, 1, 1, "1"},
        {"string -2", QStringLiteral("-2"), true, -2, -2, "-2"},
        {"string 12abc", QStringLiteral("12abc"), true, 12, 12, "12abc"},
        {"string with leading space", QStringLiteral("  7"), true, 7, 7, "  7"},
        {"string 3.75", QStringLiteral("3.75"), true, 3, 3.75, "3.75"},
        {"string 0.5", QStringLiteral("0.5"), false, 0, 0.5, "0.5"},
        {"string 1e3", QStringLiteral("1e3"), true, 1, 1000, "1e3"},
        {"string with comma", QStringLiteral("2,5"), true, 2, 2, "2,5"},
        {"string hello", QStringLiteral("hello"), false, 0, 0, "hello"},
        {"string empty", QString(QLatin1String("")), false, 0, 0, ""},
        {"data", QByteArray("12"), false, 0, 0, nullptr},
        {"array", QVariantList{qint64(1)}, false, 0, 0, nullptr},
        {"dictionary", QVariantMap{{QStringLiteral("a"), qint64(1)}}, false, 0, 0, nullptr},
        {"date", date, false, 0, 0, nullptr},
    };
}

// Stores each row under its own key and reads it back through every scalar getter. It is separate
// from the tests so that the same table can run under different locales.
void checkTypedReads()
{
    UserDefaults defaults(tempFile());
    for (const ReadRow &row : readRows()) {
        SCOPED_TRACE(row.name);
        const QString key = QString::fromUtf8(row.name);
        // For the "missing" row the value is an invalid QVariant, which must leave the key without
        // a value.
        defaults.setObject(key, row.value);
        EXPECT_EQ(defaults.boolForKey(key), row.boolean);
        EXPECT_EQ(defaults.integerForKey(key), row.integer);
        EXPECT_EQ(defaults.doubleForKey(key), row.real);
        const float f = defaults.floatForKey(key);
        // 1e300 is beyond the largest float, about 3.4e38, and casting such a double is undefined
        // in C++. The test therefore expects an infinity of the right sign instead of computing
        // the expected float.
        if (std::fabs(row.real) > double(std::numeric_limits<float>::max())) {
            EXPECT_TRUE(std::isinf(f) && (f > 0) == (row.real > 0)) << f;
        } else {
            EXPECT_EQ(f, float(row.real));
        }
        const QString s = defaults.stringForKey(key);
        if (row.string) {
            EXPECT_EQ(str(s), row.string);
        } else {
            // A null string means there is no text for this value, which differs from a stored
            // empty string. str() would hide that difference.
            EXPECT_TRUE(s.isNull()) << str(s);
        }
    }
}

// Switches the C and Qt locales to German (decimal comma) for one scope.
class CommaLocale {
public:
    // The locales are process-wide, so only one of these should be alive at a time and no other
    // thread should depend on the locale meanwhile.
    CommaLocale()
    {
        const char *current = std::setlocale(LC_NUMERIC, nullptr);
        // The text is copied because the pointer returned by setlocale may become invalid at the
        // next call.
        saved_ = current ? current : "C";
        // When the locale is not installed, setlocale returns null and changes nothing; active()
        // then tells the test to skip.
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        QLocale::setDefault(savedQt_);
    }
    bool active() const { return active_; }

private:
    std::string saved_;
    // Default construction copies the current default locale. Members are initialised before the
    // constructor body runs, so this holds the old default and not the German one.
    QLocale savedQt_;
    bool active_ = false;
};

// One notification as an observer received it, kept so that the whole sequence can be checked
// afterwards.
struct Call {
    QString key;
    QVariant value;
};

} // namespace

TEST(UserDefaults, TypedReads)
{
    checkTypedReads();
}

TEST(UserDefaults, TypedReadsIgnoreCommaLocale)
{
    CommaLocale locale;
    // The skip returns from the test, and the destructor of locale still puts the Qt default back.
    if (!locale.active())
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    ASSERT_EQ(std::strtod("0,5", nullptr), 0.5); // the C library really uses the comma now
    checkTypedReads();
}

TEST(UserDefaults, ContainerReadsTakeOnlyTheirType)
{
    UserDefaults defaults(tempFile());
    const QVariantList strings{QStringLiteral("a"), QStringLiteral("b")};
    const QVariantList mixed{QStringLiteral("a"), qint64(2)};
    const QVariantMap map{{QStringLiteral("k"), QStringLiteral("v")}};
    // The data begins with a zero byte, so the length is passed explicitly.
    defaults.setObject(QStringLiteral("data"), QByteArray("\x00\x01", 2));
    defaults.setObject(QStringLiteral("strings"), strings);
    defaults.setObject(QStringLiteral("mixed"), mixed);
    defaults.setObject(QStringLiteral("map"), map);
    defaults.setObject(QStringLiteral("text"), QStringLiteral("abc"));

    EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("strings")), strings);
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("strings")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("mixed")), mixed);
    // One element that is not a string makes the whole result empty; the strings in the list are
    // not picked out.
    EXPECT_TRUE(defaults.stringArrayForKey(QStringLiteral("mixed")).isEmpty());
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("map")), map);

    // "mixed" is left out on purpose: it is an array too, so the check that only "strings" reads
    // as an array would fail for it.
    for (const char *key : {"data", "strings", "map", "text", "missing"}) {
        SCOPED_TRACE(key);
        const QString k = QString::fromUtf8(key);
        EXPECT_EQ(defaults.dataForKey(k).isEmpty(), k != QLatin1String("data"));
        EXPECT_EQ(defaults.arrayForKey(k).isEmpty(), k != QLatin1String("strings"));
        EXPECT_EQ(defaults.dictionaryForKey(k).isEmpty(), k != QLatin1String("map"));
    }
    EXPECT_TRUE(defaults.dataForKey(QStringLiteral("text")).isEmpty()); // no string-to-data conversion
}

TEST(UserDefaults, ValuesAreStoredInPropertyListForm)
{
    UserDefaults defaults(tempFile());
    // Integers, reals and lists each end up in one stored type whatever type the caller passed.
    // That is what lets a later write of an equal value be recognised as no change.
    defaults.setObject(QStringLiteral("int"), 5);
    defaults.setObject(QStringLiteral("float"), 0.25f);
    defaults.setObject(QStringLiteral("list"), QStringList{QStringLiteral("x")});
    const QDateTime local = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 3600);
    defaults.setObject(QStringLiteral("date"), local);

    EXPECT_EQ(defaults.objectForKey(QStringLiteral("int")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("float")).typeId(), QMetaType::Double);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("list")).typeId(), QMetaType::QVariantList);
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("list")), QStringList{QStringLiteral("x")});
    const QDateTime stored = defaults.objectForKey(QStringLiteral("date")).toDateTime();
    // Equality of QDateTime compares the moment, so 03:04:05 at one hour ahead equals 02:04:05
    // UTC. The conversion to UTC therefore needs the separate check below.
    EXPECT_EQ(stored, local);
    EXPECT_EQ(stored.timeSpec(), Qt::UTC);
}

// A refused value must leave the earlier value in place and must not reach the observers. Refusal
// covers the whole value, so one bad element deep in a list or dictionary is enough.
TEST(UserDefaults, RefusesValuesThatAreNotPropertyLists)
{
    struct Row {
        const char *name;
        QVariant value;
    };
    // The large unsigned row is 2^64 - 1, while stored integers end at 2^63 - 1. U+0000 cannot
    // appear in an XML document at all.
    const std::vector<Row> rows = {
        {"point", QPoint(1, 2)},
        {"url", QUrl(QStringLiteral("https://example.org"))},
        {"uid", QVariant::fromValue(platform::PlistUid{3})},
        {"invalid date", QDateTime()},
        {"unsigned beyond the signed range", QVariant(std::numeric_limits<qulonglong>::max())},
        {"null inside a list", QVariantList{qint64(1), QVariant()}},
        {"point inside a dictionary", QVariantMap{{QStringLiteral("p"), QPoint(1, 2)}}},
        {"nested too deep", nestedLists(1000)},
        {"string holding U+0000", QString(QStringLiteral("a") + QChar(0))},
        {"date after the year 9999", QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)},
    };
    UserDefaults defaults(tempFile());
    defaults.setObject(QStringLiteral("key"), QStringLiteral("kept"));
    int calls = 0;
    // Added after "kept" is stored, so that first change is not counted and the expected number of
    // calls is exactly zero.
    defaults.addObserver(QStringLiteral("key"), [&calls](const QString &, const QVariant &) { ++calls; });
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults.setObject(QStringLiteral("key"), row.value);
        EXPECT_EQ(str(defaults.stringForKey(QStringLiteral("key"))), "kept");
    }
    EXPECT_EQ(calls, 0);
    defaults.setInteger(QString(QStringLiteral("key") + QChar(0)), 1); // the file cannot hold this key
    // Just "key" is left, which shows that neither the refused values nor the refused key added an
    // entry.
    EXPECT_EQ(defaults.dictionaryRepresentation().size(), 1);
    // A value the file format could not hold would make this write fail, so success also shows
    // that none got in.
    EXPECT_TRUE(defaults.synchronize());
}

TEST(UserDefaults, RoundTripThroughTheFile)
{
    const QString path = tempFile();
    // The values are picked to strain the format: an integer beyond 32 bits, a fraction with no
    // exact binary form, text with markup characters, data with the bytes 0 and 255, and an empty
    // list inside another list.
    const QVariantMap values{
        {QStringLiteral("bool"), true},
        {QStringLiteral("integer"), qint64(-1234567890123)},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("string"), QStringLiteral("Ünïcødé ✓ <&>")},
        {QStringLiteral("data"), QByteArray("\x00\xff bookmark", 11)},
        {QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7), Qt::UTC)},
        {QStringLiteral("array"), QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}}},
        {QStringLiteral("dictionary"), QVariantMap{{QStringLiteral("keyCode"), qint64(34)},
                                                   {QStringLiteral("modifierFlags"), qint64(1048576)}}},
    };
    {
        UserDefaults first(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            first.setObject(it.key(), it.value());
        // Stored and removed before the first write, so the key must not show up in the file.
        first.setObject(QStringLiteral("removed"), qint64(1));
        first.removeObject(QStringLiteral("removed"));
        ASSERT_TRUE(first.synchronize());
        EXPECT_TRUE(testsupport::readFile(path).startsWith("<?xml")) << "stored as XML, readable by hand";
    }
    // The first store is already destroyed here, so these values can only have come from the file.
    UserDefaults second(path);
    EXPECT_EQ(second.dictionaryRepresentation(), values);
    EXPECT_FALSE(second.hasKey(QStringLiteral("removed")));
}

TEST(UserDefaults, ReadsABinaryFile)
{
    const QString path = tempFile();
    const QVariantMap values{{QStringLiteral("RBAutoHide"), true}, {QStringLiteral("VLTIconSize"), qint64(64)}};
    // The file is written directly in the binary format, since the store itself writes XML.
    // Opening it must work without being told which format it has.
    ASSERT_TRUE(platform::writePlistFile(path, values, platform::PlistFormat::Binary));
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.dictionaryRepresentation(), values);
}

TEST(UserDefaults, ChangesReachTheFileWithoutSynchronize)
{
    const QString path = tempFile();
    UserDefaults defaults(path);
    defaults.setInteger(QStringLiteral("first"), 1);
    defaults.setInteger(QStringLiteral("second"), 2);
    // The event loop has not run since the two changes, so no timer can have fired yet.
    EXPECT_FALSE(QFile::exists(path)) << "writes wait for the coalescing delay";
    // qWaitFor runs the event loop, which lets the delayed write happen, and gives up after 5
    // seconds. It looks for the key and not just for the file, so that the content is known to be
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::readFile(path).contains("second"); }, 5000));
    // A separate store is opened while the first is still alive, so its destructor cannot be what
    // wrote the values.
    UserDefaults reader(path);
    EXPECT_EQ(reader.integerForKey(QStringLiteral("first")), 1);
    EXPECT_EQ(reader.integerForKey(QStringLiteral("second")), 2);
}

TEST(UserDefaults, PendingChangesAreWrittenWhenDestroyed)
{
    const QString path = tempFile();
    {
        UserDefaults defaults(path);
        defaults.setBool(QStringLiteral("RBFloatOnTop"), true);
    }
    // Neither synchronize nor the event loop ran inside the scope, which leaves destruction as the
    // only occasion for the write.
    EXPECT_TRUE(UserDefaults(path).boolForKey(QStringLiteral("RBFloatOnTop")));
}

TEST(UserDefaults, FailedWriteKeepsTheValues)
{
    // Folders cannot be created under /proc, even by root, so the write fails whatever rights the
    // tests run with.
    UserDefaults defaults(QStringLiteral("/proc/skerrit-no-such-folder/defaults.plist"));
    defaults.setInteger(QStringLiteral("a"), 1);
    EXPECT_FALSE(defaults.synchronize());
    // A failed write must not drop the value from memory. The change also stays pending, so the
    // next synchronize tries again and reports the failure again.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 1);
    EXPECT_FALSE(defaults.synchronize()) << "still pending, so still reported";
}

TEST(UserDefaults, UnreadableFileIsKeptAsideAndReplaced)
{
    struct Row {
        const char *name;
        QByteArray bytes;
        qint64 sparseSize = 0; // instead of bytes: a file of this many zero bytes
    };
    // The tags are balanced, 2000 opened and 2000 closed, so the XML is well formed and the depth
    // alone is the reason to refuse it.
    QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
    deep += QByteArray("<array>").repeated(2000) + QByteArray("</array>").repeated(2000) + "</dict></plist>";
    const std::vector<Row> rows = {
        {"garbage", "this is not a property list"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>RBAutoHide</key><tr"},
        {"empty", ""},
        {"root is an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>"},
        {"root is a string", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"},
        {"nested too deep", deep},
        {"too large", {}, 65 * 1024 * 1024},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own path, so its file is moved to the plain ".corrupt" name and not to
        // a numbered one.
        const QString path = tempFile();
        if (row.sparseSize > 0) {
            QFile f(path);
            // Resizing an empty file sets its length without writing the 65 MiB of zeros.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(row.sparseSize));
        } else {
            ASSERT_TRUE(testsupport::writeFile(path, row.bytes));
        }
        {
            UserDefaults defaults(path);
            EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
            // The unreadable file has been moved away before anything is stored, so a later write
            // cannot replace its contents.
            EXPECT_FALSE(QFile::exists(path));
            const QString aside = path + QStringLiteral(".corrupt");
            if (row.sparseSize > 0) {
                // Comparing the size avoids loading the large file into memory.
                EXPECT_EQ(QFileInfo(aside).size(), row.sparseSize);
            } else {
                EXPECT_EQ(testsupport::readFile(aside), row.bytes);
            }
            defaults.setInteger(QStringLiteral("after"), 7);
            EXPECT_TRUE(defaults.synchronize());
        }
        // Opened after the first store is gone, to show that a normal file now stands where the
        // unreadable one was.
        EXPECT_EQ(UserDefaults(path).integerForKey(QStringLiteral("after")), 7);
    }
}

// Opening a store on a bad file is enough to move it aside, hence the empty scopes. The first copy
// keeps the plain name and the next one gets a number, so both survive.
TEST(UserDefaults, EarlierCorruptCopyIsNotOverwritten)
{
    const QString path = tempFile();
    ASSERT_TRUE(testsupport::writeFile(path, "first bad file"));
    { UserDefaults defaults(path); }
    ASSERT_TRUE(testsupport::writeFile(path, "second bad file"));
    { UserDefaults defaults(path); }
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".corrupt")), QByteArray("first bad file"));
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".corrupt.1")), QByteArray("second bad file"));
}

TEST(UserDefaults, ObserversSeeEachRealChange)
{
    UserDefaults defaults(tempFile());
    std::vector<Call> calls;
    // Of the changes below, four are reported: the integer 1, the bool true, the first map and the
    // first removal. Equal values, another key, removing a missing key and a write after
    // removeObserver are not.
    const int token = defaults.addObserver(QStringLiteral("k"), [&calls](const QString &key, const QVariant &value) {
        calls.push_back({key, value});
    });

    defaults.setInteger(QStringLiteral("k"), 1);
    defaults.setObject(QStringLiteral("k"), 1);       // same value after normalisation
    defaults.setInteger(QStringLiteral("other"), 5);  // another key
    defaults.setBool(QStringLiteral("k"), true);      // a bool is not the integer 1
    defaults.setObject(QStringLiteral("k"), QVariantMap{{QStringLiteral("a"), QVariantList{qint64(1)}}});
    defaults.setObject(QStringLiteral("k"), QVariantMap{{QStringLiteral("a"), QVariantList{qint64(1)}}});
    defaults.removeObject(QStringLiteral("k"));
    defaults.removeObject(QStringLiteral("k"));
    defaults.removeObserver(token);
    defaults.setInteger(QStringLiteral("k"), 3);

    // Notifications for changes made on the main thread arrive during the call itself, as no event
    // loop has run here. A wrong count must stop the test, because the next lines index all four
    // entries.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].value, QVariant(qint64(1)));
    EXPECT_EQ(calls[1].value.typeId(), QMetaType::Bool);
    EXPECT_EQ(calls[2].value.typeId(), QMetaType::QVariantMap);
    // A removal is reported as an invalid QVariant.
    EXPECT_FALSE(calls[3].value.isValid());
    for (const Call &c : calls)
        EXPECT_EQ(str(c.key), "k");
}

TEST(UserDefaults, CallbacksMayChangeTheObservers)
{
    UserDefaults defaults(tempFile());
    const QString key = QStringLiteral("k");
    int a = 0, b = 0, c = 0, added = 0;
    int tokenA = 0, tokenB = 0;
    // The tokens are captured by reference because they are assigned only after addObserver
    // returns. By the time the callback runs, both hold their real values.
    tokenA = defaults.addObserver(key, [&](const QString &, const QVariant &) {
        ++a;
        defaults.removeObserver(tokenA); // itself, while running
        defaults.removeObserver(tokenB); // one not yet called for this change
        // Writes to the store while it is notifying, which would hang if a non-recursive lock were
        // held during callbacks. It uses another key, so the observers of "k" are not called
        // again.
        defaults.setInteger(QStringLiteral("written from a callback"), a);
    });
    tokenB = defaults.addObserver(key, [&](const QString &, const QVariant &) { ++b; });
    defaults.addObserver(key, [&](const QString &, const QVariant &) {
        ++c;
        // Adds just one more observer, during the first change. That observer must not be told of
        // the change in progress.
        if (c == 1)
            defaults.addObserver(key, [&](const QString &, const QVariant &) { ++added; });
    });

    defaults.setInteger(key, 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("written from a callback")), 1);

    // For the second change the first two observers are gone. The added one has been called once
    // in total; 2 would mean it had also seen the first change.
    defaults.setInteger(key, 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(added, 1);
}

TEST(UserDefaults, ObserversRunOnTheMainThread)
{
    UserDefaults defaults(tempFile());
    std::atomic<int> calls = 0;
    QThread *thread = nullptr;
    QVariant seen;
    // The counter goes up last, so once it is above zero the thread and the value have been
    // recorded.
    defaults.addObserver(QStringLiteral("k"), [&](const QString &, const QVariant &value) {
        thread = QThread::currentThread();
        seen = value;
        ++calls;
    });
    std::thread worker([&defaults] { defaults.setObject(QStringLiteral("k"), QStringLiteral("from a worker")); });
    worker.join();
    // The new value can be read as soon as the worker is done, without waiting for the observers
    // to be told.
    EXPECT_EQ(str(defaults.stringForKey(QStringLiteral("k"))), "from a worker");
    // The notification is delivered through the main event loop, so it cannot arrive until the
    // loop is run here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.load() > 0; }, 5000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen, QVariant(QStringLiteral("from a worker")));
}

TEST(UserDefaults, ConcurrentWritesAndSynchronizeLoseNothing)
{
    const QString path = tempFile();
    // Together the writers make 6 x 150 = 900 keys.
    constexpr int Threads = 6;
    constexpr int KeysPerThread = 150;
    {
        UserDefaults defaults(path);
        std::atomic<bool> done = false;
        // Writes the file over and over while the writers change values, so that changes fall in
        // the middle of a save. A change that arrives then must stay pending for the next one.
        std::thread syncer([&] {
            while (!done.load())
                defaults.synchronize();
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < Threads; ++t) {
            writers.emplace_back([&defaults, t] {
                for (int i = 0; i < KeysPerThread; ++i) {
                    const QString key = QStringLiteral("t%1-%2").arg(t).arg(i);
                    // As i stays below 1000, each key has a value of its own: thread 2 at 7 stores
                    // 2007. A mix-up between threads would therefore show.
                    defaults.setInteger(key, t * 1000 + i);
                    (void)defaults.integerForKey(key);
                }
            });
        }
        for (std::thread &w : writers)
            w.join();
        // Set only after all writers have finished, so saving overlaps the whole run of changes.
        // The thread must be joined before the store it uses is destroyed.
        done = true;
        syncer.join();
        // The last save of the loop may have begun before the final changes, so one more is needed
        // before the file is read.
        ASSERT_TRUE(defaults.synchronize());
        // What is on disk now must already be complete: read it before the destructor writes again.
        UserDefaults reader(path);
        EXPECT_EQ(reader.dictionaryRepresentation().size(), Threads * KeysPerThread);
        for (int t = 0; t < Threads; ++t) {
            for (int i = 0; i < KeysPerThread; ++i)
                ASSERT_EQ(reader.integerForKey(QStringLiteral("t%1-%2").arg(t).arg(i)), t * 1000 + i) << t << " " << i;
        }
    }
    QCoreApplication::processEvents(); // queued timer starts of the destroyed instance are dropped
}

TEST(UserDefaults, StandardFileIsNamedAfterTheBundleIdentifier)
{
    const QString identifier = platform::Bundle::main().bundleIdentifier();
    // With an empty identifier the expected name would be just ".plist", and the comparison below
    // would prove little.
    ASSERT_FALSE(identifier.isEmpty());
    // The expected path has no fallback for an unset XDG_CONFIG_HOME, so the test environment has
    // to define it.
    EXPECT_EQ(str(UserDefaults::standard().filePath()),
              str(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/') + identifier + QStringLiteral(".plist")));
}
