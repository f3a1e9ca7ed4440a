/*
 * Checks how a Bundle reads its Info.plist, finds resources within its folder and looks up
 * localized strings, and how parseStrings() treats sound and broken string tables. Most lookups
 * run against a fixture folder; tests that need particular or changing content write a temporary
 * bundle first. Tables of rows list input and expected result, and an empty expected path means
 * that nothing may be found.
 */
#include "platform/bundle/Bundle.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <map>
#include <string>
#include <vector>

using platform::Bundle;
using Table = QHash<QString, QString>;

namespace {

// The encoder writes no byte order mark by default, so the caller passes the one that fits the
// encoding: FF FE for little endian, FE FF for big endian.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding, const QByteArray &bom)
{
    return bom + QByteArray(QStringEncoder(encoding).encode(text));
}

// Plain standard strings so that a failing comparison prints readable text.
std::string str(const QString &s)
{
    return s.toStdString();
}

std::map<std::string, std::string> entries(const Table &table)
{
    // A sorted map also prints in the same order on every run, which a QHash does not promise.
    std::map<std::string, std::string> out;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        out[str(it.key())] = str(it.value());
    return out;
}

QString fixtureBundle()
{
    return testsupport::fixturePath(QStringLiteral("bundle"));
}

} // namespace

TEST(Bundle, InfoDictionaryOfFixture)
{
    Bundle bundle(fixtureBundle());
    EXPECT_EQ(str(bundle.bundleIdentifier()), "org.example.fixture");
    EXPECT_EQ(str(bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString()), "Fixture");
    EXPECT_EQ(bundle.infoDictionary().size(), 3);
    // An absent key gives an invalid QVariant, which a caller can tell apart from an empty value.
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey(QStringLiteral("Missing")).isValid());
}

TEST(Bundle, UnusableInfoDictionaryIsEmpty)
{
    struct Row {
        const char *name;
        QByteArray info; // empty: no Info.plist at all
    };
    const std::vector<Row> rows = {
        {"missing", {}},
        {"garbage", "not a property list"},
        {"root is an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"identifier not a string", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                    "<integer>5</integer></dict></plist>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = testsupport::makeTempDir(QStringLiteral("bundle"));
        // An empty row writes no file, so it tests an absent Info.plist and not one of zero
        // length.
        if (!row.info.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/Info.plist"), row.info));
        }
        Bundle bundle(dir);
        // The identifier is not converted from other types: the integer 5 gives an empty string,
        // not "5".
        EXPECT_TRUE(bundle.bundleIdentifier().isEmpty());
    }
}

TEST(Bundle, MainBundleHasTheApplicationInfo)
{
    // Whatever folder was chosen, it holds the application's Info.plist and string table.
    const Bundle &bundle = Bundle::main();
    EXPECT_TRUE(QFileInfo::exists(bundle.resourcePath() + QStringLiteral("/Info.plist"))) << qPrintable(bundle.resourcePath());
    EXPECT_FALSE(bundle.bundleIdentifier().isEmpty());
    // With no table entry and no fallback given, the key itself comes back.
    EXPECT_EQ(str(platform::localized(QStringLiteral("no such key in any table"))), "no such key in any table");
}

TEST(Bundle, PathForResource)
{
    Bundle bundle(fixtureBundle());
    // Results are compared as text, so the expected paths need the same cleaned form.
    const QString res = QDir::cleanPath(fixtureBundle());
    struct Row {
        const char *name;
        const char *type;
        const char *subdirectory;
        QString expected; // empty: no result
    };
    // The subfolder may be part of the name or given separately. Without one, "Welcome" is found
    // in en.lproj, but "Sample" is not found in Themes, so subfolders are not searched in general.
    // An empty type adds no dot, and a folder counts as a resource.
    const std::vector<Row> rows = {
        {"Info", "plist", "", res + QStringLiteral("/Info.plist")},
        {"Sample", "txt", "Themes", res + QStringLiteral("/Themes/Sample.txt")},
        {"Themes/Sample", "txt", "", res + QStringLiteral("/Themes/Sample.txt")},
        {"Readme", "", "", res + QStringLiteral("/Readme")},
        {"Welcome", "txt", "", res + QStringLiteral("/en.lproj/Welcome.txt")},
        {"Themes", "", "", res + QStringLiteral("/Themes")},
        {"Sample", "txt", "", {}},
        {"Readme", "txt", "", {}},
        {"Nothing", "plist", "", {}},
        {"", "plist", "", {}},
        // No way out of the resource folder, not even one that would lead back in.
        {"../bundle/Info", "plist", "", {}},
        {"Info", "plist", "../bundle", {}},
        {"Sample", "txt", "Themes/../Themes", {}},
        {"Info", "plist/../../bundle/Info.plist", "", {}},
        {"/etc/hostname", "", "", {}},
        {"hostname", "", "/etc", {}},
        {"..", "", "", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + "." + row.type + " in " + row.subdirectory);
        // Name, type and subdirectory can each carry a path separator or "..", so the rows try an
        // escape through every one of them.
        EXPECT_EQ(str(bundle.pathForResource(QString::fromUtf8(row.name), QString::fromUtf8(row.type),
                                             QString::fromUtf8(row.subdirectory))),
                  str(row.expected));
    }
}

TEST(Bundle, LocalizedStringsFromFixtureTables)
{
    Bundle bundle(fixtureBundle());
    struct Row {
        const char *key;
        const char *value;
        const char *table;
        QString expected;
    };
    // An empty table name means "Localizable". "Bare" has no value in the table and stands for
    // itself. "Empty" is present with an empty value, which wins over the fallback. The last row
    // names a table by path: if that were followed, the result would be "Plain text" instead of
    // the key.
    const std::vector<Row> rows = {
        {"Plain", "", "", QStringLiteral("Plain text")},
        {"Quote \"inside\"", "", "", QStringLiteral("Say \"hi\"")},
        {"Multi\nline", "", "", QStringLiteral("first\nsecond")},
        {"Spaced", "", "", QStringLiteral("token")},
        {"UnquotedKey", "", "", QStringLiteral("unquoted.value/with-colons:1")},
        {"Bare", "", "", QStringLiteral("Bare")},
        {"Unicode", "", "", QStringLiteral("Café ✓ ✓")},
        {"Empty", "fallback", "", QString()},
        {"Tab\tKey", "", "", QStringLiteral("x")},
        {"Plain", "", "Other", QStringLiteral("From the other table")},
        {"Plain", "", "Localizable", QStringLiteral("Plain text")},
        // Missing: the given value, else the key.
        {"Missing", "Fallback", "", QStringLiteral("Fallback")},
        {"Missing", "", "", QStringLiteral("Missing")},
        {"Plain", "", "NoSuchTable", QStringLiteral("Plain")},
        {"Plain", "", "../en.lproj/Localizable", QStringLiteral("Plain")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " in table " + row.table);
        EXPECT_EQ(str(bundle.localizedString(QString::fromUtf8(row.key), QString::fromUtf8(row.value),
                                             QString::fromUtf8(row.table))),
                  str(row.expected));
    }
}

TEST(Bundle, StringTablesAreReadOnce)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("bundle"));
    QDir(dir).mkpath(QStringLiteral("en.lproj"));
    const QString file = dir + QStringLiteral("/en.lproj/Localizable.strings");
    ASSERT_TRUE(testsupport::writeFile(file, "\"k\" = \"first\";"));
    // One object serves both lookups, so the second shows what it kept from the first.
    Bundle bundle(dir);
    EXPECT_EQ(str(bundle.localizedString(QStringLiteral("k"))), "first");
    ASSERT_TRUE(testsupport::writeFile(file, "\"k\" = \"second\";"));
    // The rewritten file is not noticed: a Bundle goes on answering from the table it has already
    // read.
    EXPECT_EQ(str(bundle.localizedString(QStringLiteral("k"))), "first");
}

TEST(Bundle, ParseStrings)
{
    struct Row {
        const char *name;
        QByteArray input;
        Table expected;
    };
    // é appears raw in the key and as an escape in the value, so the UTF-16 rows test the decoding
    // of the file and of the escape separately.
    const QString pair = QStringLiteral("k = \"v\"; \"é\" = \"\\U00e9\";");
    // Backslashes are doubled for C++, so the parser sees \U followed by four hex digits. Two such
    // escapes can form one character; half a pair becomes U+FFFD and the text after it is kept. In
    // the malformed rows a pair counts as soon as its value is complete, even without the
    // semicolon, so "c" = "d" survives there, while a bare key needs its semicolon to count.
    // Parsing ends at the first fault and does not pick up again: after the stray @, the valid
    // pair "c" = "d" is lost.
    const std::vector<Row> rows = {
        {"empty", "", {}},
        {"only space and comments", " \n/* c */ // line\n\t", {}},
        {"simple", "\"a\" = \"b\";", {{"a", "b"}}},
        {"no space at all", "\"a\"=\"b\";\"c\"=\"d\";", {{"a", "b"}, {"c", "d"}}},
        {"newlines everywhere", "\n\"a\"\n=\n\"b\"\n;\n", {{"a", "b"}}},
        {"comments everywhere", "/*1*/\"a\"/*2*/=//3\n\"b\"/*4*/;//5", {{"a", "b"}}},
        {"comment markers inside a string", "\"a/*b*/\" = \"//c\";", {{"a/*b*/", "//c"}}},
        {"escapes", "\"k\" = \"q\\\" b\\\\ n\\n t\\t r\\r\";", {{"k", "q\" b\\ n\n t\t r\r"}}},
        {"nul escape", "\"k\" = \"a\\0b\";", {{"k", QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))}}},
        {"unicode escape", "\"k\" = \"\\U00e9\\U2713\";", {{"k", QStringLiteral("é✓")}}},
        {"surrogate pair escape", "\"k\" = \"\\UD83D\\UDE00\";", {{"k", QStringLiteral("😀")}}},
        {"lone surrogate escape", "\"k\" = \"\\UD83Dx\";", {{"k", QStringLiteral("\uFFFDx")}}},
        {"unknown escape keeps the character", "\"k\" = \"\\q\";", {{"k", "q"}}},
        {"unquoted key and value", "key_1.a/b-c:d = value-2;", {{"key_1.a/b-c:d", "value-2"}}},
        {"unquoted token ends at a comment", "key//c\n= v/*x*/;", {{"key", "v"}}},
        {"bare key", "\"alone\"; \"a\" = \"b\";", {{"alone", "alone"}, {"a", "b"}}},
        {"duplicate key, last wins", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
        {"raw UTF-8", "\"ключ\" = \"☑\";", {{"ключ", "☑"}}},
        {"UTF-8 with BOM", "\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}},
        {"UTF-16LE with BOM", utf16(pair, QStringConverter::Utf16LE, "\xFF\xFE"), {{"k", "v"}, {"é", "é"}}},
        {"UTF-16BE with BOM", utf16(pair, QStringConverter::Utf16BE, "\xFE\xFF"), {{"k", "v"}, {"é", "é"}}},
        // Malformed: what came before the fault survives.
        {"missing semicolon", "\"a\" = \"b\"; \"c\" = \"d\" \"e\" = \"f\";", {{"a", "b"}, {"c", "d"}}},
        {"missing semicolon at end", "\"a\" = \"b\"", {{"a", "b"}}},
        {"unterminated string", "\"a\" = \"b\"; \"c\" = \"d;", {{"a", "b"}}},
        {"unterminated key", "\"a\" = \"b\"; \"c", {{"a", "b"}}},
        {"backslash at end", "\"a\" = \"b\"; \"c\" = \"d\\", {{"a", "b"}}},
        {"unterminated comment", "\"a\" = \"b\"; /* open", {{"a", "b"}}},
        {"missing value", "\"a\" = \"b\"; \"c\" = ;", {{"a", "b"}}},
        {"missing equals", "\"a\" = \"b\"; \"c\" \"d\";", {{"a", "b"}}},
        {"bare key without semicolon", "\"a\" = \"b\"; \"c\"", {{"a", "b"}}},
        {"stray character", "\"a\" = \"b\"; @ \"c\" = \"d\";", {{"a", "b"}}},
        {"unicode escape without digits", "\"a\" = \"b\"; \"c\" = \"\\Uxyz\";", {{"a", "b"}}},
        {"xml instead of strings", "<?xml version=\"1.0\"?><plist/>", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both sides pass through entries(), so a failure prints the two tables as readable text.
        EXPECT_EQ(entries(Bundle::parseStrings(row.input)), entries(row.expected));
    }
}
