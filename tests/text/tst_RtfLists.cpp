// Lists in RTF: the list table and the paragraphs' \ls and \ilvl read into the paragraph styles'
// text lists, and are written back as macOS writes them, with each item's marker as {\listtext}.

#include "TextTestHelpers.h"

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/text/TextStorage.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using namespace platform;

// The lists run from the outermost to the innermost, and are empty for a paragraph outside lists.
struct Paragraph {
    QString text;
    QList<TextList> lists;
};

// Each paragraph's text (without its line end) and text lists.
QList<Paragraph> paragraphs(const AttributedString &text)
{
    QList<Paragraph> out;
    const QString &s = text.string();
    qsizetype start = 0;
    // A line end closing the text adds no empty paragraph: "item\n" yields one entry. An empty
    // paragraph in the middle is kept, with its style taken from its own line end.
    while (start < s.size()) {
        qsizetype end = s.indexOf(QLatin1Char('\n'), start);
        // The last paragraph may lack a line end. Then start becomes size + 1 and the loop stops.
        if (end < 0)
            end = s.size();
        const std::optional<ParagraphStyle> style = text.attributesAt(start).paragraphStyle();
        out.append(Paragraph{s.mid(start, end - start), style ? style->textLists : QList<TextList>{}});
        start = end + 1;
    }
    return out;
}

// The {\listtext ...} groups of RTF, each with its nested groups.
QList<QByteArray> listTextGroups(const QByteArray &rtf)
{
    QList<QByteArray> groups;
    // The search resumes one byte after the last hit, and a group that is never closed is left out
    // of the result.
    for (qsizetype at = rtf.indexOf("{\\listtext"); at >= 0; at = rtf.indexOf("{\\listtext", at + 1)) {
        int depth = 0;
        for (qsizetype i = at; i < rtf.size(); ++i) {
            // The byte after a backslash is skipped, so an escaped brace, \{ or \}, does not
            // change the depth. Without this, a marker holding a brace would end its group too
            // early or too late.
            if (rtf[i] == '\\') {
                ++i;
            } else if (rtf[i] == '{') {
                ++depth;
            } else if (rtf[i] == '}' && --depth == 0) {
                // The depth is back at 0 at the brace matching the opening one, so the copy
                // includes both outer braces.
                groups.append(rtf.mid(at, i + 1 - at));
                break;
            }
        }
    }
    return groups;
}

// The text a group reads as on its own.
QString groupText(const QByteArray &group)
{
    // The group gets a minimal document around it. Its code page 1252 is what lets \'95 read as a
    // bullet. A failed read returns a text that no marker equals, so the caller's comparison fails
    // visibly.
    const std::optional<AttributedString> text = RtfReader::read("{\\rtf1\\ansi\\ansicpg1252 " + group + "}");
    return text ? text->string() : QStringLiteral("<error>");
}

// The identity tells apart lists that have the same format and start. The levels of one list share
// it.
TextList list(const QString &format, int identity, int start = 1, bool prepend = false)
{
    TextList l;
    l.markerFormat = format;
    l.identity = identity;
    l.startingItemNumber = start;
    l.prependEnclosingMarker = prepend;
    return l;
}

TEST(RtfLists, FixturesKeepTheirListsThroughARoundTrip)
{
    // The figures are fixed expectations for each fixture: c041.rtf, for instance, must show three
    // lists, items down to \ilvl1 and 22 marker groups.
    const struct {
        const char *file;
        int lists;         // distinct lists in use
        int deepestLevel;  // the deepest \ilvl
        int listTexts;     // {\listtext} groups written back (other writers' "marker, tab" is text)
    } cases[] = {
        {"c004.rtf", 3, 0, 22},  {"c005.rtf", 2, 0, 2},   {"c014.rtf", 306, 0, 1299},
        {"c020.rtf", 1, 0, 3},   {"c026.rtf", 1, 0, 8},   {"c037.rtf", 2, 0, 2},
        {"c038.rtf", 4, 0, 11},  {"c041.rtf", 3, 1, 22},  {"c043.rtf", 1, 0, 0},
        {"o004.rtf", 2, 5, 0},   {"o005.rtf", 35, 3, 88},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        DocumentAttributes doc;
        const std::optional<AttributedString> text =
            RtfReader::readPath(testsupport::fixturePath(QStringLiteral("rtf/") + QLatin1String(c.file)), &doc);
        ASSERT_TRUE(text.has_value());

        // The levels of a list have the same identity, so the set counts lists rather than levels.
        QSet<int> identities;
        // A paragraph outside lists gives 0 - 1 = -1, so a document whose lists were all lost ends
        // at -1 and matches no row.
        qsizetype deepest = -1;
        QList<QString> markers;   // of the items that begin with "\t marker \t"
        for (const Paragraph &p : paragraphs(*text)) {
            for (const TextList &l : p.lists)
                identities.insert(l.identity);
            deepest = std::max(deepest, p.lists.size() - 1);
            static const QRegularExpression marker(QStringLiteral("^\t[^\t]{1,32}\t"));
            const QRegularExpressionMatch m = marker.match(p.text);
            // A paragraph outside lists may begin with "tab, marker, tab" too. It is not counted,
            // since the writer makes no group for it.
            if (!p.lists.isEmpty() && m.hasMatch())
                markers.append(m.captured());
        }
        EXPECT_EQ(identities.size(), c.lists);
        EXPECT_EQ(deepest, c.deepestLevel);

        const QByteArray rtf = RtfWriter::write(*text, doc);
        EXPECT_TRUE(rtf.contains("{\\*\\listtable{\\list\\listtemplateid1\\listhybrid{\\listlevel\\levelnfc"));
        EXPECT_TRUE(rtf.contains("{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"));
        // The highest list number must be in use. With three lists that is \ls3, which shows that
        // the numbering follows the count of lists and not the ids in the source.
        EXPECT_TRUE(rtf.contains("\\ls" + QByteArray::number(c.lists) + "\\ilvl"));
        EXPECT_TRUE(rtf.contains("\\ilvl" + QByteArray::number(c.deepestLevel)));
        // Each marker is in its group, with the file's own characters.
        const QList<QByteArray> groups = listTextGroups(rtf);
        // The counts must agree before the loop pairs groups and markers by index. Both are in
        // document order.
        ASSERT_EQ(groups.size(), c.listTexts);
        if (c.listTexts > 0) {
            ASSERT_EQ(markers.size(), groups.size());
            // Each group is read back as text because the writer may escape a marker's characters,
            // which makes a comparison of raw bytes unsuitable.
            for (qsizetype i = 0; i < groups.size(); ++i)
                ASSERT_EQ(groupText(groups[i]), markers[i]) << groups[i].toStdString();
        }

        const std::optional<AttributedString> again = RtfReader::read(rtf);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *text) << firstDifference(*text, *again);
    }
}

TEST(RtfLists, ReadsNestingStartsAndListsThatLookAlike)
{
    // List 1 has three levels. List 2 has one, alike in format and start to the first level of
    // list 1, so only the ids tell them apart. The paragraphs use list 2 first, continue a style
    // without \pard, put \ilvl before \ls once, and finally ask for \ilvl7, which the list does
    // not have.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2822\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;}\n"
        "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid"
        "{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat5\\levelspace360\\levelindent0"
        "{\\*\\levelmarker \\{decimal\\}.}{\\leveltext\\leveltemplateid1\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720\\lin720 }"
        "{\\listlevel\\levelnfc4\\levelnfcn4\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelprepend\\levelspace360\\levelindent0"
        "{\\*\\levelmarker \\{lower-alpha\\})}{\\leveltext\\leveltemplateid2\\'04\\'00.\\'01);}{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440\\lin1440 }"
        "{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace360\\levelindent0"
        "{\\*\\levelmarker \\{hyphen\\}}{\\leveltext\\leveltemplateid3\\'01\\uc0\\u8259 ;}{\\levelnumbers;}\\fi-360\\li2160\\lin2160 }"
        "{\\listname ;}\\listid1}\n"
        "{\\list\\listtemplateid2\\listhybrid{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat5"
        "\\levelspace360\\levelindent0{\\*\\levelmarker \\{decimal\\}.}{\\leveltext\\leveltemplateid101\\'02\\'00.;}{\\levelnumbers\\'01;}"
        "\\fi-360\\li720\\lin720 }{\\listname ;}\\listid2}}\n"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid2\\listoverridecount0\\ls2}}\n"
        "\\pard\\f0\\fs24 Before\\\n"
        "\\pard\\li720\\fi-720\\ls2\\ilvl0 {\\listtext\t5.\t}other list, met first\\\n"
        "\\pard\\li720\\fi-720\\ls1\\ilvl0 {\\listtext\t5.\t}five\\\n"
        "{\\listtext\t6.\t}six, the same paragraph style\\\n"
        "\\pard\\li1440\\fi-1440\\ls1\\ilvl1 {\\listtext\t6.a)\t}nested\\\n"
        "\\pard\\li2160\\fi-2160\\ilvl2\\ls1 {\\listtext\t\\uc0\\u8259 \t}deepest\\\n"
        "\\pard\\ls1\\ilvl7 beyond the list's levels: its deepest\\\n"
        "\\pard After}";
    const std::optional<AttributedString> text = RtfReader::read(rtf);
    ASSERT_TRUE(text.has_value());

    // Identities follow the order in which lists are met in the text, not their order in the
    // table. The first item uses \ls2, so list 2 gets identity 1 and list 1 gets identity 2.
    const TextList decimal = list(QStringLiteral("{decimal}."), 2, 5);
    // The last argument comes from \levelprepend: this level's marker includes the enclosing one,
    // as in "6.a)".
    const TextList alpha = list(QStringLiteral("{lower-alpha})"), 2, 1, true);
    const TextList hyphen = list(QStringLiteral("{hyphen}"), 2);
    const TextList otherDecimal = list(QStringLiteral("{decimal}."), 1, 5);
    // A nested paragraph carries a text list for every level down to its own. \ilvl7 is held to
    // the last level the list defines, so that paragraph has the same three as the one before.
    const QList<Paragraph> expected = {
        {QStringLiteral("Before"), {}},
        {QStringLiteral("\t5.\tother list, met first"), {otherDecimal}},
        {QStringLiteral("\t5.\tfive"), {decimal}},
        {QStringLiteral("\t6.\tsix, the same paragraph style"), {decimal}},
        {QStringLiteral("\t6.a)\tnested"), {decimal, alpha}},
        {QStringLiteral("\t\u2043\tdeepest"), {decimal, alpha, hyphen}},
        {QStringLiteral("beyond the list's levels: its deepest"), {decimal, alpha, hyphen}},
        {QStringLiteral("After"), {}},
    };
    const QList<Paragraph> got = paragraphs(*text);
    // The sizes must agree before both lists are indexed together.
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].text.toStdString());
        EXPECT_EQ(got[i].text, expected[i].text);
        EXPECT_TRUE(got[i].lists == expected[i].lists);
    }
    // Lists that look alike are two lists, in the text and after writing.
    const QByteArray written = RtfWriter::write(*text);
    // The second closing brace ends the override table, so list 2 is the last entry. Deeper levels
    // and repeated items must not add lists of their own.
    EXPECT_TRUE(written.contains("\\listid2\\listoverridecount0\\ls2}}"));
    EXPECT_FALSE(written.contains("\\ls3"));
    const std::optional<AttributedString> again = RtfReader::read(written);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *text) << firstDifference(*text, *again);
}

TEST(RtfLists, ListsOfOtherWritersTakeTheirMarkerFromTheLevelText)
{
    // \levelnfc and \leveltext of one level at \ilvl level, without \levelmarker.
    const struct {
        const char *name;
        // This is the \levelnfc value of the level under test. The levels enclosing it use 0.
        int numberFormat;
        // The first \' byte is the length, and a later \'00 or \'01 stands for the number of that
        // level. "\'02\'00." has length 2: the number of level 0, then a dot, giving "{decimal}.".
        // A null array leaves out the \leveltext group altogether, unlike "\'00", which is an
        // empty text.
        QByteArray levelText;
        int level;
        QString format;
        // In "\'04\'00.\'01." at level 1, the number of level 0 comes first. It is not kept in the
        // format, which stays "{decimal}.", but sets this flag.
        bool prepend;
    } cases[] = {
        {"decimal and a dot", 0, "\\'02\\'00.", 0, QStringLiteral("{decimal}."), false},
        {"letters in brackets", 4, "\\'03(\\'00)", 0, QStringLiteral("({lower-alpha})"), false},
        {"upper roman", 1, "\\'02\\'00.", 0, QStringLiteral("{upper-roman}."), false},
        {"upper letters", 3, "\\'02\\'00)", 0, QStringLiteral("{upper-alpha})"), false},
        {"lower roman", 2, "\\'02\\'00.", 0, QStringLiteral("{lower-roman}."), false},
        {"enclosing numbers", 0, "\\'04\\'00.\\'01.", 1, QStringLiteral("{decimal}."), true},
        {"Symbol font bullet", 23, "\\'01\\u-3913 ?", 0, QStringLiteral("{disc}"), false},
        {"bullet character", 23, "\\'01\\u8226 ?", 0, QStringLiteral("{disc}"), false},
        {"letter o as a bullet", 23, "\\'01o", 0, QStringLiteral("o"), false},
        {"named character", 23, "\\'01\\endash", 0, QStringLiteral("\u2013"), false},
        {"no marker", 255, "\\'00", 0, QString(), false},
        {"length beyond the text", 0, "\\'09\\'00.", 0, QStringLiteral("{decimal}."), false},
        {"no level text", 0, QByteArray(), 0, QStringLiteral("{decimal}."), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray levels;
        // A case at level 1 needs level 0 in front of it, so the loop builds c.level + 1 levels.
        // The enclosing one is plain decimal without a level text.
        for (int k = 0; k <= c.level; ++k) {
            levels += "{\\listlevel\\levelnfc" + QByteArray::number(k == c.level ? c.numberFormat : 0)
                      + "\\levelstartat1"
                      + (k == c.level && !c.levelText.isNull() ? "{\\leveltext" + c.levelText + ";}" : QByteArray())
                      + "{\\levelnumbers;}\\fi-360\\li720}";
        }
        // The numbers 7, 99 and 3 are deliberately not 1: the item reaches its list through the
        // override that links \ls3 to \listid99, not by position.
        const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}{\\*\\listtable{\\list\\listtemplateid7"
                               + levels + "{\\listname ;}\\listid99}}{\\*\\listoverridetable{\\listoverride\\listid99"
                               "\\listoverridecount0\\ls3}}\\pard\\ls3\\ilvl" + QByteArray::number(c.level)
                               + " {\\listtext x\\tab}item\\par}";
        const std::optional<AttributedString> text = RtfReader::read(rtf);
        ASSERT_TRUE(text.has_value());
        const std::optional<ParagraphStyle> style = text->attributesAt(0).paragraphStyle();
        ASSERT_TRUE(style.has_value());
        // There is one text list per level, and last() is the level under test.
        ASSERT_EQ(style->textLists.size(), c.level + 1);
        EXPECT_EQ(style->textLists.last().markerFormat, c.format);
        EXPECT_EQ(style->textLists.last().prependEnclosingMarker, c.prepend);
        // The \listtext content is kept as part of the paragraph's text. This marker has no tab in
        // front, so it does not have the "tab, marker, tab" form that the writer puts into a
        // group.
        EXPECT_EQ(text->string(), QStringLiteral("x\titem\n"));
        // Written with the marker format's name, and read back the same.
        const std::optional<AttributedString> again = RtfReader::read(RtfWriter::write(*text));
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *text) << firstDifference(*text, *again);
    }
}

TEST(RtfLists, WritesTheListTablesAndMarkersAsMacOSDoes)
{
    TextAttributes base;
    TextFont font;
    font.postScriptName = QStringLiteral("Helvetica");
    font.familyClass = TextFont::FamilyClass::Swiss;
    base.setFont(font);
    // Builds the attributes of a list item from the base font. The tab stops depend on the indent:
    // 36 gives stops at 11 and 36, so the text after the marker's second tab lines up with the
    // head indent.
    auto item = [&](const QList<TextList> &lists, double indent) {
        TextAttributes a = base;
        ParagraphStyle p;
        p.headIndent = indent;
        p.firstLineHeadIndent = 0;
        p.tabStops = {TextTab{indent - 25}, TextTab{indent}};
        p.textLists = lists;
        a.setParagraphStyle(p);
        return a;
    };
    const TextList disc = list(QStringLiteral("{disc}"), 1);
    // This and the next list share identity 2, so together they are the two levels of one list,
    // which starts at 3.
    const TextList decimal = list(QStringLiteral("{decimal}."), 2, 3);
    const TextList prepended = list(QStringLiteral("{lower-roman}"), 2, 1, true);
    AttributedString text;
    text.append(QStringLiteral("Text\n"), base);
    // Both items share one run of attributes, so the paragraph settings are written once and the
    // second item follows directly with its own marker group.
    text.append(QStringLiteral("\t\u2022\tone\n\t\u2022\ttwo\n"), item({disc}, 36));
    text.append(QStringLiteral("\t3.\tthree\n"), item({decimal}, 36));
    text.append(QStringLiteral("\t3.i\tthree point one\n"), item({decimal, prepended}, 72));
    // These two paragraphs are list items, but one has no leading tab and the other nothing
    // between its tabs. Neither start counts as a marker, so both are written as ordinary text.
    text.append(QStringLiteral("o\tno leading tab\n\t\tno marker\n"), item({decimal, prepended}, 72));
    // The opposite case: the text looks like an item, but without text lists it must get neither
    // \ls nor a marker group.
    text.append(QStringLiteral("\t\u2022\tnot in a list"), base);

    const QByteArray rtf = RtfWriter::write(text);
    // In the last level, "\'03\'00.\'01" has length 3: the enclosing number, the dot from the
    // enclosing format, and the level's own number. \levelnumbers gives the places of the two
    // numbers, 1 and 3. \leveltemplateid is 1 in the first list and 101 and 102 in the second, and
    // \li grows by 720 per level.
    const QByteArray tables =
        "{\\colortbl;\\red255\\green255\\blue255;}\n{\\*\\expandedcolortbl;;}\n"
        "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0"
        "\\levelfollow0\\levelstartat1\\levelspace360\\levelindent0{\\*\\levelmarker \\{disc\\}}{\\leveltext"
        "\\leveltemplateid1\\'01\\uc0\\u8226 ;}{\\levelnumbers;}\\fi-360\\li720\\lin720 }{\\listname ;}\\listid1}\n"
        "{\\list\\listtemplateid2\\listhybrid{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow0"
        "\\levelstartat3\\levelspace360\\levelindent0{\\*\\levelmarker \\{decimal\\}.}{\\leveltext\\leveltemplateid101"
        "\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720\\lin720 }{\\listlevel\\levelnfc2\\levelnfcn2\\leveljc0"
        "\\leveljcn0\\levelfollow0\\levelstartat1\\levelprepend\\levelspace360\\levelindent0{\\*\\levelmarker "
        "\\{lower-roman\\}}{\\leveltext\\leveltemplateid102\\'03\\'00.\\'01;}{\\levelnumbers\\'01\\'03;}\\fi-360"
        "\\li1440\\lin1440 }{\\listname ;}\\listid2}}\n"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid2"
        "\\listoverridecount0\\ls2}}\n";
    EXPECT_TRUE(rtf.contains(tables)) << rtf.toStdString();
    // \ls and \ilvl stand on their own line after the other paragraph settings.
    EXPECT_TRUE(rtf.contains("\\partightenfactor0\n\\ls1\\ilvl0\n")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("\\partightenfactor0\n\\ls2\\ilvl1\n")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("{\\listtext\t\\'95\t}one\\\n{\\listtext\t\\'95\t}two\\\n")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("{\\listtext\t3.\t}three\\\n")) << rtf.toStdString();
    // The three paragraphs share a style and follow one another without new settings. The first
    // has a marker group, the other two keep their tabs as text.
    EXPECT_TRUE(rtf.contains("{\\listtext\t3.i\t}three point one\\\no\tno leading tab\\\n\t\tno marker\\\n"))
        << rtf.toStdString();
    // The empty line is where \ls and \ilvl would stand for a list item.
    EXPECT_TRUE(rtf.contains("\\partightenfactor0\n\n\t\\'95\tnot in a list}")) << rtf.toStdString();
    // The four are "one", "two", "three" and "three point one".
    EXPECT_EQ(listTextGroups(rtf).size(), 4);

    const std::optional<AttributedString> again = RtfReader::read(rtf);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == text) << firstDifference(text, *again);
}

TEST(RtfLists, MarkersWithTheirOwnFormattingStayInTheirGroup)
{
    // The marker in another font, the item's text in a colour the marker lacks.
    TextAttributes item;
    TextFont helvetica;
    helvetica.postScriptName = QStringLiteral("Helvetica");
    item.setFont(helvetica);
    ParagraphStyle p;
    p.textLists = {list(QStringLiteral("{check}"), 1)};
    item.setParagraphStyle(p);
    // The copy keeps the paragraph style, so the runs of one paragraph differ in font or colour
    // but agree on their list.
    TextAttributes check = item;
    TextFont lucida;
    lucida.postScriptName = QStringLiteral("LucidaGrande");
    lucida.familyClass = TextFont::FamilyClass::Nil;
    check.setFont(lucida);
    TextAttributes red = item;
    red.setForegroundColor(TextColor::fromRgb8(255, 0, 0));
    AttributedString text;
    // The marker is spread over three runs, so the writer has to recognise it across changes of
    // font. The second item has its marker in the item's own font and no text after it.
    text.appendRun(QStringLiteral("\t"), item);
    text.appendRun(QStringLiteral("\u2713"), check);
    text.appendRun(QStringLiteral("\t"), item);
    text.appendRun(QStringLiteral("red"), red);
    text.appendRun(QStringLiteral(" plain\n\t\u2713\t"), item);

    const QByteArray rtf = RtfWriter::write(text);
    // The change to \f1 and the return to \f0 both lie inside the group. A closing brace restores
    // the formatting from before the group, so returning to \f0 first keeps the writer's idea of
    // the current font in step with the reader's. \cf2 comes after the brace, which leaves the
    // marker uncoloured.
    EXPECT_TRUE(rtf.contains("{\\listtext\t\n\\f1 \\uc0\\u10003 \n\\f0 \t}\n\\cf2 red\n\\cf0  plain")) << rtf.toStdString();
    const std::optional<AttributedString> again = RtfReader::read(rtf);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == text) << firstDifference(text, *again);
}

TEST(RtfLists, HostileListTablesReadCleanly)
{
    // A minimal valid pair of tables: one list with one bullet level, reached through \ls1.
    const QByteArray table = "{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ;}}\\listid1}}"
                             "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
    // An \ls that leads to no list has no effect: alone it gives 0 levels, and in "\ls1\ls7" the
    // paragraph stays in the list of \ls1. \ilvl is held to the levels that exist, so both
    // 2147483647 and -5 give the single level. A paragraph that comes before the tables stays
    // outside lists, even though its \ls is defined later.
    const struct {
        const char *name;
        QByteArray rtf;
        int levels;   // of the first paragraph
    } cases[] = {
        {"no list table", "{\\rtf1 \\ls1\\ilvl0 a\\par}", 0},
        {"an \\ls the override table lacks", "{\\rtf1 " + table + "\\ls7 a\\par}", 0},
        {"an unknown \\ls leaves the list", "{\\rtf1 " + table + "\\ls1\\ls7 a\\par}", 1},
        {"an override of an unknown list", "{\\rtf1 {\\*\\listoverridetable{\\listoverride\\listid5\\ls1}}\\ls1 a\\par}", 0},
        {"a list without levels", "{\\rtf1 {\\*\\listtable{\\list\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1 a}", 0},
        {"levels outside a list", "{\\rtf1 {\\*\\listtable{\\listlevel\\levelnfc0{\\leveltext\\'01\\'00;}}\\listid1}"
                                  "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1 a}", 0},
        {"level words in the text", "{\\rtf1 \\levelnfc0\\levelstartat5{\\*\\levelmarker x}{\\leveltext\\'01y;}\\listid1 a}", 0},
        {"a huge \\ilvl", "{\\rtf1 " + table + "\\ls1\\ilvl2147483647 a}", 1},
        {"a negative \\ilvl", "{\\rtf1 " + table + "\\ls1\\ilvl-5 a}", 1},
        {"\\ls before its table", "{\\rtf1 \\ls1 a\\par " + table + "\\ls1 b}", 0},
        {"an empty level text", "{\\rtf1 {\\*\\listtable{\\list{\\listlevel{\\leveltext}}\\listid1}}"
                                "{\\*\\listoverridetable{\\listoverride\\ls1\\listid1}}\\ls1 a}", 1},
        {"an unterminated marker", "{\\rtf1 {\\*\\listtable{\\list{\\listlevel{\\*\\levelmarker \\{disc}}\\listid1}}"
                                   "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1 a}", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AttributedString> text = RtfReader::read(c.rtf);
        ASSERT_TRUE(text.has_value());
        const std::optional<ParagraphStyle> style = text->attributesAt(0).paragraphStyle();
        // Having no paragraph style counts the same as having no lists.
        EXPECT_EQ(style ? style->textLists.size() : 0, c.levels);
        // Whatever was read from such input must also be something the writer can express and the
        // reader can take back unchanged.
        const std::optional<AttributedString> again = RtfReader::read(RtfWriter::write(*text));
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *text) << firstDifference(*text, *again);
    }

    // Lists, levels and overrides beyond the bounds are left out; the text stays.
    QByteArray many = "{\\rtf1 {\\*\\listtable";
    // The input has 40 lists of 100 levels, with marker texts of 300 characters, so it exceeds the
    // limit on each of the three.
    for (int i = 1; i <= 40; ++i) {
        many += "{\\list";
        for (int k = 0; k < 100; ++k)
            many += "{\\listlevel\\levelnfc0{\\*\\levelmarker " + QByteArray(300, 'x') + "}}";
        many += "\\listid" + QByteArray::number(i) + "}";
    }
    many += "}{\\*\\listoverridetable";
    for (int i = 1; i <= 40; ++i)
        many += "{\\listoverride\\listid" + QByteArray::number(i) + "\\ls" + QByteArray::number(i) + "}";
    // \pard takes the second paragraph out of the first one's list, so what it has comes from
    // \ls40 alone.
    many += "}\\ls1\\ilvl99 a\\par\\pard\\ls40 b}";
    RtfReadLimits limits;
    // With 32 entries allowed, list 1 is kept and list 40 is not. The other limits keep their
    // defaults.
    limits.maxTableEntries = 32;
    const std::optional<AttributedString> text = RtfReader::read(many, nullptr, nullptr, limits);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->string(), QStringLiteral("a\nb"));
    const std::optional<ParagraphStyle> first = text->attributesAt(0).paragraphStyle();
    ASSERT_TRUE(first.has_value());
    // \ilvl99 asks for 100 levels, of which 64 are kept. The marker text is cut from 300 to 256
    // characters.
    ASSERT_EQ(first->textLists.size(), 64);
    EXPECT_EQ(first->textLists.first().markerFormat.size(), 256);
    // Offset 2 is the "b", after "a" and its line end. Its \ls40 finds no entry, so it gets no
    // paragraph style.
    EXPECT_FALSE(text->attributesAt(2).paragraphStyle().has_value());
}

TEST(RtfLists, ListsLiveThroughTheTextStorage)
{
    const std::optional<AttributedString> text = RtfReader::readPath(testsupport::fixturePath(QStringLiteral("rtf/c041.rtf")));
    ASSERT_TRUE(text.has_value());
    TextStorage storage;
    storage.setAttributedString(*text);
    // The storage must return the text unchanged before any editing, or the checks below could not
    // tell a loss on loading from one caused by the edits.
    EXPECT_TRUE(storage.attributedString() == *text) << firstDifference(*text, storage.attributedString());

    // Enter inside a nested item and at the end of one: both new paragraphs are items of its lists.
    const QString &s = text->string();
    const qsizetype nested = s.indexOf(QStringLiteral("\t\u25E6\tAutomatic Thumbnail"));
    ASSERT_GE(nested, 0);
    const QList<TextList> lists = text->attributesAt(nested).paragraphStyle()->textLists;
    // Two lists confirm that the search found a nested item. With one, the checks below would not
    // show whether the outer level survives.
    ASSERT_EQ(lists.size(), 2);
    // This is the offset of the item's line end. The cursor uses offsets in the string as
    // positions in the document.
    const qsizetype end = s.indexOf(QLatin1Char('\n'), nested);
    QTextCursor cursor(storage.document());
    // The later position is edited first. Inserting at the earlier one would move the item's end
    // by one character.
    cursor.setPosition(int(end));
    cursor.insertBlock();
    // The tab, the marker and the second tab are 3 characters, "Automatic" is 9 and the space is
    // 1, which makes 13.
    cursor.setPosition(int(nested + 13));   // after "\t◦\tAutomatic "
    cursor.insertBlock();

    const AttributedString edited = storage.attributedString();
    for (const qsizetype at : {nested + 13, nested + 14}) {   // the new line end, the new paragraph
        const std::optional<ParagraphStyle> split = edited.attributesAt(at).paragraphStyle();
        ASSERT_TRUE(split.has_value());
        EXPECT_TRUE(split->textLists == lists);
    }
    EXPECT_TRUE(edited.string().mid(nested + 14).startsWith(QStringLiteral("Thumbnail")));
    // The insertion at the end leaves line ends at end and end + 1, the second belonging to the
    // empty paragraph. The split further up then moves it to end + 2.
    const qsizetype empty = end + 2;   // the paragraph made at the item's end, shifted by the split
    EXPECT_EQ(edited.string().at(empty), QLatin1Char('\n'));
    // An empty paragraph has no character but its line end, so its lists must be found there.
    ASSERT_TRUE(edited.attributesAt(empty).paragraphStyle().has_value());
    EXPECT_TRUE(edited.attributesAt(empty).paragraphStyle()->textLists == lists);

    // What the storage holds is written with its lists.
    const QByteArray rtf = RtfWriter::write(edited);
    // The new paragraphs are list items without a marker in their text, so the round trip also
    // shows that membership in a list does not depend on a {\listtext} group.
    const std::optional<AttributedString> again = RtfReader::read(rtf);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == edited) << firstDifference(edited, *again);
}

} // namespace
