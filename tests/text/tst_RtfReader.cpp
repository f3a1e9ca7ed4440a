/*
 * Feeds RTF source strings and RTFD packages to RtfReader and compares the resulting text,
 * attributes, document settings, attachments and error codes with fixed values. Most inputs come
 * from doc(), which puts a body behind a header, a font table and a colour table, while graphic()
 * and package() add the attachment references and the files they name. Tests of plain characters
 * go through readText(), which reduces a read to one string, and the others look up attributes by
 * character index. The tests share no state, and those that need real files make a temporary
 * directory of their own.
 */
#include "TextTestHelpers.h"

#include "platform/text/RtfReader.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace platform;

// The body lands in the outermost group after \f0\fs24, so it starts in font 0 at 12 points, and
// fonts passed in must define \f0. The space after \fs24 ends that control word; without it a body
// starting with a digit would change the size. The header follows \rtf1 directly and so has to
// start with a backslash.
QByteArray doc(const QByteArray &body,
               const QByteArray &fonts = "\\f0\\fswiss\\fcharset0 Helvetica;",
               const QByteArray &header = "\\ansi\\ansicpg1252\\cocoartf2822")
{
    return "{\\rtf1" + header + "\n{\\fonttbl" + fonts + "}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
           "\\pard\\f0\\fs24 " + body + "}";
}

// A failed read turns into the text "<error>", which no case expects, so it shows up as an
// ordinary mismatch instead of an access to an empty optional.
QString readText(const QByteArray &rtf, Error *error = nullptr)
{
    const std::optional<AttributedString> text = RtfReader::read(rtf, nullptr, error);
    return text ? text->string() : QStringLiteral("<error>");
}

// Rows are filled by position: the label for failure messages, the complete RTF source, then the
// text it must give.
struct TextCase {
    const char *name;
    QByteArray rtf;
    QString expected;
};

TEST(RtfReader, DecodesTheCharactersOfTheDialects)
{
    const TextCase cases[] = {
        {"unicode with uc0", doc("a\\uc0\\u8364 b"), QStringLiteral("a€b")},
        {"uc1 skips the fallback byte", doc("\\u8364\\'80x"), QStringLiteral("€x")},
        {"uc2 skips two fallback characters", doc("\\uc2\\u8364\\'80\\'80x"), QStringLiteral("€x")},
        {"uc carries into groups", doc("\\uc0{\\u233 x}\\u233 y"), QStringLiteral("éxéy")},
        {"uc returns at group end", doc("{\\uc0\\u233 }\\u233 ?z"), QStringLiteral("ééz")},
        {"surrogate pair", doc("\\uc0\\u55357 \\u56832 "), QStringLiteral("\U0001F600")},
        {"surrogate pair as negative numbers", doc("\\uc0\\u-10179 \\u-8704 "), QStringLiteral("\U0001F600")},
        {"lone surrogate", doc("\\uc0\\u55357 x"), QStringLiteral("\uFFFDx")},
        {"escaped symbols", doc("\\\\ \\{ \\}"), QStringLiteral("\\ { }")},
        {"line break as backslash newline", doc("one\\\ntwo"), QStringLiteral("one\ntwo")},
        {"par, line, tab", doc("a\\par b\\line c\\tab d"), QStringLiteral("a\nb\u2028c\td")},
        {"raw line ends are not text", doc("a\r\nb\nc"), QStringLiteral("abc")},
        {"named characters", doc("\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~"),
         QStringLiteral("—–•‘’“”\u00A0")},
        {"cp1252 bytes", doc("caf\\'e9 \\'93q\\'94"), QStringLiteral("café “q”")},
        {"document code page 1251", doc("\\'c0\\'e1", "\\f0\\fnil\\fcharset0 Times;", "\\ansi\\ansicpg1251"),
         QStringLiteral("Аб")},
        {"document code page 1250", doc("\\'8a\\'e8", "\\f0\\fnil\\fcharset0 Times;", "\\ansi\\ansicpg1250"),
         QStringLiteral("Šč")},
        {"mac document", doc("\\'8e\\'a5", "\\f0\\fnil Times;", "\\mac\\ansicpg10000"), QStringLiteral("é•")},
        {"raw 8-bit bytes", doc("caf\xe9"), QStringLiteral("café")},
        {"Shift-JIS font in a cp1252 document", doc("\\'82\\'a0\\'95\\\\", "\\f0\\fnil\\fcharset128 HiraginoSans-W3;"),
         QStringLiteral("あ表")},
        {"Big5 font", doc("\\'a4\\'a4\\'a4\\'e5", "\\f0\\fnil\\fcharset136 LiHeiPro;"), QStringLiteral("中文")},
        {"GBK font", doc("\\'d6\\'d0\\'ce\\'c4", "\\f0\\fnil\\fcharset134 STSong;"), QStringLiteral("中文")},
        {"Korean font", doc("\\'c7\\'d1", "\\f0\\fnil\\fcharset129 AppleGothic;"), QStringLiteral("한")},
        {"backslash in a Johab font", doc("a\\\\b", "\\f0\\fnil\\fcharset130 Gulim;"), QStringLiteral("a\\b")},
        {"Japanese document code page", doc("\\'82\\'a0", "\\f0\\fnil\\fcharset0 Osaka;", "\\ansi\\ansicpg932"),
         QStringLiteral("あ")},
        {"lone Western byte in a CJK document", doc("\\'a9 2020", "\\f0\\fnil\\fcharset0 Osaka;", "\\ansi\\ansicpg950"),
         QStringLiteral("© 2020")},
        {"Mac Japanese single bytes", doc("\\'fd", "\\f0\\fnil\\fcharset78 Osaka;", "\\mac\\ansicpg10001"),
         QStringLiteral("©")},
        {"Cyrillic font", doc("\\'c0", "\\f0\\fnil\\fcharset204 Times;"), QStringLiteral("А")},
        {"Central European font", doc("\\'8a", "\\f0\\fnil\\fcharset238 Times;"), QStringLiteral("Š")},
        {"Greek font", doc("\\'c1", "\\f0\\fnil\\fcharset161 Times;"), QStringLiteral("Α")},
        {"Turkish font", doc("\\'dd", "\\f0\\fnil\\fcharset162 Times;"), QStringLiteral("İ")},
        {"Hebrew font", doc("\\'e0", "\\f0\\fnil\\fcharset177 Times;"), QStringLiteral("א")},
        {"Arabic font", doc("\\'c7", "\\f0\\fnil\\fcharset178 Times;"), QStringLiteral("ا")},
        {"Baltic font", doc("\\'c0", "\\f0\\fnil\\fcharset186 Times;"), QStringLiteral("Ą")},
        {"Thai font", doc("\\'a1", "\\f0\\fnil\\fcharset222 Times;"), QStringLiteral("ก")},
        {"Mac Roman font", doc("\\'8e", "\\f0\\fnil\\fcharset77 Times;"), QStringLiteral("é")},
        {"UTF-8 font code page", doc("\\'e4\\'b8\\'ad", "\\f0\\fnil\\fcharset128\\cpg65001 Arial;"), QStringLiteral("中")},
        {"table cells and rows", doc("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row after"),
         QStringLiteral("a\tb\nafter")},
        {"list text is the marker", doc("{\\listtext\t\\'95\t}item\\\n"), QStringLiteral("\t•\titem\n")},
        {"ignorable destinations", doc("a{\\*\\unknownthing b{c}}d"), QStringLiteral("ad")},
        {"unknown control words", doc("a\\notaword12 b\\zzz c"), QStringLiteral("abc")},
        {"skipped tables of other writers", doc("{\\stylesheet{\\s0 Normal;}}{\\*\\generator X;}x"), QStringLiteral("x")},
        {"pictures are not text", doc("a{\\pict\\pngblip 89504e47}b"), QStringLiteral("ab")},
        {"binary data is skipped", doc("a{\\*\\blob\\bin3 }}}b}c"), QStringLiteral("ac")},
        {"hidden text", doc("a{\\v secret}b"), QStringLiteral("ab")},
        {"footnote text is left out, its mark numbered", doc("x{\\super\\chftn}{\\*\\footnote\\chftn note}y"),
         QStringLiteral("x1y")},
        {"unicode half of upr", doc("{\\upr{ansi}{\\*\\ud{\\uc0\\u233 t\\u233 }}}"), QStringLiteral("été")},
        {"object result", doc("{\\object{\\*\\objdata 0102}{\\result shown}}"), QStringLiteral("shown")},
        {"fallback of nested tables", doc("a{\\nonesttables fallback}b"), QStringLiteral("ab")},
        {"text after the document", doc("a") + "trailing", QStringLiteral("a")},
        {"NeXT-era header", "{\\rtf0\\ansi{\\fonttbl\\f0\\fnil Times;}\\f0 old}", QStringLiteral("old")},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new Error for each row, so the description printed on failure belongs to this row and
        // not to an earlier one.
        Error error;
        EXPECT_EQ(readText(c.rtf, &error), c.expected) << error.description.toStdString();
    }
}

TEST(RtfReader, ReadsCharacterAttributes)
{
    // The entries of the two colour tables pair up by index: 0 is the empty default, 1 has no
    // expanded form, and 2 to 4 have one. Expanded components are fractions of 100000, so \c60784
    // means 0.60784. Apart from the tables the text sits in one group, which means each attribute
    // lasts until a control word changes it.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2822\n"
        "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fnil\\fcharset0 Menlo-Bold;\\f2\\fnil\\fcharset0 .AppleSystemUIFont;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;\\red155\\green35\\blue147;\\red0\\green0\\blue0;\\red10\\green20\\blue30;}\n"
        "{\\*\\expandedcolortbl;;\\csgenericrgb\\c60784\\c13725\\c57647;\\cssrgb\\c0\\c0\\c0\\c84706\\cname labelColor;\\cssrgb\\c4000\\c8000\\c12000;}\n"
        "\\pard\\f0\\fs24 \\cf0 plain "                                  // 0..5
        "\\f1\\b\\fs28 \\cf2 bold "                                      // 6..10
        "\\f2\\i\\b0\\fsmilli13333 \\cf3 \\cb4 ui "                      // 11..13
        "\\f0\\i0\\fs24 \\cf0 \\cb0 \\ul \\ulc2 UL\\ulnone \\uldb DB\\ulnone \\strike\\strikec2 ST\\strike0 "
        "\\super SUP\\nosupersub \\sub SUB\\nosupersub \\up6 RAISED\\up0 \\expnd2\\expndtw10 KERN\\expnd0\\expndtw0 end}";
    const std::optional<AttributedString> text = RtfReader::read(rtf);
    ASSERT_TRUE(text);
    // Returns the attributes at the first occurrence of the needle, so a needle must not occur
    // earlier in the text; the case-sensitive search keeps "ui" and "UL" apart. If it is not
    // found, the failure is recorded and index 0 is used, because attributesAt() must not be given
    // -1.
    auto at = [&](const QString &needle) {
        const qsizetype i = text->string().indexOf(needle);
        EXPECT_GE(i, 0) << needle.toStdString();
        return text->attributesAt(std::max<qsizetype>(i, 0));
    };

    const TextAttributes plain = at(QStringLiteral("plain"));
    ASSERT_TRUE(plain.font());
    EXPECT_EQ(plain.font()->postScriptName, QStringLiteral("Helvetica"));
    // \fs counts half-points: 24 gives 12 points, and \fs28 below gives 14.
    EXPECT_EQ(plain.font()->pointSize, 12);
    EXPECT_EQ(plain.font()->familyClass, TextFont::FamilyClass::Swiss);
    // \cf0 picks the empty entry 0, which reads as no colour attribute rather than as black.
    EXPECT_FALSE(plain.foregroundColor());

    const TextAttributes bold = at(QStringLiteral("bold"));
    EXPECT_EQ(bold.font()->postScriptName, QStringLiteral("Menlo-Bold"));
    // The family comes from the PostScript name without its style suffix: "Menlo-Bold" gives
    // "Menlo".
    EXPECT_EQ(bold.font()->familyName(), QStringLiteral("Menlo"));
    EXPECT_TRUE(bold.font()->bold);
    EXPECT_EQ(bold.font()->pointSize, 14);
    ASSERT_TRUE(bold.foregroundColor());
    // The expanded entry's five digits are the rounding of 155/255: the 8-bit value stays exact.
    EXPECT_EQ(bold.foregroundColor()->red, 155 / 255.0);
    EXPECT_EQ(bold.foregroundColor()->red8(), 155);
    EXPECT_EQ(bold.foregroundColor()->space, TextColor::Space::GenericRGB);

    const TextAttributes ui = at(QStringLiteral("ui"));
    EXPECT_EQ(ui.font()->postScriptName, QStringLiteral(".AppleSystemUIFont"));
    EXPECT_TRUE(ui.font()->italic);
    // \b is still on from the run before, as no group ended in between; only the \b0 clears it.
    EXPECT_FALSE(ui.font()->bold);
    // \fsmilli is in thousandths of a point and wins over the \fs28 still in effect from the bold
    // run.
    EXPECT_DOUBLE_EQ(ui.font()->pointSize, 13.333);
    ASSERT_TRUE(ui.foregroundColor());
    EXPECT_EQ(ui.foregroundColor()->catalogName, QStringLiteral("labelColor"));
    EXPECT_EQ(ui.foregroundColor()->alpha, 216 / 255.0);   // five digits of 216/255
    ASSERT_TRUE(ui.backgroundColor());
    EXPECT_DOUBLE_EQ(ui.backgroundColor()->green, 0.08);   // not an 8-bit value: kept precise

    const TextAttributes u = at(QStringLiteral("UL"));
    EXPECT_EQ(u.underlineStyle(), UnderlineStyle::Single);
    ASSERT_TRUE(u.underlineColor());
    EXPECT_EQ(u.underlineColor()->red8(), 155);
    // \cb0 takes away the background that \cb4 set for the previous run.
    EXPECT_FALSE(u.backgroundColor());
    EXPECT_EQ(at(QStringLiteral("DB")).underlineStyle(), UnderlineStyle::Double);
    EXPECT_EQ(at(QStringLiteral("ST")).strikethroughStyle(), UnderlineStyle::Single);
    EXPECT_EQ(at(QStringLiteral("ST")).underlineStyle(), 0);
    EXPECT_EQ(at(QStringLiteral("SUP")).superscript(), 1);
    // Superscript is a signed level, so \sub gives -1, and \nosupersub returns it to 0.
    EXPECT_EQ(at(QStringLiteral("SUB")).superscript(), -1);
    EXPECT_EQ(at(QStringLiteral("RAISED")).baselineOffset(), 3);
    // Both control words say the same: \expnd2 is 2 quarter-points and \expndtw10 is 10 twips,
    // each 0.5 points. The value must not be added up to 1.
    EXPECT_EQ(at(QStringLiteral("KERN")).kern(), 0.5);
    const TextAttributes end = at(QStringLiteral("end"));
    // The last run follows the control words that switch each effect off, so a value that is not
    // zero here means one of them was ignored.
    EXPECT_EQ(end.kern(), 0);
    EXPECT_EQ(end.baselineOffset(), 0);
    EXPECT_EQ(end.superscript(), 0);
    EXPECT_EQ(end.strikethroughStyle(), 0);
}

TEST(RtfReader, AppliesTheParagraphFormattingInEffectAtTheParagraphEnd)
{
    // The measures are twips, 20 to a point. In the third paragraph \pard\qr comes after part of
    // the text, which tells a reader that applies the formatting at the paragraph end from one
    // that applies it from the control word onwards.
    const QByteArray rtf = doc(
        "\\pard\\tx560\\tqr\\tx1120\\pardeftab720\\li720\\fi-360\\ri200\\sl280\\slleading40\\sa100\\sb60\\qc\\partightenfactor0\n"
        "centred\\\n"
        "\\pard\\pardirnatural\\partightenfactor0 plain\\\n"
        "starts plain \\pard\\qr ends right\\\n"
        "\\pard\\sl360\\slmult1\\qj just");
    const std::optional<AttributedString> text = RtfReader::read(rtf);
    ASSERT_TRUE(text);
    const std::optional<ParagraphStyle> centred = text->attributesAt(0).paragraphStyle();
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->alignment, TextAlignment::Center);
    ASSERT_EQ(centred->tabStops.size(), 2);
    EXPECT_EQ(centred->tabStops[0], (TextTab{28, TextTab::Kind::Left}));
    // \tqr sets the kind of the next \tx only: the stop at 560 twips (28 points) stays
    // left-aligned and the one at 1120 (56 points) is right-aligned.
    EXPECT_EQ(centred->tabStops[1], (TextTab{56, TextTab::Kind::Right}));
    EXPECT_EQ(centred->defaultTabInterval, 36);
    EXPECT_EQ(centred->headIndent, 36);
    // \fi is relative to \li, while this indent is measured from the margin: 720 - 360 = 360
    // twips, or 18 points.
    EXPECT_EQ(centred->firstLineHeadIndent, 18);
    // \ri200 is 10 points in from the right margin, and a tail indent measured from that side is
    // negative.
    EXPECT_EQ(centred->tailIndent, -10);
    // Without \slmult1 a positive \sl is a minimum height: 280 twips are 14 points.
    EXPECT_EQ(centred->minimumLineHeight, 14);
    EXPECT_EQ(centred->lineSpacing, 2);
    EXPECT_EQ(centred->paragraphSpacing, 5);
    EXPECT_EQ(centred->paragraphSpacingBefore, 3);
    // The line break belongs to its paragraph.
    EXPECT_EQ(text->attributesAt(text->string().indexOf(QLatin1Char('\n'))).paragraphStyle(), centred);

    // A bare \pard is the default style: no paragraph attribute at all.
    EXPECT_FALSE(text->attributesAt(text->string().indexOf(QStringLiteral("plain"))).paragraphStyle());
    // "starts" stands before the \pard\qr in the source, yet it has to be right-aligned like the
    // rest of its paragraph.
    const std::optional<ParagraphStyle> right =
        text->attributesAt(text->string().indexOf(QStringLiteral("starts"))).paragraphStyle();
    ASSERT_TRUE(right);
    EXPECT_EQ(right->alignment, TextAlignment::Right);
    const std::optional<ParagraphStyle> just =
        text->attributesAt(text->string().indexOf(QStringLiteral("just"))).paragraphStyle();
    ASSERT_TRUE(just);
    EXPECT_EQ(just->alignment, TextAlignment::Justified);
    // With \slmult1 the value of \sl is a multiple of single spacing, counted in 240ths: 360 / 240
    // = 1.5. This paragraph has no closing line break, so the end of the document must apply its
    // style too.
    EXPECT_EQ(just->lineHeightMultiple, 1.5);
}

TEST(RtfReader, ReadsLinksFromHyperlinkFields)
{
    // After C++ and RTF unescaping the second instruction reads HYPERLINK \l "top", where the \l
    // switch marks a target inside the document. The PAGE field is not a link, but its result
    // still belongs to the text.
    const QByteArray rtf = doc(
        "see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\"}}{\\fldrslt \\cf0 the {\\b site}}} now "
        "{\\field{\\*\\fldinst{HYPERLINK \\\\l \"top\"}}{\\fldrslt top}} {\\field{\\*\\fldinst{PAGE}}{\\fldrslt 7}}");
    const std::optional<AttributedString> text = RtfReader::read(rtf);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), QStringLiteral("see the site now top 7"));
    EXPECT_EQ(text->attributesAt(4).link(), QStringLiteral("https://example.org/a?b=1"));
    // Index 8 is the "s" of "site", inside a bold group nested in the field result: the link must
    // carry into the group together with the \b.
    EXPECT_EQ(text->attributesAt(8).link(), QStringLiteral("https://example.org/a?b=1"));
    EXPECT_TRUE(text->attributesAt(8).font()->bold);
    // Index 12 is the space right after the field, where the link has to have ended.
    EXPECT_TRUE(text->attributesAt(12).link().isEmpty());
    // A local target is stored with a leading "#", which tells it from an address.
    EXPECT_EQ(text->attributesAt(17).link(), QStringLiteral("#top"));
    EXPECT_TRUE(text->attributesAt(21).link().isEmpty());
}

TEST(RtfReader, ReadsTheDocumentAttributes)
{
    // The settings JSON as macOS writes it: backslashes doubled, braces escaped, non-ASCII as
    // \uc0\uN, split over raw source lines.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2822\n"
        "\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;}\n"
        "{\\*\\expandedcolortbl;;}\n"
        "{\\info\n{\\title My note}\n{\\doccomm \\{\"path\":\"\\\\/Users\\\\/me\",\"bookmarkData\":\"AAAA\\\\r\\\\nBBBB\",\n"
        "\"title\":\"Caf\\uc0\\u233 \",\"brace\":\"\\}\"\\}}}"
        "\\paperw11900\\paperh16840\\margl1440\\margr1080\\margt720\\margb360\\vieww11520\\viewh8400\\viewkind1\\viewscale150\n"
        "{\\*\\background {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright0\\shpbottom0\\shpfhdr0\\shpbxmargin\\shpbymargin"
        "\\shpwr0\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid1025{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFlipH}{\\sv 0}}"
        "{\\sp{\\sn fFlipV}{\\sv 0}}{\\sp{\\sn fillColor}{\\sv 9171966}}{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv 0}}"
        "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn bWMode}{\\sv 9}}{\\sp{\\sn fBackground}{\\sv 1}}}}}\n"
        "\\deftab720\n\\pard\\f0\\fs24 \\cf0 text}";
    DocumentAttributes attrs;
    const std::optional<AttributedString> text = RtfReader::read(rtf, &attrs);
    ASSERT_TRUE(text);
    // The title, the comment and the property values of the background shape are text in the
    // source too, but none of it may reach the document text.
    EXPECT_EQ(text->string(), QStringLiteral("text"));
    // Only the RTF layer of escaping is undone. The JSON keeps its own, so "\/" and the letters of
    // "\r\n" stay as backslash sequences, while the raw source line end before "title" disappears.
    EXPECT_EQ(attrs.comment, QStringLiteral(
        "{\"path\":\"\\/Users\\/me\",\"bookmarkData\":\"AAAA\\r\\nBBBB\",\"title\":\"Café\",\"brace\":\"}\"}"));
    EXPECT_EQ(attrs.title, QStringLiteral("My note"));
    // Paper, margins and view size are converted from twips: 11900 / 20 = 595 and 16840 / 20 =
    // 842. The view kind and the zoom below are taken over as they are.
    EXPECT_EQ(attrs.paperSize, QSizeF(595, 842));
    EXPECT_EQ(attrs.leftMargin, 72);
    EXPECT_EQ(attrs.rightMargin, 54);
    EXPECT_EQ(attrs.topMargin, 36);
    EXPECT_EQ(attrs.bottomMargin, 18);
    EXPECT_EQ(attrs.viewSize, QSizeF(576, 420));
    EXPECT_EQ(attrs.viewKind, 1);
    EXPECT_EQ(attrs.viewZoom, 150);
    EXPECT_EQ(attrs.defaultTabInterval, 36);
    EXPECT_EQ(attrs.textScaling, 0);
    EXPECT_EQ(attrs.platformCode, 0);
    ASSERT_TRUE(attrs.backgroundColor);
    // 9171966 = 0x8BF3FE: blue 0x8B, green 0xF3, red 0xFE.
    EXPECT_EQ(attrs.backgroundColor->red8(), 254);
    EXPECT_EQ(attrs.backgroundColor->green8(), 243);
    EXPECT_EQ(attrs.backgroundColor->blue8(), 139);
}

TEST(RtfReader, MalformedInputIsAnErrorNeverACrash)
{
    // The braces balance, so this input can fail only for its depth. That is why its row expects
    // the too-large code where the others expect the corrupt-file code.
    const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    const struct {
        const char *name;
        QByteArray rtf;
        long long code;
    } cases[] = {
        {"empty", "", FileReadCorruptFileError},
        {"not RTF", "Hello, world", FileReadCorruptFileError},
        {"unbalanced braces", "{\\rtf1 {\\b abc}", FileReadCorruptFileError},
        {"truncated in a group", "{\\rtf1 {\\fonttbl\\f0 Helv", FileReadCorruptFileError},
        {"truncated control word", "{\\rtf1 abc\\", FileReadCorruptFileError},
        {"truncated unicode escape", "{\\rtf1 \\u", FileReadCorruptFileError},
        {"hex escape with one digit", "{\\rtf1 \\'a}", FileReadCorruptFileError},
        {"hex escape at the end", "{\\rtf1 \\'", FileReadCorruptFileError},
        {"bin beyond the end", "{\\rtf1 {\\*\\x\\bin999999999999 abc}}", FileReadCorruptFileError},
        {"negative bin", "{\\rtf1 \\bin-5 abc}", FileReadCorruptFileError},
        {"nesting 100000 deep", deep, FileReadTooLargeError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(RtfReader::read(c.rtf, nullptr, &error));
        // The code has a meaning only within its domain, so both are compared.
        EXPECT_EQ(error.domain, CocoaErrorDomain);
        EXPECT_EQ(error.code, c.code);
    }
}

TEST(RtfReader, HostileButWellFormedInputReadsWithinBounds)
{
    const TextCase cases[] = {
        {"huge numbers", doc("\\fs99999999999999999 \\li-99999999999 \\cf2147483648 \\f-7 \\uc99999999 x\\u99999999 y"),
         QStringLiteral("x\uFFFD")},
        {"a unicode value beyond the planes", doc("\\uc0\\u2000000 "), QStringLiteral("\uFFFD")},
        {"colour index out of the table", doc("\\cf99 \\cb-3 a"), QStringLiteral("a")},
        {"extra closing braces after the end", doc("a") + "}}}", QStringLiteral("a")},
        {"unicode escape without a number", doc("\\u x"), QStringLiteral("x")},
        {"a field instruction of 200000 arguments",
         doc("{\\field{\\*\\fldinst{HYPERLINK " + QByteArray(200000 * 2, ' ').replace("  ", "x ") + "}}{\\fldrslt l}}"),
         QStringLiteral("l")},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_EQ(readText(c.rtf, &error), c.expected) << error.description.toStdString();
    }

    // Lowered limits let small inputs reach them: 20 font entries against a maximum of 10.
    RtfReader::Limits small;
    small.maxTableEntries = 10;
    QByteArray fonts;
    for (int i = 0; i < 20; ++i)
        fonts += "\\f" + QByteArray::number(i) + "\\fnil F;";
    Error error;
    EXPECT_FALSE(RtfReader::read(doc("x", fonts), nullptr, &error, small));
    EXPECT_EQ(error.code, FileReadTooLargeError);
    // The table limit stays at 10, but doc("x") has a single font and a short colour table, so
    // here it is the input size that exceeds its limit; the header alone is longer than 16 bytes.
    small.maxInputBytes = 16;
    EXPECT_FALSE(RtfReader::read(doc("x"), nullptr, &error, small));
    EXPECT_EQ(error.code, FileReadTooLargeError);
}

// A package with the attachment names the text refers to.
FileWrapper package(const QByteArray &txt, const QMap<QString, QByteArray> &files)
{
    // The key is the name inside the package, and it is what a \NeXTGraphic refers to. The text
    // goes in first, so a "TXT.rtf" among the files would replace it.
    QMap<QString, FileWrapper> children;
    children.insert(QStringLiteral("TXT.rtf"), FileWrapper::regularFile(txt, QStringLiteral("TXT.rtf")));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        children.insert(it.key(), FileWrapper::regularFile(it.value(), it.key()));
    return FileWrapper::directory(children);
}

// The inner group carries the file name and the size, and the raw byte 0xAC after it is the
// placeholder character, which must not show up as text of its own. The name goes in unescaped, so
// callers have to pass it in RTF form. 2400 by 1200 twips make 120 by 60 points.
QByteArray graphic(const QByteArray &name)
{
    return "{{\\NeXTGraphic " + name + " \\width2400 \\height1200 \\appleattachmentpadding0 \\appleembedtype0 \\appleaqc\n}\xac}";
}

TEST(RtfReader, ReadsAttachmentsOfAPackage)
{
    const QByteArray txt = doc("a" + graphic("Bild 7.pdf") + "b{{\\NeXTGraphic caf\\uc0\\u233 .png \\width20 \\height20\n}\\'ac}c"
                               + graphic("1__#$!@%!#__x.tiff") + "\\\n");
    const FileWrapper pkg = package(txt, {{QStringLiteral("Bild 7.pdf"), "%PDF-1.4 data"},
                                          {QStringLiteral("café.png"), "png"},
                                          {QStringLiteral("1__#$!@%!#__x.tiff"), "tiff"}});
    Error error;
    const std::optional<AttributedString> text = RtfReader::readPackage(pkg, nullptr, &error);
    ASSERT_TRUE(text) << error.description.toStdString();
    // Each reference becomes one U+FFFC, which puts the attachments at indexes 1, 3 and 5.
    EXPECT_EQ(text->string(), QStringLiteral("a\uFFFCb\uFFFCc\uFFFC\n"));
    const std::optional<TextAttachment> pdf = text->attributesAt(1).attachment();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->fileWrapper().preferredFilename(), QStringLiteral("Bild 7.pdf"));
    EXPECT_EQ(pdf->fileWrapper().regularFileContents(), QByteArray("%PDF-1.4 data"));
    EXPECT_EQ(pdf->bounds(), QSizeF(120, 60));
    ASSERT_TRUE(text->attributesAt(3).attachment());
    EXPECT_EQ(text->attributesAt(3).attachment()->fileWrapper().regularFileContents(), QByteArray("png"));
    ASSERT_TRUE(text->attributesAt(5).attachment());
    // The numbered prefix is part of the name and is not stripped, so the attachment keeps the
    // name its file has in the package.
    EXPECT_EQ(text->attributesAt(5).attachment()->fileWrapper().preferredFilename(), QStringLiteral("1__#$!@%!#__x.tiff"));
    EXPECT_FALSE(text->attributesAt(2).attachment());
}

TEST(RtfReader, AttachmentNamesStayInsideThePackage)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("rtfd-hostile"));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/secret"), "outside"));
    const QString pkgPath = dir + QStringLiteral("/note.rtfd");
    ASSERT_TRUE(QDir().mkpath(pkgPath));
    // A relative link target is resolved from the directory of the link, so this one leads out of
    // the package to the "secret" file written above.
    ASSERT_EQ(::symlink("../secret", QFile::encodeName(pkgPath + QStringLiteral("/link.png")).constData()), 0);
    ASSERT_TRUE(testsupport::writeFile(pkgPath + QStringLiteral("/ok.png"), "fine"));
    // Eight references, of which three may leave a character: link.png, missing.png and ok.png, in
    // that order at indexes 1 to 3 after the bracket.
    const QByteArray txt = doc("[" + graphic("../secret") + graphic("/etc/passwd") + graphic("a/b") + graphic("..")
                               + graphic("link.png") + graphic("TXT.rtf") + graphic("missing.png") + graphic("ok.png") + "]");
    ASSERT_TRUE(testsupport::writeFile(pkgPath + QStringLiteral("/TXT.rtf"), txt));

    Error error;
    const std::optional<AttributedString> text = RtfReader::readPath(pkgPath, nullptr, &error);
    ASSERT_TRUE(text) << error.description.toStdString();
    // Names that leave the package, and TXT.rtf, leave nothing. The link and the absent file
    // stay references without contents; only ok.png is read, nothing from outside the package.
    ASSERT_EQ(text->string(), QStringLiteral("[\uFFFC\uFFFC\uFFFC]"));
    const std::optional<TextAttachment> link = text->attributesAt(1).attachment();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->missingFilename(), QStringLiteral("link.png"));
    // Following the link would give "outside" here.
    EXPECT_TRUE(link->fileWrapper().regularFileContents().isEmpty());
    ASSERT_TRUE(text->attributesAt(2).attachment());
    EXPECT_EQ(text->attributesAt(2).attachment()->missingFilename(), QStringLiteral("missing.png"));
    ASSERT_TRUE(text->attributesAt(3).attachment());
    EXPECT_FALSE(text->attributesAt(3).attachment()->isMissingFile());
    EXPECT_EQ(text->attributesAt(3).attachment()->fileWrapper().regularFileContents(), QByteArray("fine"));

    // A NeXTGraphic in plain RTF has no package to come from.
    EXPECT_EQ(readText(doc("x" + graphic("ok.png") + "y")), QStringLiteral("xy"));
}

TEST(RtfReader, APackageWithoutItsTextIsAnError)
{
    Error error;
    QMap<QString, FileWrapper> noText;
    noText.insert(QStringLiteral("a.png"), FileWrapper::regularFile("x", QStringLiteral("a.png")));
    EXPECT_FALSE(RtfReader::readPackage(FileWrapper::directory(noText), nullptr, &error));
    EXPECT_EQ(error.code, FileReadCorruptFileError);

    QMap<QString, FileWrapper> textIsFolder;
    // The name is right but the entry is a folder, so there is no text to read.
    textIsFolder.insert(QStringLiteral("TXT.rtf"), FileWrapper::directory({}, QStringLiteral("TXT.rtf")));
    EXPECT_FALSE(RtfReader::readPackage(FileWrapper::directory(textIsFolder), nullptr, &error));
    // The bytes are valid RTF, but readPackage() takes a directory and must not fall back to
    // reading a single file.
    EXPECT_FALSE(RtfReader::readPackage(FileWrapper::regularFile(doc("x")), nullptr, &error));

    const QString dir = testsupport::makeTempDir(QStringLiteral("rtfd-empty"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/empty.rtfd")));
    EXPECT_FALSE(RtfReader::readPath(dir + QStringLiteral("/empty.rtfd"), nullptr, &error));
    EXPECT_FALSE(RtfReader::readPath(dir + QStringLiteral("/absent.rtf"), nullptr, &error));
}

// A read that is no longer wanted stops with a cancellation, not a corrupt-file error; the same
// bytes read in full when nobody cancels.
TEST(RtfReader, ACancelledReadStopsAsCancelled)
{
    QByteArray body;
    for (int i = 0; i < 100000; ++i)
        body += "line\\par\n";
    const QByteArray rtf = doc(body);
    // The flag is set before the read begins, so the outcome does not depend on timing or on a
    // second thread.
    std::atomic<bool> cancelled{true};
    RtfReader::Limits limits;
    // Limits holds only a pointer, so the flag must outlive the reads. It also means that clearing
    // the flag below is enough for the same limits to be used again.
    limits.cancelled = &cancelled;
    Error error;
    EXPECT_FALSE(RtfReader::read(rtf, nullptr, &error, limits));
    EXPECT_EQ(error.code, UserCancelledError);

    cancelled = false;
    const std::optional<AttributedString> text = RtfReader::read(rtf, nullptr, &error, limits);
    ASSERT_TRUE(text);
    // Each line gives five characters, the four letters and the break from \par; the raw newline
    // after \par adds nothing.
    EXPECT_EQ(text->length(), 100000 * 5);
}

} // namespace
