/*
 * Builds attributed strings and document attributes by hand, sends them through RtfWriter and
 * reads the result back with RtfReader, so most checks compare two values in memory and don't
 * depend on how the RTF is spelt. A few tests look at the bytes themselves, where the spelling
 * matters to other readers of the format. Single RTF goes through write and read. Packages with
 * attachments go through writePackage, then either straight into readPackage or over the disk with
 * writeToPath and readPath. The helpers build values from scratch and the tests share no state, so
 * they can run in any order.
 */
#include "TextTestHelpers.h"

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// The bold and italic flags are set apart from the name: a caller that passes "Helvetica-Bold"
// must pass true as well, or the font says two different things. The charset keeps its default;
// tests that need another one copy the font out, change it and set it again.
TextAttributes withFont(const QString &name, double size, bool bold = false, bool italic = false)
{
    TextFont f;
    f.postScriptName = name;
    f.pointSize = size;
    f.bold = bold;
    f.italic = italic;
    TextAttributes a;
    a.setFont(f);
    return a;
}

// A note using every attribute the codec carries.
AttributedString richText()
{
    AttributedString s;
    TextAttributes base = withFont(QStringLiteral("Helvetica"), 12);
    // These characters need different spellings. Backslash and braces are RTF syntax and must be
    // escaped, é and the curly quotes exist in code page 1252, Ω does not, and the emoji is two
    // UTF-16 units that have to come back as one pair.
    s.append(QStringLiteral("Plain text with \\ { } and café, ‘quotes’, Ωmega, \U0001F600 and a\ttab.\n"), base);

    TextAttributes heading = withFont(QStringLiteral("Helvetica-Bold"), 18, true);
    heading.setForegroundColor(TextColor::fromRgb8(155, 35, 147));
    ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;
    centred.paragraphSpacing = 6;
    heading.setParagraphStyle(centred);
    s.append(QStringLiteral("Heading\n"), heading);

    ParagraphStyle indented;
    indented.headIndent = 36;
    // A hanging indent: the first line starts at 18 and the rest at 36. RTF gives the first line
    // relative to the left indent, so this is -18 there and must come back as 18.
    indented.firstLineHeadIndent = 18;
    indented.tailIndent = -10;
    indented.tabStops = {TextTab{28, TextTab::Kind::Left}, TextTab{56, TextTab::Kind::Right},
                         TextTab{84, TextTab::Kind::Center}, TextTab{112, TextTab::Kind::Decimal}};
    indented.defaultTabInterval = 36;
    indented.lineHeightMultiple = 1.5;
    indented.lineSpacing = 2;
    indented.paragraphSpacingBefore = 4;
    indented.baseWritingDirection = WritingDirection::LeftToRight;
    TextAttributes body = withFont(QStringLiteral("Menlo-Regular"), 13.5, false, true);
    body.setParagraphStyle(indented);
    s.append(QStringLiteral("Italic body "), body);

    // The variants start as copies of body, so the runs up to the line break share one paragraph
    // style and differ in character attributes alone. An attribute the writer fails to switch off
    // shows up in the next run as a difference.
    TextAttributes marked = body;
    TextColor translucent;
    // Red and blue lie between two 8-bit steps (0.1 is 25.5 of 255, 0.3 is 76.5), and the colour
    // has an alpha and a space of its own. RTF's plain colour table holds none of this.
    translucent.red = 0.1;
    translucent.green = 0.2;
    translucent.blue = 0.3;
    translucent.alpha = 0.85;
    translucent.space = TextColor::Space::GenericRGB;
    marked.setBackgroundColor(translucent);
    TextColor label;
    label.alpha = 0.5;
    label.catalogName = QStringLiteral("labelColor");
    marked.setForegroundColor(label);
    marked.setUnderlineStyle(UnderlineStyle::Double);
    marked.setUnderlineColor(TextColor::fromRgb8(255, 0, 0));
    s.append(QStringLiteral("marked"), marked);

    TextAttributes struck = body;
    struck.setStrikethroughStyle(UnderlineStyle::Single);
    struck.setStrikethroughColor(TextColor::fromRgb8(0, 128, 0));
    s.append(QStringLiteral(" struck"), struck);
    TextAttributes dotted = body;
    dotted.setUnderlineStyle(UnderlineStyle::Single | UnderlineStyle::PatternDot);
    s.append(QStringLiteral(" dotted"), dotted);
    TextAttributes sup = body;
    // Superscript and baseline offset are separate attributes. Setting both, with signs that
    // agree, checks that neither is worked out from the other or swallows it.
    sup.setSuperscript(1);
    sup.setBaselineOffset(3);
    s.append(QStringLiteral("2"), sup);
    TextAttributes sub = body;
    sub.setSuperscript(-1);
    sub.setBaselineOffset(-1.5);
    s.append(QStringLiteral("i"), sub);
    TextAttributes kerned = body;
    kerned.setKern(0.5);
    s.append(QStringLiteral(" kerned\n"), kerned);

    TextAttributes link = base;
    // The target holds a character outside ASCII and an ampersand, so it needs escaping in the
    // link's own part of the RTF, apart from the visible text.
    link.setLink(QStringLiteral("https://example.org/path?q=1&r=xé"));
    s.append(QStringLiteral("before "), base);
    s.append(QStringLiteral("a link"), link);
    // The same target with another font: the link goes on across a change of run, and both runs
    // must come back with it.
    TextAttributes boldLink = link;
    boldLink.setFont(withFont(QStringLiteral("Helvetica-Bold"), 12, true).font());
    s.append(QStringLiteral(" in bold"), boldLink);
    s.append(QStringLiteral(" after\n"), base);

    // A link in a Western font between runs of a Mac Roman font: after the link the writer must
    // again spell non-ASCII text in a way the Mac font cannot misread.
    TextAttributes macRoman = withFont(QStringLiteral("Times-Roman"), 12);
    TextFont mr = *macRoman.font();
    mr.charset = 77;
    macRoman.setFont(mr);
    s.append(QStringLiteral("mac † "), macRoman);
    TextAttributes westernLink = withFont(QStringLiteral("Helvetica"), 12);
    westernLink.setLink(QStringLiteral("https://example.org"));
    s.append(QStringLiteral("link"), westernLink);
    s.append(QStringLiteral(" † é\n"), macRoman);

    TextAttributes cjk = withFont(QStringLiteral("LiHeiPro"), 12);
    TextFont f = *cjk.font();
    f.charset = 136;
    cjk.setFont(f);
    s.append(QStringLiteral("中文 and Ü in a Big5 font\nlast line without a break"), cjk);
    return s;
}

TEST(RtfWriter, RoundTripsEveryAttribute)
{
    const AttributedString text = richText();
    DocumentAttributes doc;
    // After C++ unescaping the comment still contains backslashes, quotes, braces and é. The RTF
    // escapes have to be laid over the JSON ones and taken off again exactly once: \/ is written
    // as \\/ and read as \/.
    doc.comment = QStringLiteral("{\"path\":\"\\/Users\\/me\",\"data\":\"AB\\r\\nCD\",\"é\":\"{}\\\\\"}");
    doc.title = QStringLiteral("Title");
    doc.paperSize = QSizeF(595, 842);
    // The four margins differ so that a swapped pair is noticed. RTF counts in twips, 20 to the
    // point, so 72 becomes 1440 and 54 becomes 1080.
    doc.leftMargin = 72;
    doc.rightMargin = 54;
    doc.topMargin = 36;
    doc.bottomMargin = 18;
    doc.viewSize = QSizeF(576, 420);
    doc.viewKind = 1;
    doc.viewZoom = 125;
    doc.defaultTabInterval = 36;
    doc.backgroundColor = TextColor::fromRgb8(254, 243, 139);
    // Both are given here because the writer puts out zeros for them even when they are left
    // unset, as the dialect test shows, and back is compared with doc as a whole.
    doc.textScaling = 0;
    doc.platformCode = 0;

    const QByteArray rtf = RtfWriter::write(text, doc);
    DocumentAttributes back;
    Error error;
    const std::optional<AttributedString> again = RtfReader::read(rtf, &back, &error);
    ASSERT_TRUE(again) << error.description.toStdString();
    EXPECT_TRUE(*again == text) << firstDifference(text, *again) << "\n" << rtf.constData();
    EXPECT_EQ(back, doc);
    // Writing what was read gives the same bytes.
    EXPECT_EQ(RtfWriter::write(*again, back), rtf);
}

TEST(RtfWriter, WritesTheDialectOfMacOS)
{
    AttributedString text(QStringLiteral("Hello é\n"), withFont(QStringLiteral("Helvetica"), 12));
    text.append(QStringLiteral("\u2028x\U0001F600"), withFont(QStringLiteral("Helvetica"), 12));
    DocumentAttributes doc;
    doc.comment = QStringLiteral("{\"a\":\"\\/\"}");
    // The background is written as one number with red in the lowest byte: 254 + 243 * 256 + 139 *
    // 65536 = 9171966, the fillColor expected below.
    doc.backgroundColor = TextColor::fromRgb8(254, 243, 139);
    const QByteArray rtf = RtfWriter::write(text, doc);
    const char *expected[] = {
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf",
        "\n\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fnil\\fcharset0 Helvetica;}\n",
        "{\\colortbl;\\red255\\green255\\blue255;}\n{\\*\\expandedcolortbl;;}\n",
        "{\\info\n{\\doccomm \\{\"a\":\"\\\\/\"\\}}}",
        "\\margl1440\\margr1440\\viewkind0\n",
        "{\\*\\background {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright0\\shpbottom0\\shpfhdr0\\shpbxmargin\\shpbymargin"
        "\\shpwr0\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid1025{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFlipH}{\\sv 0}}"
        "{\\sp{\\sn fFlipV}{\\sv 0}}{\\sp{\\sn fillColor}{\\sv 9171966}}{\\sp{\\sn fFilled}{\\sv 1}}"
        "{\\sp{\\sn lineWidth}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn bWMode}{\\sv 9}}{\\sp{\\sn fBackground}{\\sv 1}}}}}",
        "\\pard\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 Hello \\'e9\\\n",
        "\\uc0\\u8232 x\\uc0\\u55357 \\u56832 }",
    };
    for (const char *part : expected)
        EXPECT_TRUE(rtf.contains(part)) << "missing: " << part << "\nin:\n" << rtf.constData();
}

TEST(RtfWriter, EmptyTextGivesAValidEmptyDocument)
{
    const QByteArray rtf = RtfWriter::write(AttributedString());
    const std::optional<AttributedString> again = RtfReader::read(rtf);
    ASSERT_TRUE(again);
    // An empty text is a successful read with nothing in it, which is different from the missing
    // value a failed read gives.
    EXPECT_TRUE(again->isEmpty());
}

TEST(RtfWriter, PlainRtfLeavesAttachmentsOut)
{
    AttributedString text(QStringLiteral("a"));
    TextAttributes pic;
    pic.setAttachment(TextAttachment(FileWrapper::regularFile("png", QStringLiteral("file.png"))));
    text.append(QString(QChar(TextAttachment::Character)), pic);
    text.append(QStringLiteral("b"), TextAttributes());
    const QByteArray rtf = RtfWriter::write(text);
    // A single RTF has nowhere to put the file, so the object character goes along with its
    // attachment: three characters are written and two come back.
    EXPECT_FALSE(rtf.contains("NeXTGraphic"));
    const std::optional<AttributedString> again = RtfReader::read(rtf);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->string(), QStringLiteral("ab"));
}

// Left without bounds, the attachment is written with no \width and \height, as the check on the
// PDF in the package test shows.
TextAttributes attachment(const QByteArray &contents, const QString &name, const QSizeF &bounds = {})
{
    TextAttributes a = withFont(QStringLiteral("Helvetica"), 12);
    a.setAttachment(TextAttachment(FileWrapper::regularFile(contents, name), bounds));
    return a;
}

// Names inside a package must be unique. Equal name and equal contents share one file, equal name
// with other contents gets a prefix, and TXT.rtf belongs to the text itself. Six attachments thus
// become five files, plus TXT.rtf.
TEST(RtfWriter, PackagesKeepEveryAttachmentUnderAUniqueName)
{
    const QString marker{QChar(TextAttachment::Character)};
    AttributedString text(QStringLiteral("pictures: "), withFont(QStringLiteral("Helvetica"), 12));
    text.append(marker, attachment("tiff one", QStringLiteral("file.tiff"), QSizeF(100, 50)));
    text.append(marker, attachment("tiff two", QStringLiteral("file.tiff"), QSizeF(10, 5)));
    text.append(marker, attachment("tiff one", QStringLiteral("file.tiff"), QSizeF(100, 50)));
    text.append(QStringLiteral(" and a document "), withFont(QStringLiteral("Helvetica"), 12));
    text.append(marker, attachment("%PDF-1.4 not a picture", QStringLiteral("Bild 7 é.pdf")));
    text.append(marker, attachment("clash", QStringLiteral("TXT.rtf")));
    // Just the last part of the path may remain as the name; with the rest kept, writing the
    // package would place a file outside its folder.
    text.append(marker, attachment("evil", QStringLiteral("../../evil.png")));
    text.append(QStringLiteral("\n"), withFont(QStringLiteral("Helvetica"), 12));

    const FileWrapper package = RtfWriter::writePackage(text);
    ASSERT_TRUE(package.isDirectory());
    const QMap<QString, FileWrapper> files = package.fileWrappers();
    // QMap keeps its keys sorted by character code, which gives this order: digits first, then
    // capitals, then small letters.
    EXPECT_EQ(files.keys(), (QStringList{QStringLiteral("1__#$!@%!#__TXT.rtf"), QStringLiteral("1__#$!@%!#__file.tiff"),
                                         QStringLiteral("Bild 7 é.pdf"), QStringLiteral("TXT.rtf"),
                                         QStringLiteral("evil.png"), QStringLiteral("file.tiff")}));
    EXPECT_EQ(files.value(QStringLiteral("file.tiff")).regularFileContents(), QByteArray("tiff one"));
    EXPECT_EQ(files.value(QStringLiteral("1__#$!@%!#__file.tiff")).regularFileContents(), QByteArray("tiff two"));
    EXPECT_EQ(files.value(QStringLiteral("Bild 7 é.pdf")).regularFileContents(), QByteArray("%PDF-1.4 not a picture"));

    const QByteArray txt = files.value(QStringLiteral("TXT.rtf")).regularFileContents();
    // The bounds of 100 by 50 points are 2000 by 1000 twips. The byte after the inner group stands
    // in the text at the attachment's place.
    EXPECT_TRUE(txt.contains("{{\\NeXTGraphic file.tiff \\width2000 \\height1000 \\appleattachmentpadding0 "
                             "\\appleembedtype0 \\appleaqc\n}\xac}"))
        << txt.constData();
    EXPECT_TRUE(txt.contains("{{\\NeXTGraphic Bild 7 \\uc0\\u233 .pdf \\appleattachmentpadding0"));

    // Written to disk and read back: the same text; the names are those of the package.
    const QString dir = testsupport::makeTempDir(QStringLiteral("rtfd-write"));
    Error error;
    ASSERT_TRUE(package.writeToPath(dir + QStringLiteral("/note.rtfd"), &error)) << error.description.toStdString();
    const std::optional<AttributedString> again = RtfReader::readPath(dir + QStringLiteral("/note.rtfd"), nullptr, &error);
    ASSERT_TRUE(again) << error.description.toStdString();
    // The strings are compared, not the whole texts, because some attachments come back under the
    // names the package gave them.
    EXPECT_EQ(again->string(), text.string());
    const QStringList names = [&] {
        QStringList n;
        for (qsizetype i = 0; i < again->length(); ++i)
            if (const auto a = again->attributesAt(i).attachment())
                n << a->fileWrapper().preferredFilename();
        return n;
    }();
    EXPECT_EQ(names, (QStringList{QStringLiteral("file.tiff"), QStringLiteral("1__#$!@%!#__file.tiff"),
                                  QStringLiteral("file.tiff"), QStringLiteral("Bild 7 é.pdf"),
                                  QStringLiteral("1__#$!@%!#__TXT.rtf"), QStringLiteral("evil.png")}));
    // Once the names are the package's own, another round gives the same string.
    const std::optional<AttributedString> third = RtfReader::readPackage(RtfWriter::writePackage(*again));
    ASSERT_TRUE(third);
    EXPECT_TRUE(*third == *again) << firstDifference(*again, *third);
}

TEST(RtfWriter, EightBitColoursStayExact)
{
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        TextAttributes a = withFont(QStringLiteral("Helvetica"), 12);
        // Red rises while green falls, and blue steps by 7, which shares no factor with 256, so
        // the three channels each run through all 256 values. For v = 100 the colour is 100, 155,
        // 188.
        a.setForegroundColor(TextColor::fromRgb8(v, 255 - v, (v * 7) % 256));
        const AttributedString text(QStringLiteral("x"), a);
        const std::optional<AttributedString> again = RtfReader::read(RtfWriter::write(text));
        ASSERT_TRUE(again);
        ASSERT_TRUE(*again == text) << firstDifference(text, *again);
    }
}

} // namespace
