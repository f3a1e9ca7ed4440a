// Every RTF file and RTFD package of the corpus: it parses, it survives writing and reading back,
// and its plain text matches LibreOffice's reading of it where the corpus has one.

#include "TextTestHelpers.h"

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <iostream>

#include <gtest/gtest.h>

namespace {

using namespace platform;

// The folder is looked up again in each test, because test parameters are bare entry names. The
// environment must therefore stay the same between listing the corpus and running the tests.
QString corpusFolder()
{
    // An empty variable counts as unset.
    const QByteArray env = qgetenv("SKERRIT_RTF_CORPUS");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // The shared fixtures beside the checkout, else the copy in the tree.
    const QString shared = QDir(testsupport::fixturePath()).absoluteFilePath(QStringLiteral("../../../shared/fixtures/rtf"));
    // A missing shared folder falls through to the copy in the tree, so a checkout without it
    // still has a corpus. cleanPath resolves the "../" steps, which keeps the paths in failure
    // messages short.
    if (QFileInfo(shared).isDir())
        return QDir::cleanPath(shared);
    return testsupport::fixturePath(QStringLiteral("rtf"));
}

// Runs of spaces, tabs and line breaks become one space; the ends are trimmed.
QString collapsed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // A space is held back until the next visible character arrives, so one at the end is never
    // written. For example "\ta \n b " becomes "a b". QChar::isSpace also accepts U+00A0 and
    // U+2028, so these compare equal to an ordinary space.
    bool space = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            space = true;
            continue;
        }
        // The isEmpty() test drops spaces before the first visible character.
        if (space && !out.isEmpty())
            out.append(QLatin1Char(' '));
        space = false;
        out.append(c);
    }
    return out;
}

// Files whose plain text LibreOffice reads differently from the way macOS reads them. They still
// must parse and round-trip, and list-marker files are compared with the markers left out.
enum class Difference { None, ListMarkers, NotComparable };

// The name must match a row exactly, extension included. *why is written only when a row matches,
// so the caller has to initialise it.
Difference knownDifference(const QString &name, const char **why)
{
    static const struct {
        const char *name;
        Difference kind;
        const char *why;
    } table[] = {
        {"c004.rtf", Difference::ListMarkers, "LibreOffice draws a list marker for list paragraphs without "
                                              "{\\listtext} and breaks paragraphs at U+2028"},
        {"c014.rtf", Difference::ListMarkers, "LibreOffice draws a list marker for an empty list paragraph"},
        {"c043.rtf", Difference::ListMarkers, "LibreOffice draws a list marker for a list paragraph without {\\listtext}"},
        {"o004.rtf", Difference::ListMarkers, "LibreOffice redraws list markers from the list table, not {\\listtext}"},
        {"o005.rtf", Difference::ListMarkers, "LibreOffice redraws list markers from the list table, not {\\listtext}"},
        {"o017.rtf", Difference::NotComparable, "LibreOffice ignores the font's \\cpg65001 and shows the UTF-8 "
                                                "bytes as Windows-1252"},
    };
    for (const auto &row : table) {
        if (name == QLatin1String(row.name)) {
            *why = row.why;
            return row.kind;
        }
    }
    return Difference::None;
}

// Drops the words that can be list markers ("•", "o", "1.", "(2)", "b)", "iv.") from collapsed text.
QString withoutListMarkers(const QString &collapsedText)
{
    // The pattern must cover a whole word. It also catches ordinary words: "mix." is made of Roman
    // digits and a dot, so it is dropped like "iv.". That does no harm to the comparison as long
    // as both texts go through this function.
    static const QRegularExpression marker(
        QStringLiteral("^([•▪◦·o–-]|\\(?([0-9]+|[A-Za-z]|[ivxlcdmIVXLCDM]+)[.)])$"));
    // Splitting at single spaces relies on collapsed() having turned tabs and line breaks into
    // spaces first.
    QStringList words = collapsedText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf([](const QString &w) { return marker.match(w).hasMatch(); });
    return words.join(QLatin1Char(' '));
}

// Directories are listed along with files because an RTFD package is a folder. Sorting by name
// gives the tests a stable order.
QStringList corpusEntries()
{
    const QDir dir(corpusFolder());
    return dir.entryList({QStringLiteral("*.rtf"), QStringLiteral("*.rtfd")},
                         QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The parameter is an entry name without its folder, such as "c004.rtf".
class RtfCorpus : public ::testing::TestWithParam<QString> {};

TEST_P(RtfCorpus, ReadsWritesBackAndMatchesItsPlainText)
{
    const QDir dir(corpusFolder());
    const QString name = GetParam();
    const QString path = dir.absoluteFilePath(name);
    // What is on disk decides between file and package, not the extension.
    const bool package = QFileInfo(path).isDir();
    Error error;
    DocumentAttributes doc;
    const std::optional<AttributedString> text = RtfReader::readPath(path, &doc, &error);
    // A failed read has to end the test here, since everything below dereferences the text.
    ASSERT_TRUE(text.has_value()) << error.description.toStdString();

    // Written and read back: the same attributed string.
    std::optional<AttributedString> again;
    // Both branches stay in memory: a package is read back from the FileWrapper the writer
    // returned. The document attributes are passed to the writer but not requested on the way
    // back, so they are not compared.
    if (package) {
        const FileWrapper written = RtfWriter::writePackage(*text, doc);
        again = RtfReader::readPackage(written, nullptr, &error);
    } else {
        again = RtfReader::read(RtfWriter::write(*text, doc), nullptr, &error);
    }
    ASSERT_TRUE(again.has_value()) << error.description.toStdString();
    // A mismatch is recorded without ending the test, so the plain text is still compared.
    EXPECT_TRUE(*again == *text) << firstDifference(*text, *again);

    // completeBaseName() removes the last suffix only: "a.b.rtf" is paired with "a.b.txt". An
    // entry without such a text file ends here, having passed on parsing and round trip.
    const QString txtPath = dir.absoluteFilePath(QFileInfo(name).completeBaseName() + QStringLiteral(".txt"));
    if (!QFileInfo::exists(txtPath))
        return;
    const char *why = nullptr;
    const Difference difference = knownDifference(name, &why);
    // The reason is printed so that a skipped comparison shows in the test output.
    if (difference == Difference::NotComparable) {
        std::cout << name.toStdString() << ": plain text not compared: " << why << std::endl;
        return;
    }
    // LibreOffice does not know \NeXTGraphic and shows the attachment's name as text.
    QString plain;
    // In a package, the U+FFFC of an attachment run is replaced by the file name. The spaces
    // around the name keep it from joining the neighbouring words, and collapsed() removes the
    // surplus.
    for (const AttributedString::Run &run : text->runs()) {
        const QString part = text->string().mid(run.range.location, run.range.length);
        if (run.attributes.attachment() && package)
            plain += QString(part).replace(QChar(0xFFFC), QLatin1Char(' ') + run.attributes.attachment()->fileWrapper().preferredFilename() + QLatin1Char(' '));
        else
            plain += part;
    }
    // What remains of U+FFFC, such as attachments in a single RTF file, has no counterpart in the
    // expected text.
    plain.remove(QChar(0xFFFC));
    // Line breaks become spaces on both sides, so this compares words and their order but not how
    // paragraphs are divided.
    QString got = collapsed(plain);
    QString want = collapsed(QString::fromUtf8(testsupport::readFile(txtPath)));
    if (difference == Difference::ListMarkers) {
        std::cout << name.toStdString() << ": compared without list markers: " << why << std::endl;
        got = withoutListMarkers(got);
        want = withoutListMarkers(want);
    }
    EXPECT_TRUE(got == want) << firstTextDifference(got, want);
}

// Each paragraph that is a list item: where it starts, its text lists.
QList<std::pair<qsizetype, QList<TextList>>> listItems(const AttributedString &text)
{
    QList<std::pair<qsizetype, QList<TextList>>> items;
    const QString &s = text.string();
    for (qsizetype start = 0; start < s.size();) {
        const std::optional<ParagraphStyle> style = text.attributesAt(start).paragraphStyle();
        if (style && !style->textLists.isEmpty())
            items.append({start, style->textLists});
        const qsizetype end = s.indexOf(QLatin1Char('\n'), start);
        start = end < 0 ? s.size() : end + 1;
    }
    return items;
}

TEST_P(RtfCorpus, ListsSurviveARoundTrip)
{
    const QString path = QDir(corpusFolder()).absoluteFilePath(GetParam());
    const bool package = QFileInfo(path).isDir();
    const QByteArray source = testsupport::readFile(package ? path + QStringLiteral("/TXT.rtf") : path);
    // The raw bytes tell whether list items are to be expected, independently of the reader. \ilvl
    // counts only after the override table.
    const qsizetype overrides = source.indexOf("\\listoverridetable");
    const bool hasItems = overrides >= 0 && source.indexOf("\\ilvl", overrides) >= 0;
    DocumentAttributes doc;
    const std::optional<AttributedString> text = RtfReader::readPath(path, &doc);
    ASSERT_TRUE(text.has_value());
    const auto items = listItems(*text);
    // This works both ways: list items must not be lost, nor appear in a file that has none.
    ASSERT_EQ(!items.isEmpty(), hasItems);
    if (!hasItems)
        return;

    std::optional<AttributedString> again;
    QByteArray rtf;
    if (package) {
        const FileWrapper written = RtfWriter::writePackage(*text, doc);
        // The RTF bytes are kept besides the parsed result, because the checks below look at how
        // the lists are spelled.
        rtf = written.fileWrappers().value(QStringLiteral("TXT.rtf")).regularFileContents();
        again = RtfReader::readPackage(written);
    } else {
        rtf = RtfWriter::write(*text, doc);
        again = RtfReader::read(rtf);
    }
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(listItems(*again) == items);
    // The writer numbers lists from 1, whatever ids the source used.
    EXPECT_TRUE(rtf.contains("{\\*\\listtable{\\list\\listtemplateid1"));
    EXPECT_TRUE(rtf.contains("{\\*\\listoverridetable{\\listoverride\\listid1"));
    // \ilvl counts from 0, so a paragraph with three nested text lists is written as \ilvl2.
    // listItems() returns no empty list, so the size minus one cannot be negative.
    qsizetype deepest = 0;
    for (const auto &item : items)
        deepest = std::max(deepest, item.second.size() - 1);
    EXPECT_TRUE(rtf.contains("\\ls1\\ilvl"));
    EXPECT_TRUE(rtf.contains("\\ilvl" + QByteArray::number(deepest)));
    // Items that begin with their marker between tabs have it as {\listtext} again.
    static const QRegularExpression marker(QStringLiteral("^\t[^\t\n]{1,32}\t"));
    // The longest match is a tab, 32 characters and a tab, 34 in total, so 40 characters of each
    // item are enough.
    qsizetype markers = 0;
    for (const auto &item : items)
        markers += marker.match(text->string().mid(item.first, 40)).hasMatch() ? 1 : 0;
    // Equality also means that items without such a marker gain no group.
    EXPECT_EQ(rtf.count("{\\listtext"), markers);
}

TEST(RtfCorpusFolder, IsNotEmpty)
{
    // An empty folder would generate no parameterized tests and the run would pass unnoticed, so
    // this test fails instead and prints the folder.
    EXPECT_FALSE(corpusEntries().isEmpty()) << corpusFolder().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, RtfCorpus, ::testing::ValuesIn(corpusEntries()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             // GoogleTest does not accept dots or dashes in test names, so
                             // "c004.rtf" becomes "c004_rtf". Names must stay unique: "a-b.rtf"
                             // and "a_b.rtf" in one folder would clash.
                             QString n = info.param;
                             for (QChar &c : n)
                                 if (!c.isLetterOrNumber())
                                     c = QLatin1Char('_');
                             return n.toStdString();
                         });

// The pictures of a TXT.rtf as its NeXTGraphic groups name them: name, \width and \height.
QStringList graphicsOf(const QByteArray &txt)
{
    // The name runs up to the next backslash and the size is optional. "{\NeXTGraphic pic.png
    // \width320 \height240" gives "pic.png|320x240"; without a size it gives "pic.png|x".
    static const QRegularExpression group(QStringLiteral("\\{\\\\NeXTGraphic ([^\\\\]*)(\\\\width(\\d+) \\\\height(\\d+))?"));
    QStringList out;
    for (const QRegularExpressionMatch &m : group.globalMatch(QString::fromLatin1(txt)))
        out << m.captured(1).trimmed() + QLatin1Char('|') + m.captured(3) + QLatin1Char('x') + m.captured(4);
    return out;
}

// These packages run in the RtfCorpus suite as well, since corpusEntries() lists them too.
QStringList packageEntries()
{
    QStringList packages = corpusEntries();
    packages.removeIf([](const QString &name) { return !name.endsWith(QLatin1String(".rtfd")); });
    return packages;
}

class RtfdCorpus : public ::testing::TestWithParam<QString> {};

TEST_P(RtfdCorpus, PicturesKeepTheirNamesBytesAndSizes)
{
    const QString path = QDir(corpusFolder()).absoluteFilePath(GetParam());
    Error error;
    // The package is loaded as a FileWrapper first, so the original files are at hand for
    // comparison with the written ones.
    const std::optional<FileWrapper> package = FileWrapper::readFromPath(path, &error);
    ASSERT_TRUE(package) << error.description.toStdString();
    DocumentAttributes doc;
    const std::optional<AttributedString> text = RtfReader::readPackage(*package, &doc, &error);
    ASSERT_TRUE(text) << error.description.toStdString();
    const FileWrapper written = RtfWriter::writePackage(*text, doc);

    const QMap<QString, FileWrapper> before = package->fileWrappers();
    const QMap<QString, FileWrapper> after = written.fileWrappers();
    const QStringList graphics = graphicsOf(before.value(QStringLiteral("TXT.rtf")).regularFileContents());
    // Without a picture the loop below would check nothing, so a package lacking one fails here.
    ASSERT_FALSE(graphics.isEmpty());
    // Comparing the lists covers the number of pictures, their order, names and sizes.
    EXPECT_EQ(graphicsOf(after.value(QStringLiteral("TXT.rtf")).regularFileContents()), graphics);
    for (const QString &graphic : graphics) {
        const QString name = graphic.section(QLatin1Char('|'), 0, 0);
        // The name is checked first because value() returns a default wrapper for a missing key,
        // which could hide a lost picture behind a plain content mismatch.
        ASSERT_TRUE(after.contains(name)) << name.toStdString();
        EXPECT_TRUE(after.value(name).regularFileContents() == before.value(name).regularFileContents()) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, RtfdCorpus, ::testing::ValuesIn(packageEntries()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             QString n = info.param;
                             for (QChar &c : n)
                                 if (!c.isLetterOrNumber())
                                     c = QLatin1Char('_');
                             return n.toStdString();
                         });

} // namespace
