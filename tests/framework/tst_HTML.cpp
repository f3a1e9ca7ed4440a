/*
 * Runs tables of strings through htmlString, stripHTMLTags and rangesOfTag. The first two are
 * compared as whole results, while the last is checked for the two ranges it writes through its
 * out-arguments. Results are compared as UTF-8 std::string, so a failed row prints in readable
 * form.
 */
#include "framework/HTML.h"

#include <gtest/gtest.h>

using namespace HTML;

TEST(HTML, EscapingTable)
{
    // Escaping the ampersand after the other characters would escape their new entities too, so
    // the first row fails if the order is wrong.
    struct Row {
        const char *name;
        QString in;
        QString out;
    } rows[] = {
        {"markup characters", QStringLiteral("a<b & c>d"), QStringLiteral("a&lt;b &amp; c&gt;d")},
        {"double quote", QStringLiteral("say \"hi\""), QStringLiteral("say &quot;hi&quot;")},
        {"line feed becomes one break tag", QStringLiteral("one\ntwo"), QStringLiteral("one<br/>two")},
        {"apostrophe and carriage return stay", QStringLiteral("it's\r"), QStringLiteral("it's\r")},
        {"an entity is escaped again", QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {"non-ASCII and surrogate pairs are copied", QStringLiteral("é😀"), QStringLiteral("é😀")},
        {"empty", QString(), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(htmlString(row.in).toStdString(), row.out.toStdString());
    }
}

TEST(HTML, StrippingTable)
{
    struct Row {
        const char *name;
        QString in;
        QString out;
    } rows[] = {
        {"all four pairs", QStringLiteral("<b>b</b> <i>i</i> <u>u</u> <mark>m</mark>"), QStringLiteral("b i u m")},
        {"case is ignored", QStringLiteral("<B>bold</B> and <MARK>marked</Mark>"), QStringLiteral("bold and marked")},
        {"mixed case pair", QStringLiteral("<b>x</B>"), QStringLiteral("x")},
        {"lone opening tag stays", QStringLiteral("a <b>b"), QStringLiteral("a <b>b")},
        {"closing tag before the opening one stays", QStringLiteral("</b>x<b>"), QStringLiteral("</b>x<b>")},
        {"tag with attributes stays", QStringLiteral("<b class=x>y</b>"), QStringLiteral("<b class=x>y</b>")},
        {"nested pairs, outside in", QStringLiteral("<b>a<b>b</b>c</b>"), QStringLiteral("abc")},
        {"overlapping kinds", QStringLiteral("<b><i>x</b></i>"), QStringLiteral("x")},
        {"unpaired extra closing tag stays", QStringLiteral("<u>x</u></u>"), QStringLiteral("x</u>")},
        {"other tags stay", QStringLiteral("<s>x</s><br/>"), QStringLiteral("<s>x</s><br/>")},
        {"empty", QStringLiteral(""), QStringLiteral("")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stripHTMLTags(row.in).toStdString(), row.out.toStdString());
    }
    // A null and an empty QString both give an empty std::string, so the table cannot tell them
    // apart; stripping has to keep the difference.
    EXPECT_TRUE(stripHTMLTags(QString()).isNull());
    EXPECT_FALSE(stripHTMLTags(QStringLiteral("")).isNull());
}

TEST(HTML, TagPairSearch)
{
    // The search pairs the first opening tag, at 1 to 3, with the first closing tag after it, the
    // inner one at 9 to 12, although the outer one starts at 14.
    const QString text = QStringLiteral("x<b>a<B>b</b>c</b>");
    Range open{99, 99};
    Range close{99, 99};
    ASSERT_TRUE(rangesOfTag(QStringLiteral("<b>"), QStringLiteral("</b>"), text, &open, &close));
    EXPECT_EQ(open, (Range{1, 3}));
    EXPECT_EQ(close, (Range{9, 4}));

    // The first pass of nested pairs removes the outer opening tag and the inner closing tag.
    QString once = text;
    // The closing tag goes first because it lies further on. Taking 3 characters out at 1 first
    // would shift it from 9 to 6 and leave its range wrong.
    once.remove(close.location, close.length);
    once.remove(open.location, open.length);
    EXPECT_EQ(once, QStringLiteral("xa<B>bc</b>"));

    // In the overlap row the closing tag is found at 1, inside the opening tag at 0 to 2, so the
    // search for it has to begin at index 3.
    struct Row {
        const char *name;
        QString tag;
        QString closeTag;
        QString string;
    } misses[] = {
        {"no opening tag", QStringLiteral("<i>"), QStringLiteral("</i>"), QStringLiteral("a</i>")},
        {"closing tag only before the opening one", QStringLiteral("<i>"), QStringLiteral("</i>"), QStringLiteral("</i><i>")},
        {"closing tag overlapping the opening one", QStringLiteral("<i>"), QStringLiteral("i>"), QStringLiteral("<i>")},
        {"empty tag", QString(), QStringLiteral("</i>"), QStringLiteral("a</i>")},
        {"empty closing tag", QStringLiteral("<i>"), QString(), QStringLiteral("<i>a")},
    };
    for (const Row &row : misses) {
        SCOPED_TRACE(row.name);
        Range a{7, 7};
        Range b{8, 8};
        EXPECT_FALSE(rangesOfTag(row.tag, row.closeTag, row.string, &a, &b));
        EXPECT_EQ(a, (Range{7, 7})) << "out-arguments are written only on success";
        EXPECT_EQ(b, (Range{8, 8}));
    }
}
