/*
 * Serialises attributed text and document attributes as RTF in the Cocoa style, either as bytes or
 * as a package that also holds the attached files. The text is walked first to gather fonts,
 * colours and lists, because their tables stand in the header, and then again to write the body,
 * which refers to them by index. The body states formatting as differences from a record of what
 * is already in effect; that record is saved and restored around groups, just as an RTF reader
 * does. For a package, existing names are claimed before the run and the files collected after it.
 */
#include "platform/text/RtfWriter.h"

#include "platform/text/CodePage_p.h"
#include "platform/text/RtfLists_p.h"
#include "platform/text/RtfSplice.h"
#include "platform/text/Rtfd_p.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

const char *familyClassWord(TextFont::FamilyClass c)
{
    switch (c) {
    case TextFont::FamilyClass::Nil: return "\\fnil";
    case TextFont::FamilyClass::Roman: return "\\froman";
    case TextFont::FamilyClass::Swiss: return "\\fswiss";
    case TextFont::FamilyClass::Modern: return "\\fmodern";
    case TextFont::FamilyClass::Script: return "\\fscript";
    case TextFont::FamilyClass::Decor: return "\\fdecor";
    case TextFont::FamilyClass::Tech: return "\\ftech";
    }
    // Reached only by a value outside the enumerators, which then counts as an unknown family.
    return "\\fnil";
}

// A point is 20 twips, so a 72 point margin gives 1440. lround rounds halves away from zero, so
// negative indents round like positive ones.
long twips(double points) { return std::lround(points * 20); }

void appendNumber(QByteArray &out, long long n)
{
    // A 64-bit number takes at most 20 characters with its sign, so the conversion cannot run out
    // of room. to_chars writes no terminator, hence the length from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, qsizetype(result.ptr - buffer));
}

// Replaces a missing font both when the tables are gathered and when formatting is written. Both
// must get the same value, or the body would name a font that the table lacks.
TextFont defaultFont()
{
    TextFont f;
    f.postScriptName = QStringLiteral("Helvetica");
    f.familyClass = TextFont::FamilyClass::Swiss;
    return f;
}

// What has been written so far for the character formatting. Font, size and colour start unset
// so that the first run names them, as macOS does; the rest start at the RTF defaults.
struct CharState {
    int font = -1;
    // In thousandths of a point. Half points would hide a change from 12.3 to 12.4, as both round
    // to 25.
    long sizeMilli = -1;
    int bold = 0;
    int italic = 0;
    int foreground = -1;
    int background = 0;
    int underline = 0;
    int underlineColor = 0;
    int strike = 0;
    int strikeColor = 0;
    int superscript = 0;
    long baselineHalf = 0;
    long kernTwips = 0;
    bool ucZero = false;
    bool westernBytes = true;   // the font's charset lets \'hh mean Windows-1252
};

class Writer {
public:
    // The text and the attributes are kept by reference and must outlive the writer.
    Writer(const AttributedString &text, const DocumentAttributes &doc, bool package)
        : m_text(text), m_doc(doc), m_package(package)
    {
    }

    QByteArray run();
    QMap<QString, FileWrapper> attachments() const { return m_files; }
    // Before run: names that files of a package keep, and names of files it does not hold.
    void claimPackageNames();
    bool wroteMissingFiles() const { return m_wroteMissingFiles; }

private:
    int fontIndex(const TextFont &font);
    int colorIndex(const std::optional<TextColor> &color);
    void collectTables();
    void writeHeader();
    void writeInfo();
    void writeBody();
    void writeParagraphStyle(const std::optional<ParagraphStyle> &style);
    void collectLists();
    int listFor(const QList<TextList> &levels);
    void writeListTables();
    qsizetype listMarkerEnd(qsizetype start, const std::optional<ParagraphStyle> &style) const;
    void openListText();
    void closeListText();
    void writeCharacterFormat(const TextAttributes &a);
    void writeChar(char16_t c, int codePage);
    void writeUnicode(char32_t c);
    // codePage 1252 writes Western characters as \'hh, 0 writes every non-ASCII one as \uN.
    void writeEscaped(const QString &s, bool lineBreaksAsPar, int codePage = 0);
    void writeAttachment(const TextAttachment &attachment);
    QString storedName(const FileWrapper &file, const QString &wanted);
    void openLink(const QString &url);
    void closeLink();
    void word(const char *w) { m_out.append(w); m_atLineStart = false; }
    void word(const char *w, long n)
    {
        m_out.append(w);
        appendNumber(m_out, n);
        m_atLineStart = false;
    }
    void newline()
    {
        m_out.append('\n');
        m_atLineStart = true;
    }

    const AttributedString &m_text;
    const DocumentAttributes &m_doc;
    const bool m_package;
    QByteArray m_out;
    // Tells whether m_out ends in a line break, so that formatting does not start a second one.
    // Code that appends to m_out directly has to keep it right itself.
    bool m_atLineStart = true;

    struct FontKey {
        QString name;
        TextFont::FamilyClass familyClass;
        int charset;
    };
    std::vector<FontKey> m_fonts;
    std::vector<TextColor> m_colors;   // from index 2 on
    QMap<QString, FileWrapper> m_files;
    struct TableIndices {
        int font = 0;
        int foreground = 0;
        int background = 0;
        int underlineColor = 0;
        int strikeColor = 0;
    };
    TableIndices indicesFor(const TextAttributes &a);
    // Keyed by the identity of attribute sets the text holds, which outlive the writer's run.
    std::unordered_map<const void *, TableIndices> m_indices;
    struct StoredFile {
        FileWrapper original;
        QString name;
    };
    // Files written so far, by preferred name and size.
    QHash<QString, std::vector<StoredFile>> m_stored;
    // Names that a new file must not get: those reserved for missing files and those already given
    // out.
    QSet<QString> m_taken;
    bool m_wroteMissingFiles = false;

    // One \ls per list: the levels of its deepest items, and where each paragraph's levels went.
    std::vector<QList<TextList>> m_lists;
    QHash<QList<TextList>, int> m_listOf;
    // Indexes into m_lists by first level, so that listFor compares only lists that can match.
    QHash<TextList, std::vector<int>> m_listsByOuterLevel;

    CharState m_state;
    // One saved state for each kind of group is enough: a link is closed before another opens, and
    // listMarkerEnd refuses a marker that holds a link, so these groups do not nest.
    CharState m_stateBeforeLink;
    CharState m_stateBeforeListText;
    bool m_inListText = false;
    QString m_openLink;
    bool m_inLink = false;
};

// Size, bold and italic are not compared, because the body states them in control words. A new
// font may be appended only until writeHeader has run; after that its index would point past the
// table in the file.
int Writer::fontIndex(const TextFont &font)
{
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        const FontKey &k = m_fonts[i];
        if (k.name == font.postScriptName && k.familyClass == font.familyClass && k.charset == font.charset)
            return int(i);
    }
    m_fonts.push_back(FontKey{font.postScriptName, font.familyClass, font.charset});
    return int(m_fonts.size()) - 1;
}

// No colour gives 0, and the first stored colour gets 2, the second 3. After push_back the size
// already counts the new entry, so adding 1 gives the same numbering as the loop.
int Writer::colorIndex(const std::optional<TextColor> &color)
{
    if (!color)
        return 0;
    for (size_t i = 0; i < m_colors.size(); ++i) {
        if (m_colors[i] == *color)
            return int(i) + 2;
    }
    m_colors.push_back(*color);
    return int(m_colors.size()) + 1;
}

// Has to visit the same values as indicesFor, down to the rule that a line's colour counts only
// when the line is drawn. A value passed over here would first turn up in the body, when the
// tables are already written.
void Writer::collectTables()
{
    for (const AttributedString::Run &run : m_text.runs()) {
        const TextAttributes &a = run.attributes;
        fontIndex(a.font().value_or(defaultFont()));
        colorIndex(a.foregroundColor());
        colorIndex(a.backgroundColor());
        if (a.underlineStyle())
            colorIndex(a.underlineColor());
        if (a.strikethroughStyle())
            colorIndex(a.strikethroughColor());
    }
    // A text without runs still needs a font, because writeBody states a format for it.
    if (m_fonts.empty())
        fontIndex(defaultFont());
}

void Writer::writeHeader()
{
    m_out.append("{\\rtf1\\ansi\\ansicpg1252\\cocoartf2822\n");
    word("\\cocoatextscaling", m_doc.textScaling.value_or(0));
    word("\\cocoaplatform", m_doc.platformCode.value_or(0));

    m_out.append("{\\fonttbl");
    // A line is broken once it has passed 100 bytes. The break falls between two entries, where
    // RTF readers ignore it.
    qsizetype lineStart = m_out.lastIndexOf('\n') + 1;
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        if (m_out.size() - lineStart > 100) {
            newline();
            lineStart = m_out.size();
        }
        // The number has to be the position in m_fonts, since that is what fontIndex returned for
        // the body.
        word("\\f", long(i));
        word(familyClassWord(m_fonts[i].familyClass));
        word("\\fcharset", m_fonts[i].charset);
        m_out.append(' ');
        writeEscaped(m_fonts[i].name, false);
        m_out.append(';');
    }
    m_out.append("}\n");

    // Index 1 is the white macOS always writes; text colours follow it.
    m_out.append("{\\colortbl;\\red255\\green255\\blue255;");
    lineStart = m_out.lastIndexOf('\n') + 1;
    // These 8-bit values serve readers that do not know the expanded table, which lists the same
    // colours in the same order with their colour space and finer components.
    for (const TextColor &c : m_colors) {
        if (m_out.size() - lineStart > 100) {
            newline();
            lineStart = m_out.size();
        }
        word("\\red", c.red8());
        word("\\green", c.green8());
        word("\\blue", c.blue8());
        m_out.append(';');
    }
    // The two empty entries hold the places of index 0 and of the fixed white, so that both tables
    // count alike.
    m_out.append("}\n{\\*\\expandedcolortbl;;");
    lineStart = m_out.lastIndexOf('\n') + 1;
    // Fractions become hundred-thousandths: 0.5 gives \c50000, and a value of 1.2 is clamped to
    // \c100000.
    auto component = [](double v) { return long(std::lround(std::clamp(v, 0.0, 1.0) * 100000)); };
    for (const TextColor &c : m_colors) {
        if (m_out.size() - lineStart > 100) {
            newline();
            lineStart = m_out.size();
        }
        switch (c.space) {
        case TextColor::Space::SRGB: word("\\cssrgb"); break;
        case TextColor::Space::GenericRGB: word("\\csgenericrgb"); break;
        case TextColor::Space::DeviceRGB: word("\\csdevicergb"); break;
        case TextColor::Space::GenericGray: word("\\csgray"); break;
        }
        // A grey has a single component, which is taken from the red field.
        if (c.space == TextColor::Space::GenericGray) {
            word("\\c", component(c.red));
        } else {
            word("\\c", component(c.red));
            word("\\c", component(c.green));
            word("\\c", component(c.blue));
        }
        // Alpha is one more \c after the colour's own components, so an opaque colour goes without
        // it.
        if (c.alpha < 1)
            word("\\c", component(c.alpha));
        if (!c.catalogName.isEmpty()) {
            word("\\cname ");
            writeEscaped(c.catalogName, false);
        }
        m_out.append(';');
    }
    m_out.append("}\n");
}

void Writer::writeInfo()
{
    // Pointers to the optionals keep an absent field apart from an empty one: the absent one is
    // left out, the empty one is written as a group without text.
    const std::pair<const char *, const std::optional<QString> *> fields[] = {
        {"\\title", &m_doc.title},       {"\\subject", &m_doc.subject},
        {"\\author", &m_doc.author},     {"\\keywords", &m_doc.keywords},
        {"\\doccomm", &m_doc.comment},   {"\\company", &m_doc.company},
        {"\\copyright", &m_doc.copyright},
    };
    bool any = false;
    for (const auto &f : fields)
        any = any || f.second->has_value();
    if (!any)
        return;
    m_out.append("{\\info");
    for (const auto &f : fields) {
        if (!f.second->has_value())
            continue;
        m_out.append("\n{");
        word(f.first);
        m_out.append(' ');
        m_state.ucZero = false;
        writeEscaped(**f.second, true, 1252);
        m_out.append('}');
    }
    m_out.append('}');
    m_state.ucZero = false;
}

void Writer::writeEscaped(const QString &s, bool lineBreaksAsPar, int codePage)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            writeUnicode(QChar::surrogateToUcs4(c, s.at(i + 1).unicode()));
            ++i;
        } else if (c == '\n' && lineBreaksAsPar) {
            m_out.append("\\\n");
        } else {
            writeChar(c, codePage);
        }
    }
}

void Writer::writeUnicode(char32_t c)
{
    auto one = [this](char16_t unit) {
        if (!m_state.ucZero) {
            m_out.append("\\uc0");
            m_state.ucZero = true;
        }
        m_out.append("\\u");
        appendNumber(m_out, unit);
        m_out.append(' ');
    };
    if (c > 0xFFFF) {
        one(QChar::highSurrogate(c));
        one(QChar::lowSurrogate(c));
    } else {
        one(char16_t(c));
    }
    m_atLineStart = false;
}

void Writer::writeChar(char16_t c, int codePage)
{
    if (c >= 0x20 && c < 0x7F) {
        if (c == '\\' || c == '{' || c == '}')
            m_out.append('\\');
        m_out.append(char(c));
        m_atLineStart = false;
        // As macOS writes it: every run of \u escapes after plain text starts with \uc0 again,
        // so readers that reset the skip count per paragraph read it right too.
        if (c != ' ')
            m_state.ucZero = false;
        return;
    }
    if (c == '\t') {
        m_out.append('\t');
        m_atLineStart = false;
        return;
    }
    if (c == 0x0C) {
        m_out.append("\\page ");
        m_atLineStart = false;
        return;
    }
    if (c >= 0x80 && codePage == 1252) {
        const int b = textcodec::windows1252Byte(c);
        if (b >= 0) {
            static const char hex[] = "0123456789abcdef";
            m_out.append("\\'");
            m_out.append(hex[b >> 4]);
            m_out.append(hex[b & 15]);
            m_atLineStart = false;
            return;
        }
    }
    writeUnicode(c);
}

// \pard puts the paragraph properties back to their defaults, so only deviating values need a word
// and nothing of the previous paragraph has to be undone. It leaves character formatting alone,
// which is why m_state is otherwise kept.
void Writer::writeParagraphStyle(const std::optional<ParagraphStyle> &style)
{
    const ParagraphStyle p = style.value_or(ParagraphStyle{});
    if (!m_atLineStart)
        newline();
    word("\\pard");
    m_state.ucZero = false;   // macOS states \uc0 again in every paragraph, and some readers need it
    // A kind word qualifies the \tx that follows it and so has to come first; a left tab is the
    // default and needs none.
    for (const TextTab &tab : p.tabStops) {
        switch (tab.kind) {
        case TextTab::Kind::Left: break;
        case TextTab::Kind::Right: word("\\tqr"); break;
        case TextTab::Kind::Center: word("\\tqc"); break;
        case TextTab::Kind::Decimal: word("\\tqdec"); break;
        }
        word("\\tx", twips(tab.location));
    }
    if (p.defaultTabInterval > 0)
        word("\\pardeftab", twips(p.defaultTabInterval));
    if (p.headIndent != 0)
        word("\\li", twips(p.headIndent));
    // \fi counts from \li: a head indent of 36 with the first line at 18 gives \li720\fi-360.
    if (p.firstLineHeadIndent != p.headIndent)
        word("\\fi", twips(p.firstLineHeadIndent - p.headIndent));
    if (p.tailIndent < 0)
        word("\\ri", twips(-p.tailIndent));
    // With \slmult1 the value 240 means single spacing, so a multiple of 1.5 gives \sl360. A
    // multiple takes precedence, and minimum and maximum heights are then not written.
    if (p.lineHeightMultiple > 0) {
        word("\\sl", std::lround(p.lineHeightMultiple * 240));
        word("\\slmult1");
    } else if (p.minimumLineHeight > 0 && p.minimumLineHeight == p.maximumLineHeight) {
        // A negative \sl is an exact height: 14 points for both limits gives \sl-280. The positive
        // one in the next branch is a minimum that taller text may exceed.
        word("\\sl", -twips(p.minimumLineHeight));
    } else {
        if (p.minimumLineHeight > 0)
            word("\\sl", twips(p.minimumLineHeight));
        if (p.maximumLineHeight > 0)
            word("\\slmaximum", twips(p.maximumLineHeight));
    }
    if (p.lineSpacing > 0)
        word("\\slleading", twips(p.lineSpacing));
    if (p.paragraphSpacing > 0)
        word("\\sa", twips(p.paragraphSpacing));
    if (p.paragraphSpacingBefore > 0)
        word("\\sb", twips(p.paragraphSpacingBefore));
    switch (p.alignment) {
    case TextAlignment::Natural: break;
    case TextAlignment::Left: word("\\ql"); break;
    case TextAlignment::Right: word("\\qr"); break;
    case TextAlignment::Center: word("\\qc"); break;
    case TextAlignment::Justified: word("\\qj"); break;
    }
    switch (p.baseWritingDirection) {
    case WritingDirection::Natural: word("\\pardirnatural"); break;
    case WritingDirection::LeftToRight: word("\\ltrpar"); break;
    case WritingDirection::RightToLeft: word("\\rtlpar"); break;
    }
    word("\\partightenfactor0");
    newline();
    // \ls counts from 1 and \ilvl from 0, so an item two levels deep in the first list gives
    // \ls1\ilvl1. The lookup finds only what collectLists has registered.
    if (!p.textLists.isEmpty()) {
        const int list = m_listOf.value(p.textLists, -1);
        if (list >= 0) {
            word("\\ls", list + 1);
            word("\\ilvl", long(p.textLists.size()) - 1);
            newline();
        }
    }
    // A new line of character formatting follows, as macOS writes it.
    m_out.append('\n');
}

// A paragraph takes its style from the run that holds its first character, as in writeBody.
// paragraphStart carries over between runs: with runs ending at 10 and 30 and line feeds at 4 and
// 20, the starts 0 and 5 fall to the first run and 21 to the second.
void Writer::collectLists()
{
    const QString &s = m_text.string();
    qsizetype paragraphStart = 0;
    for (const AttributedString::Run &run : m_text.runs()) {
        const std::optional<ParagraphStyle> &style = run.attributes.paragraphStyle();
        while (paragraphStart < run.range.end()) {
            if (style && !style->textLists.isEmpty())
                listFor(style->textLists);
            const qsizetype end = s.indexOf(QLatin1Char('\n'), paragraphStart);
            if (end < 0)
                return;
            paragraphStart = end + 1;
        }
    }
}

// Finds or creates the list that these levels belong to. levels must not be empty, because its
// first entry selects the candidates.
int Writer::listFor(const QList<TextList> &levels)
{
    const auto known = m_listOf.constFind(levels);
    if (known != m_listOf.cend())
        return *known;
    // Items of one list at different depths share its outer levels.
    std::vector<int> &candidates = m_listsByOuterLevel[levels.first()];
    int found = -1;
    for (const int candidate : candidates) {
        QList<TextList> &list = m_lists[size_t(candidate)];
        const qsizetype n = std::min(list.size(), levels.size());
        // Levels are compared as far as both reach: [A] and then [A, B] make one list that grows
        // to two levels, while a later [A, C] starts a new one. Growing leaves earlier paragraphs
        // valid, since their levels remain the beginning of the list.
        if (std::equal(list.cbegin(), list.cbegin() + n, levels.cbegin())) {
            if (levels.size() > list.size())
                list = levels;
            found = candidate;
            break;
        }
    }
    if (found < 0) {
        m_lists.push_back(levels);
        found = int(m_lists.size()) - 1;
        candidates.push_back(found);
    }
    m_listOf.insert(levels, found);
    return found;
}

// Has to run after collectLists, because until then a list can still gain levels.
void Writer::writeListTables()
{
    if (m_lists.empty())
        return;
    static const char hex[] = "0123456789abcdef";
    auto byte = [this](int b) {
        m_out.append("\\'");
        m_out.append(hex[(b >> 4) & 15]);
        m_out.append(hex[b & 15]);
    };
    m_out.append("{\\*\\listtable");
    for (size_t i = 0; i < m_lists.size(); ++i) {
        if (i > 0)
            m_out.append('\n');
        const QList<TextList> &levels = m_lists[i];
        const long number = long(i) + 1;
        word("{\\list\\listtemplateid", number);
        word("\\listhybrid");
        for (qsizetype k = 0; k < levels.size(); ++k) {
            const TextList &level = levels.at(k);
            const rtflists::LevelText text = rtflists::levelText(levels, k);
            word("{\\listlevel\\levelnfc", text.numberFormat);
            word("\\levelnfcn", text.numberFormat);
            word("\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat", level.startingItemNumber);
            if (level.prependEnclosingMarker)
                word("\\levelprepend");
            word("\\levelspace360\\levelindent0{\\*\\levelmarker ");
            m_state.ucZero = false;
            writeEscaped(level.markerFormat, false);
            // Gives each level a number of its own: the third level of the second list gets 1 *
            // 100 + 2 + 1 = 103.
            word("}{\\leveltext\\leveltemplateid", long(i) * 100 + long(k) + 1);
            // A length, then the characters; those below 9 stand for the numbers of levels.
            const QString characters = text.text.left(255);
            // The length is a single byte, hence the cut at 255 characters.
            byte(int(characters.size()));
            QByteArray numbers;
            m_state.ucZero = false;
            for (qsizetype c = 0; c < characters.size(); ++c) {
                const char16_t u = characters.at(c).unicode();
                // A placeholder goes out as a byte, and its position, counted from 1, is kept for
                // \levelnumbers. A text of placeholder 0 and a full stop gives \'02\'00. here and
                // \'01 there.
                if (u <= rtflists::MaxLevelPlaceholder) {
                    byte(u);
                    numbers.append(char(c + 1));
                } else if (u == ';') {
                    // As a bare character the semicolon would end the level text early.
                    byte(u);
                } else {
                    writeChar(u, 0);
                }
            }
            m_out.append(";}{\\levelnumbers");
            for (const char position : numbers)
                byte(static_cast<unsigned char>(position));
            m_out.append(";}");
            // Each level moves in by 720 twips, half an inch: 720, 1440, 2160. The first line
            // hangs 360 to the left to leave room for the marker.
            word("\\fi-360\\li", 720 * (long(k) + 1));
            word("\\lin", 720 * (long(k) + 1));
            m_out.append(" }");
        }
        m_out.append("{\\listname ;}");
        word("\\listid", number);
        m_out.append('}');
    }
    m_out.append("}\n{\\*\\listoverridetable");
    // One override for each list, under the same number, lets the \ls in the body be the list's
    // index plus 1.
    for (size_t i = 0; i < m_lists.size(); ++i) {
        word("{\\listoverride\\listid", long(i) + 1);
        word("\\listoverridecount0\\ls", long(i) + 1);
        m_out.append('}');
    }
    m_out.append("}\n");
    m_atLineStart = true;
}

// The marker of a list item is text at its start, a tab, the marker and a tab, as the Cocoa text
// system keeps it; no attribute marks it, so what is typed beside a marker never joins it. Text
// of that shape at the start of a list paragraph, as {\listtext} reads, is written as that group
// again: readers that draw markers from the list table leave it out.
qsizetype Writer::listMarkerEnd(qsizetype start, const std::optional<ParagraphStyle> &style) const
{
    // The result is the index just past the second tab, or -1 when the text has no such shape: a
    // tab, "1.", a tab and "Milk" from index 0 give 4.
    constexpr qsizetype MaxMarkerLength = 32;
    const QString &s = m_text.string();
    if (!style || style->textLists.isEmpty() || start >= s.size() || s.at(start) != QLatin1Char('\t'))
        return -1;
    // The bound also keeps a long paragraph that merely begins with a tab from being searched to
    // its end.
    for (qsizetype j = start + 1; j < s.size() && j <= start + 1 + MaxMarkerLength; ++j) {
        const char16_t c = s.at(j).unicode();
        if (c == u'\t') {
            if (j == start + 1)
                return -1;
            // Links and attachments stay out of the group.
            for (qsizetype k = start; k <= j;) {
                // The marker can span several attribute sets, so the check moves from range to
                // range until it has passed the second tab.
                TextRange range;
                const TextAttributes a = m_text.attributesAt(k, &range);
                if (!a.link().isEmpty() || a.attachment())
                    return -1;
                k = range.end();
            }
            return j + 1;
        }
        if (c == u'\n' || c == 0x2028 || c == 0x2029 || c == 0x0C || c == TextAttachment::Character)
            return -1;
    }
    return -1;
}

// No space follows the word, because the first character in the group is the marker's tab, which
// already ends it. The state is saved here so that formatting inside the group can be forgotten
// when it closes.
void Writer::openListText()
{
    m_out.append("{\\listtext");
    m_atLineStart = false;
    m_stateBeforeListText = m_state;
    m_inListText = true;
}

void Writer::closeListText()
{
    m_out.append('}');
    m_atLineStart = false;
    m_inListText = false;
    // The group restored what was in effect before it.
    m_state = m_stateBeforeListText;
}

Writer::TableIndices Writer::indicesFor(const TextAttributes &a)
{
    // Runs share attribute sets: look each set's table entries up once.
    const auto cached = m_indices.find(a.identity());
    if (cached != m_indices.end())
        return cached->second;
    // collectTables has already entered these values, so the lookups find existing entries and the
    // tables in the file stay complete.
    TableIndices t;
    t.font = fontIndex(a.font().value_or(defaultFont()));
    t.foreground = colorIndex(a.foregroundColor());
    t.background = colorIndex(a.backgroundColor());
    t.underlineColor = a.underlineStyle() ? colorIndex(a.underlineColor()) : 0;
    t.strikeColor = a.strikethroughStyle() ? colorIndex(a.strikethroughColor()) : 0;
    m_indices.emplace(a.identity(), t);
    return t;
}

// Writes only what differs from m_state and then updates it, so a run that looks like the previous
// one adds nothing. This works only while m_state matches what a reader has in effect at this
// point of the output.
void Writer::writeCharacterFormat(const TextAttributes &a)
{
    const TextFont font = a.font().value_or(defaultFont());
    const TableIndices t = indicesFor(a);
    const int f = t.font;
    const long sizeMilli = std::lround(font.pointSize * 1000);
    const int fg = t.foreground;
    const int bg = t.background;
    const int ul = a.underlineStyle();
    const int ulc = t.underlineColor;
    const int st = a.strikethroughStyle();
    const int stc = t.strikeColor;
    const long baseline = std::lround(a.baselineOffset() * 2);
    const long kern = std::lround(a.kern() * 20);

    QByteArray group;
    auto flushGroup = [&]() {
        if (group.isEmpty())
            return;
        if (!m_atLineStart)
            newline();
        m_out.append(group);
        // The space delimits the last control word. Without it, text that begins with a letter or
        // digit would be read as part of that word.
        m_out.append(' ');
        m_atLineStart = false;
        group.clear();
    };
    // macOS puts each change of formatting on a new line: font, traits and size first, then
    // each colour and decoration as its own group.
    QByteArray line;
    auto add = [&](const char *w, long n, bool withNumber = true) {
        line.append(w);
        if (withNumber)
            appendNumber(line, n);
    };
    // Font, traits and size stay together in line until the first call; later calls add one colour
    // or decoration each, with a space between the parts.
    auto endGroup = [&]() {
        if (!line.isEmpty()) {
            if (!group.isEmpty())
                group.append(' ');
            group.append(line);
            line.clear();
        }
    };

    if (f != m_state.font) {
        add("\\f", f);
        m_state.font = f;
        m_state.westernBytes = textcodec::codePageForCharset(font.charset) == 0;
    }
    if (int(font.bold) != m_state.bold) {
        line.append(font.bold ? "\\b" : "\\b0");
        m_state.bold = font.bold;
    }
    if (int(font.italic) != m_state.italic) {
        line.append(font.italic ? "\\i" : "\\i0");
        m_state.italic = font.italic;
    }
    if (sizeMilli != m_state.sizeMilli) {
        // \fs counts half points. 12.5 points give \fs25 exactly, while 12.3 points also round to
        // 25, so \fsmilli12300 is added to keep the real size.
        const long half = std::lround(font.pointSize * 2);
        add("\\fs", half);
        if (half * 500 != sizeMilli)
            add("\\fsmilli", sizeMilli);
        m_state.sizeMilli = sizeMilli;
    }
    endGroup();
    if (fg != m_state.foreground) {
        add("\\cf", fg);
        m_state.foreground = fg;
        endGroup();
    }
    if (bg != m_state.background) {
        add("\\cb", bg);
        m_state.background = bg;
        endGroup();
    }
    if (ul != m_state.underline || ulc != m_state.underlineColor) {
        const int pattern = ul & 0x0F00;
        if (!ul) line.append("\\ulnone");
        else if (ul & UnderlineStyle::ByWord) line.append("\\ulw");
        else if (pattern == UnderlineStyle::PatternDot) line.append("\\uld");
        else if (pattern == UnderlineStyle::PatternDash) line.append("\\uldash");
        else if (pattern == UnderlineStyle::PatternDashDot) line.append("\\uldashd");
        else if (pattern == UnderlineStyle::PatternDashDotDot) line.append("\\uldashdd");
        else if ((ul & 0x0F) == UnderlineStyle::Double) line.append("\\uldb");
        else if ((ul & 0x0F) == UnderlineStyle::Thick) line.append("\\ulth");
        else line.append("\\ul");
        endGroup();
        // The colour index is stated even when it is 0, which takes back the colour of an earlier
        // underline.
        if (ul) {
            add("\\ulc", ulc);
            endGroup();
        }
        m_state.underline = ul;
        m_state.underlineColor = ulc;
    }
    if (st != m_state.strike || stc != m_state.strikeColor) {
        if (!st) line.append("\\strike0");
        else if ((st & 0x0F) == UnderlineStyle::Double) line.append("\\striked1");
        else line.append("\\strike");
        if (st)
            add("\\strikec", stc);
        endGroup();
        m_state.strike = st;
        m_state.strikeColor = stc;
    }
    // Only the direction is kept, so a superscript of 2 is written like one of 1.
    const int sup = a.superscript() > 0 ? 1 : a.superscript() < 0 ? -1 : 0;
    if (sup != m_state.superscript) {
        line.append(sup > 0 ? "\\super" : sup < 0 ? "\\sub" : "\\nosupersub");
        endGroup();
        m_state.superscript = sup;
    }
    if (baseline != m_state.baselineHalf) {
        if (baseline >= 0)
            add("\\up", baseline);
        else
            add("\\dn", -baseline);
        endGroup();
        m_state.baselineHalf = baseline;
    }
    if (kern != m_state.kernTwips) {
        // \expnd counts quarter points, which are 5 twips each, and \expndtw counts twips: a kern
        // of 1 point gives \expnd4\expndtw20.
        add("\\expnd", std::lround(kern / 5.0));
        add("\\expndtw", kern);
        endGroup();
        m_state.kernTwips = kern;
    }
    flushGroup();
}

void Writer::openLink(const QString &url)
{
    // Formatting written inside the field is undone when its group ends, so closeLink needs the
    // state from before it.
    m_stateBeforeLink = m_state;
    m_out.append("{\\field{\\*\\fldinst{HYPERLINK \"");
    QString escaped = url;
    // The address stands between quotes in the instruction, and a quote within it would end it
    // early.
    escaped.replace(QLatin1Char('"'), QLatin1String("%22"));
    writeEscaped(escaped, false);
    m_state.ucZero = m_stateBeforeLink.ucZero;   // the instruction's group ended
    m_out.append("\"}}{\\fldrslt ");
    m_atLineStart = false;
    m_inLink = true;
    m_openLink = url;
}

// Does nothing when no link is open, so callers need not check. Clearing m_openLink makes a link
// that continues in the next paragraph open a field of its own there.
void Writer::closeLink()
{
    if (!m_inLink)
        return;
    m_out.append("}}");
    m_atLineStart = false;
    m_inLink = false;
    m_openLink.clear();
    // The group restored what was in effect before it.
    m_state = m_stateBeforeLink;
}

namespace {

QString preferredNameOf(const FileWrapper &file)
{
    return file.preferredFilename().isEmpty() ? file.filename() : file.preferredFilename();
}

// Only narrows the search; storedName still compares the files themselves. The null character
// separates the name from the size, so digits at the end of a name cannot run into it.
QString storedFileKey(const FileWrapper &file)
{
    return preferredNameOf(file) + QChar(0) + QString::number(file.regularFileContents().size());
}

// The name of the text file is excluded because writePackage stores the RTF under it and would
// replace an attachment of that name.
bool isAttachmentName(const QString &name)
{
    return isPlainFileNameComponent(name) && name != rtfd::TextFileName;
}

} // namespace

void Writer::claimPackageNames()
{
    // References to files the package lacks keep their names, and so do files that come from a
    // package under their own names (a text read from one); only new files get new names.
    QList<FileWrapper> own;
    const QString &s = m_text.string();
    for (const AttributedString::Run &run : m_text.runs()) {
        // An attachment counts only when its run holds the attachment character, since writeBody
        // writes it only at that character.
        const std::optional<TextAttachment> &attachment = run.attributes.attachment();
        if (!attachment || !QStringView(s).mid(run.range.location, run.range.length).contains(QChar(TextAttachment::Character)))
            continue;
        // Names of missing files are reserved during this loop, while files that are present wait
        // in own, so no present file can take a missing one's name first.
        if (attachment->isMissingFile()) {
            if (isAttachmentName(attachment->missingFilename()))
                m_taken.insert(attachment->missingFilename());
        } else if (!attachment->fileWrapper().isNull() && isAttachmentName(attachment->fileWrapper().filename())) {
            own.append(attachment->fileWrapper());
        }
    }
    // A name that two different files claim stays with the first; the other gets a new one.
    for (const FileWrapper &file : own) {
        // Storing the file now makes the later call from writeAttachment find it and return this
        // name, although that call proposes the preferred name.
        if (!m_taken.contains(file.filename()))
            storedName(file, file.filename());
    }
}

QString Writer::storedName(const FileWrapper &original, const QString &wanted)
{
    // The same file twice is stored once and named twice, as macOS does.
    std::vector<StoredFile> &stored = m_stored[storedFileKey(original)];
    for (const StoredFile &f : stored) {
        if (sameFileWrapper(f.original, original))
            return f.name;
    }
    // The result is entered in m_taken at once, so that the next file cannot be given the same
    // name.
    const QString name = rtfd::uniqueName(wanted, m_taken);
    m_taken.insert(name);
    stored.push_back(StoredFile{original, name});
    // The copy for the package carries the final name in both fields, in agreement with its key
    // there. The original stays in m_stored for comparison with later attachments.
    FileWrapper file = original;
    file.setPreferredFilename(name);
    file.setFilename(name);
    m_files.insert(name, file);
    return name;
}

void Writer::writeAttachment(const TextAttachment &attachment)
{
    QString name;
    if (attachment.isMissingFile()) {
        // Reserved by claimPackageNames; the file itself is not the writer's to make.
        name = attachment.missingFilename();
        // An unusable name writes nothing at all, so the attachment leaves no trace in the text.
        if (!isAttachmentName(name))
            return;
        m_wroteMissingFiles = true;
    } else {
        const FileWrapper &file = attachment.fileWrapper();
        if (file.isNull())
            return;
        name = storedName(file, preferredNameOf(file));
    }
    const bool ucZero = m_state.ucZero;
    m_out.append("{{\\NeXTGraphic ");
    writeEscaped(name, false);
    const QSizeF bounds = attachment.bounds();
    // Without a real size the words are left out; otherwise the points are turned into twips, so a
    // width of 100 gives \width2000.
    if (!bounds.isEmpty()) {
        m_out.append(' ');
        word("\\width", twips(bounds.width()));
        m_out.append(' ');
        word("\\height", twips(bounds.height()));
    }
    m_out.append(" \\appleattachmentpadding0 \\appleembedtype0 \\appleaqc\n}\xac}");
    m_state.ucZero = ucZero;
    m_atLineStart = false;
}

// Paragraph marks, markers, links and formatting are handled at the current index before its
// character is written. Each pass either consumes characters or has the conditions tested again,
// so their order decides which group a character lands in.
void Writer::writeBody()
{
    const QString &s = m_text.string();
    const QChar *chars = s.constData();
    std::optional<ParagraphStyle> currentStyle;
    bool styleWritten = false;
    bool paragraphStart = true;
    qsizetype listTextEnd = -1;

    for (const AttributedString::Run &run : m_text.runs()) {
        const TextAttributes &a = run.attributes;
        // Cleared again within a run when list text ends or the link changes, because the state in
        // effect may then no longer fit the run.
        bool formatWritten = false;
        qsizetype i = run.range.location;
        const qsizetype end = run.range.end();
        while (i < end) {
            // Tested first, so that a line feed right after the marker is already outside the
            // group. The end of the marker can lie inside a run or at the start of the next one.
            if (m_inListText && i == listTextEnd) {
                closeListText();
                formatWritten = false;
            }
            if (paragraphStart) {
                // Paragraph properties carry over to the next paragraph in RTF, so an unchanged
                // style is not repeated.
                if (!styleWritten || a.paragraphStyle() != currentStyle) {
                    closeLink();
                    writeParagraphStyle(a.paragraphStyle());
                    currentStyle = a.paragraphStyle();
                    styleWritten = true;
                }
                paragraphStart = false;
                listTextEnd = listMarkerEnd(i, a.paragraphStyle());
                if (listTextEnd > i) {
                    // Written before the group opens, so that the formatting still holds for the
                    // text behind the marker.
                    if (!formatWritten) {
                        writeCharacterFormat(a);
                        formatWritten = true;
                    }
                    openListText();
                }
            }
            if (chars[i] == QLatin1Char('\n')) {
                // Paragraph ends stay outside links, so \pard is never inside a group.
                closeLink();
                if (!formatWritten) {
                    writeCharacterFormat(a);
                    formatWritten = true;
                }
                // A backslash before a line break is a paragraph mark, the same as \par.
                m_out.append("\\\n");
                m_atLineStart = true;
                paragraphStart = true;
                ++i;
                continue;
            }
            // An empty m_openLink means that no link is open, so this one comparison covers
            // opening, closing and changing a link.
            if (a.link() != m_openLink) {
                closeLink();
                if (!a.link().isEmpty())
                    openLink(a.link());
                formatWritten = false;
            }
            if (!formatWritten) {
                writeCharacterFormat(a);
                formatWritten = true;
            }
            // Plain ASCII up to the next special character goes out in one piece.
            qsizetype j = i;
            // Stopping at the marker's end brings the loop round to the test that closes the
            // group.
            const qsizetype stop = m_inListText ? std::min(end, listTextEnd) : end;
            while (j < stop) {
                const char16_t c = chars[j].unicode();
                if (c < 0x20 || c > 0x7E || c == '\\' || c == '{' || c == '}')
                    break;
                ++j;
            }
            if (j > i) {
                const qsizetype old = m_out.size();
                // The characters found are all plain ASCII, one byte each, so the output can grow
                // by their number and be filled in place.
                m_out.resize(old + (j - i));
                char *dst = m_out.data() + old;
                for (qsizetype k = i; k < j; ++k) {
                    *dst++ = char(chars[k].unicode());
                    if (chars[k].unicode() != ' ')
                        m_state.ucZero = false;   // see writeChar
                }
                m_atLineStart = false;
                i = j;
                continue;
            }
            const char16_t c = chars[i].unicode();
            // Outside a package there is no place for the file, and the character is dropped.
            // Without an attachment the same character is written like ordinary text.
            if (c == TextAttachment::Character && a.attachment()) {
                if (m_package)
                    writeAttachment(*a.attachment());
            } else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && chars[i + 1].isLowSurrogate()) {
                writeUnicode(QChar::surrogateToUcs4(c, chars[i + 1].unicode()));
                ++i;
            } else {
                writeChar(c, m_state.westernBytes ? 1252 : 0);
            }
            ++i;
        }
    }
    // Text that ends with its marker leaves the group open, because the loop does not come round
    // to the test again.
    if (m_inListText)
        closeListText();
    closeLink();
    // An empty text still states a paragraph and a character format, so the file names a font.
    if (!styleWritten)
        writeParagraphStyle(std::nullopt);
    if (m_text.isEmpty())
        writeCharacterFormat(TextAttributes());
}

QByteArray Writer::run()
{
    // Room for the text and an eighth more for its formatting. This is an estimate that saves
    // reallocations, not a limit.
    m_out.reserve(m_text.length() + m_text.length() / 8 + 1024);
    collectTables();
    collectLists();
    writeHeader();
    writeListTables();
    m_state.ucZero = false;   // a \uc0 inside the tables ended with their groups
    writeInfo();

    if (m_doc.paperSize) {
        word("\\paperw", twips(m_doc.paperSize->width()));
        word("\\paperh", twips(m_doc.paperSize->height()));
    }
    // Left and right margins are stated even when unset, with 72 points giving 1440; top and
    // bottom margins appear only when they are set.
    word("\\margl", twips(m_doc.leftMargin.value_or(72)));
    word("\\margr", twips(m_doc.rightMargin.value_or(72)));
    if (m_doc.topMargin)
        word("\\margt", twips(*m_doc.topMargin));
    if (m_doc.bottomMargin)
        word("\\margb", twips(*m_doc.bottomMargin));
    if (m_doc.viewSize) {
        word("\\vieww", twips(m_doc.viewSize->width()));
        word("\\viewh", twips(m_doc.viewSize->height()));
    }
    word("\\viewkind", m_doc.viewKind.value_or(0));
    if (m_doc.viewZoom)
        word("\\viewscale", *m_doc.viewZoom);
    newline();
    // The same function serves the splice, so a background written here and one replaced there
    // have the same form.
    if (m_doc.backgroundColor) {
        m_out.append(rtfBackgroundGroup(*m_doc.backgroundColor));
        newline();
    }
    if (m_doc.defaultTabInterval) {
        word("\\deftab", twips(*m_doc.defaultTabInterval));
        newline();
    }
    writeBody();
    m_out.append('}');
    return m_out;
}

} // namespace

QByteArray RtfWriter::write(const AttributedString &text, const DocumentAttributes &documentAttributes)
{
    // With the package flag off, attachments are not written and no files are collected.
    Writer writer(text, documentAttributes, false);
    return writer.run();
}

FileWrapper RtfWriter::writePackage(const AttributedString &text, const DocumentAttributes &documentAttributes)
{
    Writer writer(text, documentAttributes, true);
    // Has to precede run, which names files as it meets them: a new file early in the text could
    // otherwise get the name that a later one already owns.
    writer.claimPackageNames();
    const QByteArray rtf = writer.run();
    // Complete only after run, since new files are stored while the body is written.
    QMap<QString, FileWrapper> children = writer.attachments();
    FileWrapper txt = FileWrapper::regularFile(rtf, rtfd::TextFileName);
    txt.setFilename(rtfd::TextFileName);
    children.insert(rtfd::TextFileName, txt);
    FileWrapper package = FileWrapper::directory(children);
    // A file the text refers to may arrive while the note is open; replacing the whole package
    // would delete it. Such a package is updated in place and loses no file.
    package.setUpdatesPackageInPlace(writer.wroteMissingFiles());
    return package;
}

} // namespace platform
