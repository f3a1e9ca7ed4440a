/*
 * Turns RTF bytes into attributed text in one pass over the input and a second one over what it
 * gathered. parse splits the bytes into braces, control words and text; each open group carries
 * its own copy of the formatting and a destination, which decides where emitChars sends decoded
 * characters. Bytes of 8-bit text wait in m_bytes until flushBytes decodes them, so a change of
 * group or format has to flush first. Body text leaves character runs and paragraph ends behind,
 * and buildResult combines the two. The first failure is kept in m_error and no partial text is
 * returned.
 */
#include "platform/text/RtfReader.h"

#include "platform/text/CodePage_p.h"
#include "platform/text/RtfLists_p.h"
#include "platform/text/Rtfd_p.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(lcRtfReader, "skerrit.text.rtf")

namespace platform {

namespace {

// Says what becomes of a group's characters. Nested groups inherit the value through the copy in
// pushGroup, so skipping a group skips what is nested in it, apart from the ways out that
// controlWord knows.
enum class Dest : quint8 {
    Text,
    Skip,          // ignored entirely
    ObjectSkip,    // an \object: ignored but for its \result
    UprSkip,       // the ANSI half of \upr: ignored but for its \ud
    FontTable,
    ColorTable,
    ExpandedColorTable,
    Info,
    InfoField,
    FieldInstruction,
    NeXTGraphic,
    Background,
    ShapeName,
    ShapeValue,
    ListTable,
    ListLevelMarker,
    ListLevelText,
    ListOverrideTable,
};

// FNil to FTech must stay next to each other and in this order: controlWord subtracts FNil to
// index its array of family classes.
enum class Word {
    Unknown,
    // header and document
    Rtf, Ansi, Mac, Pc, Pca, AnsiCpg, Deff, CocoaTextScaling, CocoaPlatform,
    PaperW, PaperH, MargL, MargR, MargT, MargB, ViewW, ViewH, ViewKind, ViewScale, DefTab,
    // destinations
    FontTable, ColorTable, ExpandedColorTable, Info, Title, Subject, Author, Keywords, DocComm,
    Company, Copyright, Field, FldInst, FldRslt, ListText, PnText, NeXTGraphic, Background, Shp,
    ShpInst, Sp, Sn, Sv, Pict, Object, Result, Upr, Ud, Footnote, SkipDestination,
    // lists
    ListTable, List, ListLevel, LevelNfc, LevelStartAt, LevelPrepend, LevelMarker, LevelText, ListId,
    ListOverrideTable, ListOverride, Ls, Ilvl,
    // font and colour tables
    F, FCharset, Cpg, FNil, FRoman, FSwiss, FModern, FScript, FDecor, FTech, Red, Green, Blue,
    CsGenericRgb, CsSrgb, CsDeviceRgb, CsGray, CName, C,
    // characters
    Par, Sect, Line, Page, Tab, Cell, NestCell, Row, NestRow, EmDash, EnDash, Bullet, LQuote,
    RQuote, LDblQuote, RDblQuote, EmSpace, EnSpace, QmSpace, Zwj, Zwnj, LtrMark, RtlMark, U, Uc,
    Bin, ChFtn,
    // character formatting
    Plain, Fs, FsMilli, B, I, Ul, UlD, UlDash, UlDashD, UlDashDD, UlDb, UlTh, UlW, UlWave,
    UlNone, UlC, Strike, StrikeD, StrikeC, Cf, Cb, Highlight, Super, Sub, NoSuperSub, Up, Dn,
    Expnd, ExpndTw, V,
    // paragraph formatting
    Pard, Ql, Qr, Qc, Qj, QNatural, PardirNatural, LtrPar, RtlPar, Li, Ri, Fi, Tx, Tqr, Tqc,
    TqDec, ParDefTab, Sl, SlMult, SlLeading, SlMaximum, SlMinimum, Sa, Sb,
    // attachments
    Width, Height,
};

// Built on the first call and shared by all parsers. The keys are views of string literals, so
// they stay valid; lookup is case-sensitive. A destination whose text must not reach the body
// needs an entry mapped to SkipDestination, because an unlisted word without \* is ignored while
// its group's text is kept.
const std::unordered_map<std::string_view, Word> &wordTable()
{
    static const std::unordered_map<std::string_view, Word> table = {
        {"rtf", Word::Rtf}, {"ansi", Word::Ansi}, {"mac", Word::Mac}, {"pc", Word::Pc},
        {"pca", Word::Pca}, {"ansicpg", Word::AnsiCpg}, {"deff", Word::Deff},
        {"cocoatextscaling", Word::CocoaTextScaling}, {"cocoaplatform", Word::CocoaPlatform},
        {"paperw", Word::PaperW}, {"paperh", Word::PaperH}, {"margl", Word::MargL},
        {"margr", Word::MargR}, {"margt", Word::MargT}, {"margb", Word::MargB},
        {"vieww", Word::ViewW}, {"viewh", Word::ViewH}, {"viewkind", Word::ViewKind},
        {"viewscale", Word::ViewScale}, {"deftab", Word::DefTab},
        {"fonttbl", Word::FontTable}, {"colortbl", Word::ColorTable},
        {"expandedcolortbl", Word::ExpandedColorTable}, {"info", Word::Info},
        {"title", Word::Title}, {"subject", Word::Subject}, {"author", Word::Author},
        {"keywords", Word::Keywords}, {"doccomm", Word::DocComm}, {"company", Word::Company},
        {"copyright", Word::Copyright}, {"field", Word::Field}, {"fldinst", Word::FldInst},
        {"fldrslt", Word::FldRslt}, {"listtext", Word::ListText}, {"pntext", Word::PnText},
        {"NeXTGraphic", Word::NeXTGraphic}, {"background", Word::Background}, {"shp", Word::Shp},
        {"shpinst", Word::ShpInst}, {"sp", Word::Sp}, {"sn", Word::Sn}, {"sv", Word::Sv},
        {"pict", Word::Pict}, {"object", Word::Object}, {"result", Word::Result},
        {"upr", Word::Upr}, {"ud", Word::Ud}, {"footnote", Word::Footnote},
        // destinations of other writers whose text is not document text
        {"listtable", Word::ListTable}, {"list", Word::List}, {"listlevel", Word::ListLevel},
        {"levelnfc", Word::LevelNfc}, {"levelstartat", Word::LevelStartAt},
        {"levelprepend", Word::LevelPrepend}, {"levelmarker", Word::LevelMarker},
        {"leveltext", Word::LevelText}, {"listid", Word::ListId},
        {"listoverridetable", Word::ListOverrideTable}, {"listoverride", Word::ListOverride},
        {"ls", Word::Ls}, {"ilvl", Word::Ilvl},
        {"stylesheet", Word::SkipDestination}, {"revtbl", Word::SkipDestination},
        {"rsidtbl", Word::SkipDestination}, {"generator", Word::SkipDestination},
        {"xmlnstbl", Word::SkipDestination}, {"header", Word::SkipDestination},
        {"headerl", Word::SkipDestination}, {"headerr", Word::SkipDestination},
        {"headerf", Word::SkipDestination}, {"footer", Word::SkipDestination},
        {"footerl", Word::SkipDestination}, {"footerr", Word::SkipDestination},
        {"footerf", Word::SkipDestination}, {"ftnsep", Word::SkipDestination},
        {"ftnsepc", Word::SkipDestination}, {"aftnsep", Word::SkipDestination},
        {"aftnsepc", Word::SkipDestination}, {"pn", Word::SkipDestination},
        {"themedata", Word::SkipDestination}, {"colorschememapping", Word::SkipDestination},
        {"datastore", Word::SkipDestination}, {"latentstyles", Word::SkipDestination},
        {"nonshppict", Word::SkipDestination}, {"template", Word::SkipDestination},
        {"filetbl", Word::SkipDestination}, {"comment", Word::SkipDestination},
        {"operator", Word::SkipDestination}, {"creatim", Word::SkipDestination},
        {"revtim", Word::SkipDestination}, {"printim", Word::SkipDestination},
        {"buptim", Word::SkipDestination}, {"private", Word::SkipDestination},
        {"xe", Word::SkipDestination}, {"tc", Word::SkipDestination},
        {"bkmkstart", Word::SkipDestination}, {"bkmkend", Word::SkipDestination},
        {"do", Word::SkipDestination}, {"nonesttables", Word::SkipDestination}, {"fldtype", Word::SkipDestination},
        {"f", Word::F}, {"fcharset", Word::FCharset}, {"cpg", Word::Cpg}, {"fnil", Word::FNil},
        {"froman", Word::FRoman}, {"fswiss", Word::FSwiss}, {"fmodern", Word::FModern},
        {"fscript", Word::FScript}, {"fdecor", Word::FDecor}, {"ftech", Word::FTech},
        {"red", Word::Red}, {"green", Word::Green}, {"blue", Word::Blue},
        {"csgenericrgb", Word::CsGenericRgb}, {"cssrgb", Word::CsSrgb},
        {"csdevicergb", Word::CsDeviceRgb}, {"csgray", Word::CsGray}, {"csgenericgray", Word::CsGray},
        {"cname", Word::CName}, {"c", Word::C},
        {"par", Word::Par}, {"sect", Word::Sect}, {"line", Word::Line}, {"page", Word::Page},
        {"tab", Word::Tab}, {"cell", Word::Cell}, {"nestcell", Word::NestCell}, {"row", Word::Row},
        {"nestrow", Word::NestRow}, {"emdash", Word::EmDash}, {"endash", Word::EnDash},
        {"bullet", Word::Bullet}, {"lquote", Word::LQuote}, {"rquote", Word::RQuote},
        {"ldblquote", Word::LDblQuote}, {"rdblquote", Word::RDblQuote},
        {"emspace", Word::EmSpace}, {"enspace", Word::EnSpace}, {"qmspace", Word::QmSpace},
        {"zwj", Word::Zwj}, {"zwnj", Word::Zwnj}, {"ltrmark", Word::LtrMark},
        {"rtlmark", Word::RtlMark}, {"u", Word::U}, {"uc", Word::Uc}, {"bin", Word::Bin},
        {"chftn", Word::ChFtn},
        {"plain", Word::Plain}, {"fs", Word::Fs}, {"fsmilli", Word::FsMilli}, {"b", Word::B},
        {"i", Word::I}, {"ul", Word::Ul}, {"uld", Word::UlD}, {"uldash", Word::UlDash},
        {"uldashd", Word::UlDashD}, {"uldashdd", Word::UlDashDD}, {"uldb", Word::UlDb},
        {"ulth", Word::UlTh}, {"ulw", Word::UlW}, {"ulwave", Word::UlWave},
        {"ulnone", Word::UlNone}, {"ulc", Word::UlC}, {"strike", Word::Strike},
        {"striked", Word::StrikeD}, {"strikec", Word::StrikeC}, {"cf", Word::Cf}, {"cb", Word::Cb},
        {"highlight", Word::Highlight}, {"super", Word::Super}, {"sub", Word::Sub},
        {"nosupersub", Word::NoSuperSub}, {"up", Word::Up}, {"dn", Word::Dn},
        {"expnd", Word::Expnd}, {"expndtw", Word::ExpndTw}, {"v", Word::V},
        {"pard", Word::Pard}, {"ql", Word::Ql}, {"qr", Word::Qr}, {"qc", Word::Qc},
        {"qj", Word::Qj}, {"qnatural", Word::QNatural}, {"pardirnatural", Word::PardirNatural},
        {"ltrpar", Word::LtrPar}, {"rtlpar", Word::RtlPar}, {"li", Word::Li}, {"ri", Word::Ri},
        {"fi", Word::Fi}, {"tx", Word::Tx}, {"tqr", Word::Tqr}, {"tqc", Word::Tqc},
        {"tqdec", Word::TqDec}, {"pardeftab", Word::ParDefTab}, {"sl", Word::Sl},
        {"slmult", Word::SlMult}, {"slleading", Word::SlLeading}, {"slmaximum", Word::SlMaximum},
        {"slminimum", Word::SlMinimum}, {"sa", Word::Sa}, {"sb", Word::Sb},
        {"width", Word::Width}, {"height", Word::Height},
    };
    return table;
}

// Holds the raw numbers of the control words, with fonts and colours as table indices. It is the
// key under which resolved attributes are cached, so a long document resolves each distinct format
// only when it first meets it.
struct CharFormat {
    int font = -1;           // -1: the default font
    // The default is 12 points, the same as \fs24: 24 half-points times 500.
    int sizeMilli = 12000;   // thousandths of a point
    int underline = 0;
    int underlineColor = 0;
    int strike = 0;
    int strikeColor = 0;
    int foreground = 0;
    int background = 0;
    int superscript = 0;
    int baselineHalfPoints = 0;
    // Twentieths of a point, whichever of \expnd and \expndtw set it.
    int kernTwips = 0;
    int link = -1;           // index into the reader's link list
    bool bold = false;
    bool italic = false;
    bool hidden = false;

    bool operator==(const CharFormat &) const = default;
};

// Reads the same fields that equality compares. A field added to CharFormat joins the comparison
// by itself but has to be listed here to spread the hash. The three flags share one number: bold
// and hidden give 1 + 4 = 5.
struct CharFormatHash {
    size_t operator()(const CharFormat &c) const
    {
        size_t h = 0;
        for (const int v : {c.font, c.sizeMilli, c.underline, c.underlineColor, c.strike, c.strikeColor,
                            c.foreground, c.background, c.superscript, c.baselineHalfPoints, c.kernTwips,
                            c.link, int(c.bold) | int(c.italic) << 1 | int(c.hidden) << 2})
            h = h * 1000003u ^ size_t(unsigned(v));
        return h;
    }
};

// Copied whole when a nested group opens and dropped when it closes, which is how formatting set
// inside braces ends with them.
struct Group {
    Dest dest = Dest::Text;
    Dest uprOuter = Dest::Text;   // the destination \ud returns to
    // Nested groups inherit the destination but not this flag, so the collected text is delivered
    // once, when the group that started it closes.
    bool destOwner = false;       // this group started its collecting destination
    // Set on the group around the attachment, since the marker follows the closed attachment
    // group.
    bool expectMarker = false;    // an attachment was just placed: swallow its 0xAC marker
    int uc = 1;
    int field = -1;               // the innermost open \field
    TextTab::Kind pendingTab = TextTab::Kind::Left;
    int listOverride = 0;         // the paragraph's \ls, 0 for none
    int listLevel = 0;            // and its \ilvl
    CharFormat chr;
    ParagraphStyle para;
};

struct FontEntry {
    QString name;
    TextFont::FamilyClass familyClass = TextFont::FamilyClass::Nil;
    int charset = 0;
    int codePage = 0;        // 0: the document's
};

// An entry that names no component, such as the usual first ";", stays unset and stands for the
// automatic colour.
struct ColorEntry {
    bool set = false;
    TextColor color;
};

// A \list of the list table and its levels.
struct ListLevelEntry {
    int numberFormat = 0;
    int startAt = 1;
    bool prepend = false;
    std::optional<QString> marker;   // \levelmarker
    std::optional<QString> text;     // \leveltext
};

struct ListEntry {
    std::vector<ListLevelEntry> levels;
};

// Bounds of the list tables against hostile input: what lies beyond is ignored.
constexpr int MaxListLevels = 64;
// Counts characters of one \levelmarker or \leveltext; emitChars drops the rest.
constexpr qsizetype MaxListTextLength = 256;

// Only the start is stored: a run ends where the next one starts or where the text ends. Code that
// shortens the text must therefore also drop a run left without characters.
struct CharRun {
    qsizetype start;
    TextAttributes attributes;
};

// The end is the offset just past the paragraph's newline, and the style is an index into
// m_styles. Entries are added in text order, which buildResult relies on.
struct ParagraphEnd {
    qsizetype end;
    int style;
};

// Serves for one document only: run moves the gathered text into its result.
class Parser {
public:
    Parser(const QByteArray &data, const FileWrapper *package, const RtfReader::Limits &limits)
        : m_data(data), m_package(package), m_limits(limits)
    {
    }

    std::optional<AttributedString> run(DocumentAttributes *documentAttributes, Error *error);

private:
    // The first error wins, as later ones tend to follow from it. It returns false so that a
    // caller can fail and return in one statement.
    bool fail(const QString &why, long long code = FileReadCorruptFileError)
    {
        if (m_error.isNull())
            m_error = Error::make(CocoaErrorDomain, code, why);
        return false;
    }

    // Needs an open group. The reference must not be kept across pushGroup or popGroup, which may
    // move the groups.
    Group &top() { return m_groups.back(); }
    bool parse();
    bool pushGroup();
    bool popGroup();
    bool controlWord(const char *name, qsizetype nameLength, bool hasParam, int param);
    bool controlSymbol(char c);
    bool destinationWord(Word w);

    void addByte(char b);
    void flushBytes();
    void emitChars(const QChar *chars, qsizetype n);
    void emitChar(char16_t c) { const QChar ch(c); emitChars(&ch, 1); }
    void emitCodePoint(char32_t c);
    void emitAscii(const char *text, qsizetype n);
    void emitBodyText(const QChar *chars, qsizetype n);
    void fontTableText(const QChar *chars, qsizetype n);
    void colorTableText(const QChar *chars, qsizetype n, bool expanded);
    bool skipCharacter();
    int currentCodePage();
    void endParagraph();
    void endGroupDestination(const Group &closing);
    void finishFontEntry();
    bool listTableWord(Word w, bool hasParam, int param);
    bool listOverrideWord(Word w, int param);
    void applyList(Group &g);
    const QList<TextList> *listLevels(int listOverride);
    void numberListsInTextOrder();
    void placeAttachment();
    TextAttributes resolveAttributes();
    std::optional<TextColor> colorAt(int index) const;
    int internParagraphStyle(const ParagraphStyle &style);
    AttributedString buildResult();

    const QByteArray m_data;   // shared, not copied: the caller may pass a temporary
    // Not owned; null when the text does not come from a package, and then attachments are left
    // out.
    const FileWrapper *m_package;
    RtfReader::Limits m_limits;
    Error m_error;

    std::vector<Group> m_groups;
    // Set by \* and used up by the next control word, which may then mark its whole group as
    // ignorable.
    bool m_starPending = false;
    bool m_done = false;
    int m_skip = 0;                  // characters still to skip after \uN
    int m_documentCodePage = 1252;
    int m_defaultFont = -1;

    // All bytes held here belong to m_bytesCodePage; addByte flushes before the code page changes.
    QByteArray m_bytes;              // pending 8-bit text
    int m_bytesCodePage = 1252;

    // tables
    std::unordered_map<int, FontEntry> m_fonts;
    // The font number being defined, or -1 between entries, when stray text in the table is
    // ignored.
    int m_fontEntry = -1;
    QString m_fontName;
    std::vector<ColorEntry> m_colors;
    bool m_tooManyColors = false;
    // -1 means not given, so that an entry without components can be told from black.
    int m_red = -1, m_green = -1, m_blue = -1;
    // Counts the semicolons of the expanded table to pair its entries with those of the plain
    // table.
    qsizetype m_expandedIndex = 0;
    std::vector<int> m_components;
    TextColor::Space m_space = TextColor::Space::SRGB;
    bool m_inColorName = false;
    QString m_colorName;
    std::vector<ListEntry> m_lists;
    int m_list = -1;                         // the \list being read, its \listlevel
    int m_listLevelEntry = -1;
    std::unordered_map<int, int> m_listIds;  // \listid -> entry of m_lists
    std::optional<int> m_overrideListId, m_overrideNumber;   // of the \listoverride being read
    std::unordered_map<int, int> m_overrideLists;   // \ls -> \listid
    // The levels of each \ls met in the text; each \ls is one list of its own.
    std::unordered_map<int, QList<TextList>> m_listLevels;

    // collecting destinations
    QString m_collected;
    Word m_infoKey = Word::Unknown;
    QString m_shapeName;
    int m_graphicWidth = 0, m_graphicHeight = 0;
    // The file name ends at the first control word after it; text that follows is not part of the
    // name.
    bool m_graphicNameDone = false;
    QString m_graphicName;
    int m_attachments = 0;
    int m_footnotes = 0;

    // The link is filled in when \fldinst closes and read when \fldrslt opens, so the instruction
    // has to come first.
    struct Field {
        QString link;
    };
    // Entries are never removed, so the indices held by groups and character formats stay valid.
    std::vector<Field> m_fields;
    QStringList m_links;

    // body
    QString m_text;
    std::vector<CharRun> m_runs;
    // The format that m_resolved was made for; the pair may be used only while m_resolvedValid is
    // true.
    CharFormat m_resolvedFor;
    TextAttributes m_resolved;
    // One shared attribute set per distinct character format, so runs compare by pointer.
    std::unordered_map<CharFormat, TextAttributes, CharFormatHash> m_formats;
    bool m_resolvedValid = false;
    // Set only while placeAttachment emits the attachment's character.
    std::optional<TextAttachment> m_pendingAttachment;
    std::vector<ParagraphEnd> m_paragraphs;
    std::vector<ParagraphStyle> m_styles;
    // The position of the tab the latest cell added, or -1. It lets the end of a row see whether
    // that tab is still the last character.
    qsizetype m_lastCellTab = -1;

    DocumentAttributes m_doc;
};

// The lower bound is one above the smallest int so that a parameter can be negated without
// overflow, as \sl does.
int clampParam(long long v)
{
    return int(std::clamp<long long>(v, -2147483647LL, 2147483647LL));
}

// A twip is a twentieth of a point: 1440 gives 72 points, one inch.
double twips(int v) { return v / 20.0; }

bool Parser::parse()
{
    const char *p = m_data.constData();
    const char *const end = p + m_data.size();

    // The file must open with the RTF group.
    while (p < end && (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t'))
        ++p;
    // The brace is only looked at here. The loop below reads it again and opens the first group,
    // so the code after it can count on top().
    if (end - p < 5 || std::string_view(p, 5) != "{\\rtf")
        return fail(QStringLiteral("not an RTF file"));

    unsigned steps = 0;
    while (p < end && !m_done) {
        // The flag is read once in 65536 tokens, which keeps its cost out of the loop; without a
        // flag nothing is counted. A relaxed load is enough as no other data depends on it.
        if (m_limits.cancelled && (++steps & 0xFFFFu) == 0 && m_limits.cancelled->load(std::memory_order_relaxed))
            return fail(QStringLiteral("reading was cancelled"), UserCancelledError);
        const char c = *p;
        if (c == '{') {
            ++p;
            if (!pushGroup())
                return false;
        } else if (c == '}') {
            ++p;
            if (!popGroup())
                return false;
        } else if (c == '\\') {
            ++p;
            if (p == end)
                return fail(QStringLiteral("truncated control word"));
            if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
                const char *name = p;
                while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
                    ++p;
                const qsizetype nameLength = p - name;
                bool hasParam = false;
                bool negative = false;
                long long value = 0;
                // A minus belongs to the word only when a digit follows; in "\b-" it stays in the
                // input as text.
                if (p < end && *p == '-' && p + 1 < end && *(p + 1) >= '0' && *(p + 1) <= '9') {
                    negative = true;
                    ++p;
                }
                while (p < end && *p >= '0' && *p <= '9') {
                    hasParam = true;
                    // Stops growing long before long long overflows while the remaining digits are
                    // still consumed. clampParam then brings such a number to 2147483647 or its
                    // negative.
                    if (value < 100000000000LL)
                        value = value * 10 + (*p - '0');
                    ++p;
                }
                // One space ends the control word and is part of it; a second space is text.
                if (p < end && *p == ' ')
                    ++p;
                const int param = clampParam(negative ? -value : value);
                // Handled before the word table and also inside skipped groups, because the data
                // may contain braces and backslashes that would upset the group structure. Without
                // a number nothing is skipped.
                if (nameLength == 3 && std::string_view(name, 3) == "bin") {
                    // Raw binary data: skipped, and it must lie inside the file.
                    flushBytes();
                    if (param < 0 || param > end - p)
                        return fail(QStringLiteral("\\bin data beyond the end of the file"));
                    p += param;
                    continue;
                }
                if (!controlWord(name, nameLength, hasParam, param))
                    return false;
            } else if (*p == '\'') {
                ++p;
                auto hex = [](char h) -> int {
                    if (h >= '0' && h <= '9') return h - '0';
                    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                    return -1;
                };
                // Exactly two digits are needed, in either case: \'e9 gives 14 * 16 + 9 = 233. A
                // missing digit or the end of the file counts as -1 and fails the document.
                const int hi = p < end ? hex(*p) : -1;
                const int lo = p + 1 < end ? hex(*(p + 1)) : -1;
                if (hi < 0 || lo < 0)
                    return fail(QStringLiteral("bad \\' escape"));
                p += 2;
                m_starPending = false;
                if (!skipCharacter())
                    addByte(char(hi * 16 + lo));
            } else {
                const char symbol = *p++;
                if (!controlSymbol(symbol))
                    return false;
            }
        } else if (c == '\r' || c == '\n' || c == 0) {
            // Line breaks in the file only wrap its lines; paragraphs come from \par or from a
            // backslash before the break. Null bytes are passed over likewise.
            ++p;
        } else {
            // A run of plain text.
            const char *start = p;
            while (p < end && *p != '{' && *p != '}' && *p != '\\' && *p != '\r' && *p != '\n' && *p != 0)
                ++p;
            m_starPending = false;
            const char *q = start;
            while (q < p && m_skip > 0) {
                --m_skip;
                ++q;
            }
            const Dest d = top().dest;
            // Left before any code page lookup, after the fallback count has been brought up to
            // date.
            if (d == Dest::Skip || d == Dest::ObjectSkip || d == Dest::UprSkip)
                continue;
            // Plain ASCII goes straight to the text unless multi-byte text is pending.
            while (q < p) {
                const char *r = q;
                while (r < p && static_cast<unsigned char>(*r) < 0x80 && *r != '\t')
                    ++r;
                if (r > q) {
                    // An ASCII byte may be the second half of a double-byte character: in CP932
                    // the bytes 0x83 0x41 are one katakana letter, though 0x41 alone is A. It has
                    // to join the pending bytes instead of cutting them off.
                    if (!m_bytes.isEmpty() && textcodec::isMultiByte(m_bytesCodePage)) {
                        for (const char *s = q; s < r; ++s)
                            addByte(*s);
                    } else {
                        // Pending single-byte text comes earlier in the file and must reach the
                        // text first.
                        flushBytes();
                        emitAscii(q, r - q);
                    }
                    q = r;
                }
                // A raw tab ends the pending bytes in any code page, as it cannot be part of a
                // double-byte character.
                if (q < p && *q == '\t') {
                    flushBytes();
                    emitChar(u'\t');
                    ++q;
                }
                while (q < p && static_cast<unsigned char>(*q) >= 0x80)
                    addByte(*q++);
            }
        }
    }
    // Set only when the outermost group closes, so a truncated file is an error and not a shorter
    // document.
    if (!m_done)
        return fail(QStringLiteral("unbalanced braces: the file ends inside a group"));
    return true;
}

bool Parser::pushGroup()
{
    // The pending bytes belong to the outer group, whose font and destination decode them.
    // Fallback characters are not counted across a brace either, hence the reset of m_skip.
    flushBytes();
    m_skip = 0;
    m_starPending = false;
    if (m_groups.empty()) {
        m_groups.emplace_back();
        return true;
    }
    // Each level holds a full copy of the formatting, so the limit also bounds memory.
    if (int(m_groups.size()) >= m_limits.maxGroupDepth)
        return fail(QStringLiteral("groups nested too deeply"), FileReadTooLargeError);
    Group g = top();
    // With the flag copied, the inner brace of {\title a{\b b}} would deliver the title and the
    // outer one would deliver it again.
    g.destOwner = false;
    g.expectMarker = false;
    m_groups.push_back(std::move(g));
    return true;
}

bool Parser::popGroup()
{
    flushBytes();
    m_skip = 0;
    m_starPending = false;
    if (m_groups.empty())
        return fail(QStringLiteral("unbalanced braces: a group closes that never opened"));
    // The outermost group stays on the stack, because buildResult still needs its paragraph style.
    if (m_groups.size() == 1) {
        // The end of the document; anything after it is ignored, as other readers do.
        endGroupDestination(m_groups.back());
        m_done = true;
        return true;
    }
    // Taken off the stack before its destination ends, so that top() is the surrounding group in
    // endGroupDestination and placeAttachment.
    Group closing = std::move(m_groups.back());
    m_groups.pop_back();
    endGroupDestination(closing);
    return true;
}

void Parser::endGroupDestination(const Group &closing)
{
    // True only when the table itself closes, not for the {\f0 ...} groups inside it. It completes
    // a last font that lacks its semicolon.
    if (closing.dest == Dest::FontTable && top().dest != Dest::FontTable)
        finishFontEntry();
    if ((closing.dest == Dest::FontTable || closing.dest == Dest::ColorTable
         || closing.dest == Dest::ExpandedColorTable) && top().dest != closing.dest) {
        // Formats resolved before a table was complete are stale.
        m_formats.clear();
        m_resolvedValid = false;
    }
    if (!closing.destOwner)
        return;
    switch (closing.dest) {
    case Dest::InfoField: {
        // The value is whatever was collected, nested groups included; an empty group gives an
        // empty string rather than an unset value.
        const QString value = m_collected;
        switch (m_infoKey) {
        case Word::Title: m_doc.title = value; break;
        case Word::Subject: m_doc.subject = value; break;
        case Word::Author: m_doc.author = value; break;
        case Word::Keywords: m_doc.keywords = value; break;
        case Word::DocComm: m_doc.comment = value; break;
        case Word::Company: m_doc.company = value; break;
        case Word::Copyright: m_doc.copyright = value; break;
        default: break;
        }
        break;
    }
    case Dest::FieldInstruction: {
        if (closing.field < 0 || closing.field >= int(m_fields.size()))
            break;
        // HYPERLINK "url" or HYPERLINK url, with \l "anchor" for a place in the document.
        const QStringView inst = QStringView(m_collected).trimmed();
        // Any other field, such as a page number, keeps an empty link, and its result becomes
        // plain text.
        if (!inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
            break;
        QString link;
        bool anchor = false;
        // Nine is the length of HYPERLINK.
        qsizetype i = 9;
        const qsizetype n = inst.size();
        // Eight arguments bound the work on a long instruction; the rest is ignored.
        for (int args = 0; i < n && args < 8; ++args) {
            while (i < n && inst[i].isSpace())
                ++i;
            if (i >= n)
                break;
            qsizetype end = i;
            QStringView arg;
            if (inst[i] == QLatin1Char('"')) {
                // Without a closing quote the argument takes the rest of the instruction. The
                // index may then end one past the length, which the i < n tests allow for.
                end = i + 1;
                while (end < n && inst[end] != QLatin1Char('"'))
                    ++end;
                arg = inst.mid(i + 1, end - i - 1);
                ++end;
            } else {
                while (end < n && !inst[end].isSpace())
                    ++end;
                arg = inst.mid(i, end - i);
            }
            i = end;
            if (arg.startsWith(QLatin1Char('\\'))) {
                // \l makes the next argument an anchor. Other switches are passed over without
                // clearing an \l seen before.
                anchor = anchor || arg == QLatin1String("\\l");
                continue;
            }
            // The arguments "a.html" \l "top" give a.html#top, and \l "top" alone gives #top. Once
            // there is a link, an argument that is no anchor, such as the text of another switch,
            // is ignored.
            if (link.isEmpty())
                link = anchor ? QLatin1Char('#') + arg.toString() : arg.toString();
            else if (anchor)
                link += QLatin1Char('#') + arg.toString();
            anchor = false;
        }
        m_fields[size_t(closing.field)].link = link;
        break;
    }
    // Done at the end of the group, when the name and both sizes have been read.
    case Dest::NeXTGraphic:
        placeAttachment();
        break;
    case Dest::ListLevelMarker:
    case Dest::ListLevelText:
        // Nothing to store into when the list or level was beyond the table limits.
        if (m_list < 0 || m_listLevelEntry < 0)
            break;
        if (closing.dest == Dest::ListLevelMarker) {
            m_lists[size_t(m_list)].levels[size_t(m_listLevelEntry)].marker = m_collected;
        } else {
            // A length, the characters and a semicolon.
            QString text = m_collected.mid(1);
            // The first character is a count: 2, 0, full stop, semicolon gives the two characters
            // 0 and full stop. When the count exceeds what is there, all of it is kept except the
            // closing semicolon.
            const qsizetype length = m_collected.isEmpty() ? 0 : m_collected.at(0).unicode();
            if (length <= text.size())
                text.truncate(length);
            else if (text.endsWith(QLatin1Char(';')))
                text.chop(1);
            m_lists[size_t(m_list)].levels[size_t(m_listLevelEntry)].text = text;
        }
        break;
    case Dest::ShapeName:
        // Kept until the \sv that follows, which has only the value and depends on this name for
        // its meaning.
        m_shapeName = m_collected.trimmed();
        break;
    case Dest::ShapeValue:
        if (m_shapeName == QLatin1String("fillColor")) {
            bool ok = false;
            // A decimal number with red in the lowest byte: 255 is pure red and 16711680 pure
            // blue. Text that is no number and negative values leave the background unset.
            const qlonglong bgr = m_collected.trimmed().toLongLong(&ok);
            if (ok && bgr >= 0) {
                m_doc.backgroundColor = TextColor::fromRgb8(int(bgr & 0xff), int((bgr >> 8) & 0xff),
                                                            int((bgr >> 16) & 0xff));
            }
        }
        break;
    default:
        break;
    }
}

void Parser::placeAttachment()
{
    // The marker after the group belongs to the attachment, placed or not.
    top().expectMarker = true;
    QString name = m_graphicName;
    // A space before the following control word is read as text and would otherwise stay on the
    // name; just one is taken off, as names can end in spaces themselves.
    if (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (!m_package) {
        qCWarning(lcRtfReader) << "attachment" << name << "outside a package left out";
        return;
    }
    if (!isPlainFileNameComponent(name)) {
        qCWarning(lcRtfReader) << "attachment name" << name << "leaves the package; left out";
        return;
    }
    // That name is the package's own text, so it cannot double as an attachment.
    if (name == rtfd::TextFileName) {
        qCWarning(lcRtfReader) << "attachment named" << name << "left out";
        return;
    }
    QSizeF bounds;
    // Both sizes are needed; with one missing or zero the bounds stay invalid rather than flat.
    if (m_graphicWidth > 0 && m_graphicHeight > 0)
        bounds = QSizeF(twips(m_graphicWidth), twips(m_graphicHeight));
    const QMap<QString, FileWrapper> children = m_package->fileWrappers();
    const auto it = children.constFind(name);
    if (it == children.cend() || it->isNull()) {
        // Not (yet) in the package, as when a sync service brings the text before its pictures:
        // the reference stays, so that writing the text again keeps it.
        qCInfo(lcRtfReader) << "attachment" << name << "is not in the package; its reference is kept";
        m_pendingAttachment = TextAttachment::missingFile(name, bounds);
    } else {
        m_pendingAttachment = TextAttachment(*it, bounds);
    }
    // The attachment is pending during this call for two reasons: emitChars must not take the
    // character for the marker it was told to swallow, and emitBodyText must give it a run of its
    // own.
    emitChar(TextAttachment::Character);
    m_pendingAttachment.reset();
}

// Uses up one fallback character if any is due; true tells the caller to drop what it has just
// read.
bool Parser::skipCharacter()
{
    if (m_skip > 0) {
        --m_skip;
        return true;
    }
    return false;
}

int Parser::currentCodePage()
{
    const Group &g = top();
    // Inside the font table the font being defined decides, so that its name is decoded in its own
    // character set. In text it is the current font, then the default font. A font without a code
    // page, or an unknown one, leaves the choice to the document: a \fcharset128 font reads as 932
    // even in a 1252 document.
    int font = g.dest == Dest::FontTable ? m_fontEntry : g.chr.font;
    if (g.dest != Dest::FontTable && font < 0)
        font = m_defaultFont;
    const auto it = m_fonts.find(font);
    if (it != m_fonts.end() && it->second.codePage != 0)
        return it->second.codePage;
    return m_documentCodePage;
}

void Parser::addByte(char b)
{
    const int cp = currentCodePage();
    // Bytes of two code pages cannot be decoded together, so a change of font ends the buffer.
    if (!m_bytes.isEmpty() && cp != m_bytesCodePage)
        flushBytes();
    m_bytesCodePage = cp;
    m_bytes.append(b);
}

void Parser::flushBytes()
{
    // Also what lets the first pushGroup call this while there is no group for top() to return.
    if (m_bytes.isEmpty())
        return;
    // The attachment marker is a raw byte, whatever the code page.
    if (top().expectMarker && m_bytes.startsWith('\xac')) {
        // Removed before decoding, since a multi-byte code page could join 0xAC with the byte
        // after it.
        top().expectMarker = false;
        m_bytes.remove(0, 1);
        if (m_bytes.isEmpty())
            return;
    }
    QString text;
    textcodec::decode(m_bytesCodePage, m_bytes.constData(), m_bytes.size(), text);
    m_bytes.clear();
    emitChars(text.constData(), text.size());
}

void Parser::emitCodePoint(char32_t c)
{
    // Bytes read earlier must come before this character in the text.
    flushBytes();
    if (c <= 0xFFFF) {
        emitChar(char16_t(c));
    } else if (c <= 0x10FFFF) {
        const QChar pair[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
        emitChars(pair, 2);
    } else {
        emitChar(0xFFFD);
    }
}

void Parser::emitChars(const QChar *chars, qsizetype n)
{
    if (n <= 0)
        return;
    Group &g = top();
    if (g.expectMarker && !m_pendingAttachment) {
        // The expectation ends with the first character, marker or not, so a later not sign in the
        // text is kept.
        g.expectMarker = false;
        if (chars[0].unicode() == 0xAC || chars[0].unicode() == TextAttachment::Character) {
            ++chars;
            if (--n == 0)
                return;
        }
    }
    switch (g.dest) {
    case Dest::Text:
        emitBodyText(chars, n);
        break;
    case Dest::FontTable:
        fontTableText(chars, n);
        break;
    case Dest::ColorTable:
        colorTableText(chars, n, false);
        break;
    case Dest::ExpandedColorTable:
        colorTableText(chars, n, true);
        break;
    // A space or letter after the size words would otherwise become part of the file name.
    case Dest::NeXTGraphic:
        if (!m_graphicNameDone)
            m_graphicName.append(chars, n);
        break;
    case Dest::InfoField:
    case Dest::FieldInstruction:
    case Dest::ShapeName:
    case Dest::ShapeValue:
        m_collected.append(chars, n);
        break;
    case Dest::ListLevelMarker:
    case Dest::ListLevelText:
        // The count falls to 0 once the limit is reached, so the collected text never grows past
        // it.
        m_collected.append(chars, std::min(n, MaxListTextLength - m_collected.size()));
        break;
    // Text directly inside skipped groups, \info, the list tables or the background shape has no
    // use and is dropped.
    default:
        break;
    }
}

void Parser::emitAscii(const char *text, qsizetype n)
{
    // The short path appends only when nothing about the group is special and the cached
    // attributes fit its format. Otherwise the text goes through emitChars, which refreshes the
    // cache, so that the next piece of the same format takes the short path.
    const Group &g = top();
    if (g.dest != Dest::Text || g.expectMarker || m_pendingAttachment || g.chr.hidden
        || !m_resolvedValid || !(g.chr == m_resolvedFor)) {
        const QString chunk = QString::fromLatin1(text, n);
        emitChars(chunk.constData(), chunk.size());
        return;
    }
    // A new run starts only when the attribute set is another shared object; this compares a
    // pointer instead of all attributes.
    if (m_runs.empty() || !m_runs.back().attributes.sharesDataWith(m_resolved))
        m_runs.push_back(CharRun{m_text.size(), m_resolved});
    m_text.append(QLatin1StringView(text, n));
}

void Parser::emitBodyText(const QChar *chars, qsizetype n)
{
    const Group &g = top();
    // Hidden text leaves no trace, so its formatting is not resolved either.
    if (g.chr.hidden)
        return;
    // The attachment is added to a copy of the attributes outside the cache, as a cached set would
    // put the picture on later text of the same format.
    if (m_pendingAttachment) {
        TextAttributes attributes = resolveAttributes();
        attributes.setAttachment(m_pendingAttachment);
        m_runs.push_back(CharRun{m_text.size(), attributes});
        m_text.append(chars, n);
        m_resolvedValid = false;   // the next text must not share the attachment's run
        return;
    }
    // Three steps by cost: the last format used, then the cache, then a full resolve.
    if (!m_resolvedValid || !(g.chr == m_resolvedFor)) {
        auto it = m_formats.find(g.chr);
        if (it == m_formats.end())
            it = m_formats.emplace(g.chr, resolveAttributes()).first;
        m_resolved = it->second;
        m_resolvedFor = g.chr;
        m_resolvedValid = true;
    }
    if (m_runs.empty() || !m_runs.back().attributes.sharesDataWith(m_resolved))
        m_runs.push_back(CharRun{m_text.size(), m_resolved});
    m_text.append(chars, n);
}

void Parser::fontTableText(const QChar *chars, qsizetype n)
{
    // A semicolon closes the font; characters outside an entry are dropped. The name may arrive in
    // several pieces, so it is gathered until then.
    for (qsizetype i = 0; i < n; ++i) {
        if (chars[i] == QLatin1Char(';'))
            finishFontEntry();
        else if (m_fontEntry >= 0)
            m_fontName.append(chars[i]);
    }
}

void Parser::finishFontEntry()
{
    // May be called more than once for a font: a semicolon, the next \f and the end of the table
    // each call it, and the first call leaves nothing for the others.
    if (m_fontEntry < 0)
        return;
    auto it = m_fonts.find(m_fontEntry);
    if (it != m_fonts.end())
        it->second.name = m_fontName.trimmed();
    m_fontName.clear();
    m_fontEntry = -1;
}

bool Parser::listTableWord(Word w, bool hasParam, int param)
{
    switch (w) {
    case Word::List:
        m_listLevelEntry = -1;
        m_list = -1;
        // Beyond the limit m_list stays -1, and all that follows for this list is ignored without
        // failing the document.
        if (int(m_lists.size()) < m_limits.maxTableEntries) {
            m_lists.emplace_back();
            m_list = int(m_lists.size()) - 1;
        }
        return true;
    case Word::ListLevel:
        m_listLevelEntry = -1;
        // The level just opened becomes the target of the \level words after it; with too many
        // levels there is no target and they are ignored.
        if (m_list >= 0 && m_lists[size_t(m_list)].levels.size() < size_t(MaxListLevels)) {
            m_lists[size_t(m_list)].levels.emplace_back();
            m_listLevelEntry = int(m_lists[size_t(m_list)].levels.size()) - 1;
        }
        return true;
    case Word::ListId:
        if (m_list >= 0)
            m_listIds.emplace(param, m_list);   // the first list of an id holds
        return true;
    default:
        break;
    }
    if (m_list < 0 || m_listLevelEntry < 0)
        return true;
    ListLevelEntry &level = m_lists[size_t(m_list)].levels[size_t(m_listLevelEntry)];
    switch (w) {
    case Word::LevelNfc: level.numberFormat = param; break;
    // A negative start counts as 0.
    case Word::LevelStartAt: level.startAt = std::max(param, 0); break;
    // The bare word switches it on and an explicit 0 switches it off.
    case Word::LevelPrepend: level.prepend = !hasParam || param != 0; break;
    default: break;
    }
    return true;
}

bool Parser::listOverrideWord(Word w, int param)
{
    switch (w) {
    case Word::ListOverride:
        // Both halves are cleared so that an incomplete override cannot pair with a number of the
        // one before.
        m_overrideListId.reset();
        m_overrideNumber.reset();
        return true;
    case Word::ListId: m_overrideListId = param; break;
    case Word::Ls: m_overrideNumber = param; break;
    default: return true;
    }
    // The two words may come in either order; whichever is second completes the pair. A full table
    // still accepts a new value for a number it holds.
    if (m_overrideListId && m_overrideNumber
        && (m_overrideLists.size() < size_t(m_limits.maxTableEntries) || m_overrideLists.count(*m_overrideNumber)))
        m_overrideLists[*m_overrideNumber] = *m_overrideListId;
    return true;
}

// Builds the levels of an \ls on first use and returns the same object from then on, so paragraphs
// of one list share its identity. The pointer stays valid as the map grows, because unordered_map
// does not move its elements. Null means that the number, its list or the levels are not known.
const QList<TextList> *Parser::listLevels(int listOverride)
{
    const auto cached = m_listLevels.find(listOverride);
    if (cached != m_listLevels.end())
        return &cached->second;
    const auto override = m_overrideLists.find(listOverride);
    if (override == m_overrideLists.end())
        return nullptr;
    const auto list = m_listIds.find(override->second);
    if (list == m_listIds.end() || m_lists[size_t(list->second)].levels.empty())
        return nullptr;
    // Numbered in the order first met here; buildResult numbers them again in text order.
    const int identity = int(m_listLevels.size()) + 1;
    const std::vector<ListLevelEntry> &entries = m_lists[size_t(list->second)].levels;
    QList<TextList> levels;
    levels.reserve(qsizetype(entries.size()));
    for (size_t k = 0; k < entries.size(); ++k) {
        const ListLevelEntry &e = entries[k];
        TextList t;
        // \levelmarker names the format exactly and is preferred; otherwise it is worked out from
        // the number style and the level's text.
        if (e.marker) {
            t.markerFormat = *e.marker;
            t.prependEnclosingMarker = e.prepend;
        } else {
            bool prepend = false;
            t.markerFormat = rtflists::markerFormat(e.numberFormat, e.text, int(k), &prepend);
            // The file may ask for the enclosing markers by \levelprepend or by naming an outer
            // level in the text; either is enough.
            t.prependEnclosingMarker = e.prepend || prepend;
        }
        t.startingItemNumber = e.startAt;
        t.identity = identity;
        levels.append(t);
    }
    return &m_listLevels.emplace(listOverride, std::move(levels)).first->second;
}

void Parser::applyList(Group &g)
{
    // Works from the two stored values, so \ls and \ilvl can come in any order. Without a list the
    // paragraph keeps only its level number, in case an \ls follows.
    const QList<TextList> *levels = g.listOverride ? listLevels(g.listOverride) : nullptr;
    if (!levels) {
        g.para.textLists.clear();
        return;
    }
    // Levels 0 to \ilvl; a level the list lacks is its deepest.
    const qsizetype n = std::min<qsizetype>(qsizetype(g.listLevel) + 1, levels->size());
    // \ilvl1 takes the first two levels. When all are wanted the list is assigned whole, which
    // shares its data.
    g.para.textLists = n == levels->size() ? *levels : levels->first(n);
}

// Gives identities 1, 2, 3 by first appearance in the text, so that an \ls that no paragraph ended
// up using leaves no gap: identities 3 and then 1 become 1 and 2. Changes m_styles in place, so no
// style may be looked up in it afterwards.
void Parser::numberListsInTextOrder()
{
    std::unordered_map<int, int> numbers;
    std::vector<bool> done(m_styles.size());
    for (const ParagraphEnd &p : m_paragraphs) {
        // A style is renumbered only once. A second pass would take its new numbers for old ones
        // and change them again.
        if (done[size_t(p.style)])
            continue;
        done[size_t(p.style)] = true;
        QList<TextList> &lists = m_styles[size_t(p.style)].textLists;
        for (qsizetype i = 0; i < lists.size(); ++i) {
            // The next number is computed before the insertion, so the first identity gets 1.
            const int number = numbers.try_emplace(lists.at(i).identity, int(numbers.size()) + 1).first->second;
            // Writing only on a change avoids copying a list that shares its data.
            if (lists.at(i).identity != number)
                lists[i].identity = number;
        }
    }
}

void Parser::colorTableText(const QChar *chars, qsizetype n, bool expanded)
{
    for (qsizetype i = 0; i < n; ++i) {
        // The colour words have been handled by controlWord by now; what arrives here is the
        // separator and, after \cname, the name.
        if (chars[i] != QLatin1Char(';')) {
            if (expanded && m_inColorName)
                m_colorName.append(chars[i]);
            continue;
        }
        if (!expanded) {
            if (int(m_colors.size()) >= m_limits.maxTableEntries) {
                // Only noted here, as this function cannot stop the parser; run turns it into an
                // error.
                m_tooManyColors = true;
                continue;
            }
            ColorEntry entry;
            // One component is enough to make a colour, and missing ones count as 0: "\red255;" is
            // pure red.
            if (m_red >= 0 || m_green >= 0 || m_blue >= 0) {
                entry.set = true;
                entry.color = TextColor::fromRgb8(std::clamp(m_red, 0, 255), std::clamp(m_green, 0, 255),
                                                  std::clamp(m_blue, 0, 255));
            }
            m_colors.push_back(entry);
            m_red = m_green = m_blue = -1;
            continue;
        }
        // An expanded entry refines the entry of the same index: more precise components, the
        // colour space, alpha and a catalogue name.
        if (m_expandedIndex < qsizetype(m_colors.size()) && !m_components.empty()) {
            ColorEntry &entry = m_colors[size_t(m_expandedIndex)];
            TextColor c = entry.color;
            // Five digits render an 8-bit value k as round(k / 255 * 100000): such values are
            // read back as k / 255 exactly, so 8-bit colours survive any number of round trips.
            auto component = [](int v) {
                // 50196 gives k = 128, which renders as 50196 again, so the result is 128 / 255.
                // 50000 also rounds to k = 128, but that renders as 50196, so it stays 0.5.
                v = std::clamp(v, 0, 100000);
                const long k = std::lround(v * 255 / 100000.0);
                return std::lround(k * 100000 / 255.0) == v ? k / 255.0 : v / 100000.0;
            };
            auto refine = [&](double, int v) { return component(v); };
            // Gray has a single component, used for all three channels, and an optional alpha
            // after it. The other spaces need three; with fewer, the channels of the plain entry
            // stay and only the space and name change.
            if (m_space == TextColor::Space::GenericGray) {
                const double gray = component(m_components[0]);
                c.red = c.green = c.blue = gray;
                c.alpha = m_components.size() > 1 ? component(m_components[1]) : 1.0;
            } else if (m_components.size() >= 3) {
                c.red = refine(c.red, m_components[0]);
                c.green = refine(c.green, m_components[1]);
                c.blue = refine(c.blue, m_components[2]);
                c.alpha = m_components.size() > 3 ? component(m_components[3]) : 1.0;
            }
            c.space = m_space;
            c.catalogName = m_colorName.trimmed();
            entry.color = c;
            entry.set = true;
        }
        // Counted for an entry without components too, or each later entry would refine the wrong
        // colour.
        ++m_expandedIndex;
        m_components.clear();
        m_space = TextColor::Space::SRGB;
        m_inColorName = false;
        m_colorName.clear();
    }
}

std::optional<TextColor> Parser::colorAt(int index) const
{
    // An index outside the table and the automatic colour both give nothing, so callers need not
    // tell them apart.
    if (index < 0 || index >= int(m_colors.size()) || !m_colors[size_t(index)].set)
        return std::nullopt;
    return m_colors[size_t(index)].color;
}

// Turns the numbers of the current format into attributes using the tables as they stand. That is
// why endGroupDestination clears the cache when a table closes.
TextAttributes Parser::resolveAttributes()
{
    const CharFormat &chr = top().chr;
    TextAttributes a;
    TextFont font;
    int index = chr.font >= 0 ? chr.font : m_defaultFont;
    auto it = m_fonts.find(index);
    // Font 0 stands in only when the text chose no font and the default one is missing. An
    // explicit number that is not in the table goes to the fallback below.
    if (it == m_fonts.end() && chr.font < 0 && !m_fonts.empty())
        it = m_fonts.find(0);
    if (it != m_fonts.end() && !it->second.name.isEmpty()) {
        font.postScriptName = it->second.name;
        font.familyClass = it->second.familyClass;
        font.charset = it->second.charset;
    } else {
        font.postScriptName = QStringLiteral("Helvetica");
        font.familyClass = TextFont::FamilyClass::Swiss;
    }
    font.pointSize = chr.sizeMilli / 1000.0;
    font.bold = chr.bold;
    font.italic = chr.italic;
    a.setFont(font);
    // Index 0 normally is the automatic colour and sets nothing; a file that gives entry 0 a real
    // colour gets it for text without a \cf.
    if (chr.foreground > 0 || (chr.foreground == 0 && colorAt(0)))
        a.setForegroundColor(colorAt(chr.foreground));
    if (chr.background > 0)
        a.setBackgroundColor(colorAt(chr.background));
    if (chr.underline) {
        a.setUnderlineStyle(chr.underline);
        if (chr.underlineColor > 0)
            a.setUnderlineColor(colorAt(chr.underlineColor));
    }
    if (chr.strike) {
        a.setStrikethroughStyle(chr.strike);
        if (chr.strikeColor > 0)
            a.setStrikethroughColor(colorAt(chr.strikeColor));
    }
    a.setSuperscript(chr.superscript);
    a.setBaselineOffset(chr.baselineHalfPoints / 2.0);
    a.setKern(twips(chr.kernTwips));
    if (chr.link >= 0 && chr.link < m_links.size())
        a.setLink(m_links.at(chr.link));
    return a;
}

void Parser::endParagraph()
{
    const Group &g = top();
    // In a collected value such as a document comment the break is an ordinary newline and no
    // paragraph of the body.
    if (g.dest != Dest::Text) {
        emitChar(u'\n');
        return;
    }
    // A hidden paragraph mark is left out, and the text after it continues the same paragraph.
    if (g.chr.hidden)
        return;
    // The newline goes first so that the recorded end includes it.
    emitChar(u'\n');
    m_paragraphs.push_back(ParagraphEnd{m_text.size(), internParagraphStyle(g.para)});
}

int Parser::internParagraphStyle(const ParagraphStyle &style)
{
    if (!m_styles.empty() && m_styles.back() == style)
        return int(m_styles.size()) - 1;
    // Notes switch between a handful of styles: look a few back before adding one.
    const int n = int(m_styles.size());
    // Looks at seven more styles, so a style last added longer ago is stored a second time. That
    // costs memory only: buildResult compares the attributes themselves when it joins runs.
    for (int i = n - 2; i >= 0 && i >= n - 8; --i) {
        if (m_styles[size_t(i)] == style)
            return i;
    }
    m_styles.push_back(style);
    return n;
}

bool Parser::controlSymbol(char c)
{
    // Any other symbol between \* and a word cancels the star.
    m_starPending = c == '*';
    if (c == '*')
        return true;
    const Dest d = top().dest;
    if (d == Dest::Skip || d == Dest::ObjectSkip || d == Dest::UprSkip)
        return true;
    // A control symbol counts as one fallback character, like an escaped byte.
    if (skipCharacter())
        return true;
    switch (c) {
    case '\\': case '{': case '}':
        addByte(c);   // through the byte path: it may be the second byte of a double-byte character
        break;
    // These symbols flush first because the bytes before them come earlier in the text: a no-break
    // space, an optional hyphen and a non-breaking hyphen.
    case '~': flushBytes(); emitChar(0x00A0); break;
    case '-': flushBytes(); emitChar(0x00AD); break;
    case '_': flushBytes(); emitChar(0x2011); break;
    // A backslash before a line break is the same as \par.
    case '\n': case '\r': flushBytes(); endParagraph(); break;
    case '\t': flushBytes(); emitChar(u'\t'); break;
    default: break;   // \: \| and unknown symbols
    }
    return true;
}

bool Parser::destinationWord(Word w)
{
    Group &g = top();
    // For destinations whose text is needed as a whole. The buffer is shared, so it is emptied
    // here, and the group becomes the one that delivers it.
    auto start = [&](Dest d) {
        g.dest = d;
        g.destOwner = true;
        m_collected.clear();
    };
    switch (w) {
    case Word::FontTable: g.dest = Dest::FontTable; return true;
    case Word::ColorTable:
        g.dest = Dest::ColorTable;
        // A second colour table replaces the first instead of extending it, so indices count from
        // its own start.
        m_colors.clear();
        m_red = m_green = m_blue = -1;
        return true;
    case Word::ExpandedColorTable:
        g.dest = Dest::ExpandedColorTable;
        m_expandedIndex = 0;
        m_components.clear();
        return true;
    case Word::Info: g.dest = Dest::Info; return true;
    case Word::Title: case Word::Subject: case Word::Author: case Word::Keywords:
    case Word::DocComm: case Word::Company: case Word::Copyright:
        // These words mean a document property only inside \info; elsewhere the group keeps its
        // destination.
        if (g.dest != Dest::Info)
            break;
        start(Dest::InfoField);
        m_infoKey = w;
        return true;
    case Word::Field:
        // The index is copied into the groups nested in the field, which is how the instruction
        // and the result find the same entry. A field inside the result gets an index of its own.
        m_fields.push_back(Field{});
        g.field = int(m_fields.size()) - 1;
        return true;
    case Word::FldInst:
        start(Dest::FieldInstruction);
        return true;
    case Word::FldRslt:
        g.dest = Dest::Text;
        // The link becomes part of the character format, so nested groups inherit it and it ends
        // with the result group.
        if (g.field >= 0 && !m_fields[size_t(g.field)].link.isEmpty()) {
            m_links.append(m_fields[size_t(g.field)].link);
            g.chr.link = int(m_links.size()) - 1;
        }
        return true;
    case Word::ListText: case Word::PnText:
        return true;   // the list marker is text
    case Word::ListTable:
        g.dest = Dest::ListTable;
        m_list = m_listLevelEntry = -1;
        return true;
    case Word::ListOverrideTable:
        g.dest = Dest::ListOverrideTable;
        m_overrideListId.reset();
        m_overrideNumber.reset();
        return true;
    case Word::LevelMarker: case Word::LevelText:
        // Outside a level there is no place for the text, and skipping keeps it out of the
        // document.
        if (g.dest != Dest::ListTable || m_listLevelEntry < 0) {
            g.dest = Dest::Skip;
            return true;
        }
        start(w == Word::LevelMarker ? Dest::ListLevelMarker : Dest::ListLevelText);
        return true;
    case Word::NeXTGraphic:
        // Counted before the package is looked at, so the limit holds for attachments that are
        // left out as well.
        if (++m_attachments > m_limits.maxAttachments)
            return fail(QStringLiteral("too many attachments"), FileReadTooLargeError);
        start(Dest::NeXTGraphic);
        m_graphicName.clear();
        m_graphicNameDone = false;
        m_graphicWidth = m_graphicHeight = 0;
        return true;
    case Word::Background:
        g.dest = Dest::Background;
        return true;
    case Word::Shp: case Word::ShpInst: case Word::Sp:
        // Inside \background the shape's groups keep that destination, which drops plain text but
        // lets \sn and \sv through; shapes anywhere else are skipped.
        if (g.dest != Dest::Background)
            g.dest = Dest::Skip;
        return true;
    case Word::Sn:
        if (g.dest == Dest::Background)
            start(Dest::ShapeName);
        return true;
    case Word::Sv:
        if (g.dest == Dest::Background)
            start(Dest::ShapeValue);
        return true;
    case Word::Pict: case Word::SkipDestination:
        g.dest = Dest::Skip;
        return true;
    case Word::Footnote:
        // The note's text is dropped; the number in the body comes from \chftn.
        g.dest = Dest::Skip;
        return true;
    case Word::Object:
        g.dest = Dest::ObjectSkip;
        return true;
    case Word::Upr:
        g.uprOuter = g.dest;
        g.dest = Dest::UprSkip;
        return true;
    default:
        break;
    }
    return true;
}

bool Parser::controlWord(const char *name, qsizetype nameLength, bool hasParam, int param)
{
    const bool starred = m_starPending;
    m_starPending = false;
    const auto &table = wordTable();
    const auto found = table.find(std::string_view(name, size_t(nameLength)));
    const Word w = found == table.end() ? Word::Unknown : found->second;
    Group &g = top();

    // Skipped groups only look for the way out of the skip.
    if (g.dest == Dest::Skip)
        return true;
    // \result sits in a group of its own, so only that group turns back to text and the rest of
    // the object stays skipped.
    if (g.dest == Dest::ObjectSkip) {
        if (w == Word::Result)
            g.dest = Dest::Text;
        return true;
    }
    if (g.dest == Dest::UprSkip) {
        if (w == Word::Ud)
            g.dest = g.uprOuter;
        return true;
    }
    if (w == Word::Unknown || w == Word::Ud || w == Word::Result) {
        // {\*\foo text} is dropped as a whole, while {\foo text} loses only the word and keeps the
        // text.
        if (starred) {
            flushBytes();
            g.dest = Dest::Skip;
            return true;
        }
        if (skipCharacter())
            return true;
        if (g.dest == Dest::NeXTGraphic)
            m_graphicNameDone = true;
        return true;
    }

    if (w != Word::U && w != Word::Uc)
        flushBytes();

    // Destinations are acted on even while fallback characters are due, so that the content of
    // such a group cannot slip into the text.
    switch (w) {
    case Word::FontTable: case Word::ColorTable: case Word::ExpandedColorTable: case Word::Info:
    case Word::Title: case Word::Subject: case Word::Author: case Word::Keywords:
    case Word::DocComm: case Word::Company: case Word::Copyright: case Word::Field:
    case Word::FldInst: case Word::FldRslt: case Word::ListText: case Word::PnText:
    case Word::NeXTGraphic: case Word::Background: case Word::Shp: case Word::ShpInst:
    case Word::Sp: case Word::Sn: case Word::Sv: case Word::Pict: case Word::Object:
    case Word::Upr: case Word::Footnote: case Word::SkipDestination: case Word::ListTable:
    case Word::ListOverrideTable: case Word::LevelMarker: case Word::LevelText:
        return destinationWord(w);
    default:
        break;
    }

    // Any other control word is dropped as one fallback character, with its effect.
    if (skipCharacter())
        return true;

    if (w == Word::U && hasParam) {
        // Values above 32767 are written as negative numbers: -10179 + 65536 = 55357, the high
        // surrogate 0xD83D.
        emitCodePoint(char32_t(param < 0 ? param + 65536 : param));
        m_skip = g.uc;
        return true;
    }
    if (w == Word::Uc) {
        g.uc = std::clamp(param, 0, 255);
        return true;
    }

    // Destination-specific words.
    switch (g.dest) {
    case Dest::FontTable:
        switch (w) {
        case Word::F:
            finishFontEntry();
            // Tested before the entry is added, so the table never exceeds the limit.
            if (int(m_fonts.size()) >= m_limits.maxTableEntries)
                return fail(QStringLiteral("font table too large"), FileReadTooLargeError);
            m_fontEntry = param;
            // A number defined again starts from an empty entry instead of keeping parts of the
            // old one.
            m_fonts[param] = FontEntry{};
            return true;
        case Word::FCharset:
            if (m_fontEntry >= 0) {
                FontEntry &e = m_fonts[m_fontEntry];
                e.charset = param;
                // Fills the code page only while none is set, and \cpg overwrites it, so a known
                // \cpg wins in either order.
                if (e.codePage == 0)
                    e.codePage = textcodec::codePageForCharset(param);
            }
            return true;
        case Word::Cpg:
            if (m_fontEntry >= 0 && textcodec::isKnown(param))
                m_fonts[m_fontEntry].codePage = param;
            return true;
        case Word::FNil: case Word::FRoman: case Word::FSwiss: case Word::FModern:
        case Word::FScript: case Word::FDecor: case Word::FTech:
            if (m_fontEntry >= 0) {
                static const TextFont::FamilyClass classes[] = {
                    TextFont::FamilyClass::Nil, TextFont::FamilyClass::Roman,
                    TextFont::FamilyClass::Swiss, TextFont::FamilyClass::Modern,
                    TextFont::FamilyClass::Script, TextFont::FamilyClass::Decor,
                    TextFont::FamilyClass::Tech};
                m_fonts[m_fontEntry].familyClass = classes[int(w) - int(Word::FNil)];
            }
            return true;
        default:
            return true;
        }
    case Dest::ColorTable:
        if (w == Word::Red) m_red = param;
        else if (w == Word::Green) m_green = param;
        else if (w == Word::Blue) m_blue = param;
        return true;
    case Dest::ExpandedColorTable:
        switch (w) {
        case Word::CsGenericRgb: m_space = TextColor::Space::GenericRGB; break;
        case Word::CsSrgb: m_space = TextColor::Space::SRGB; break;
        case Word::CsDeviceRgb: m_space = TextColor::Space::DeviceRGB; break;
        case Word::CsGray: m_space = TextColor::Space::GenericGray; break;
        case Word::CName: m_inColorName = true; break;
        case Word::C:
            // At most four components are used; the bound keeps a long entry from growing the
            // vector.
            if (m_components.size() < 8)
                m_components.push_back(param);
            break;
        default: break;
        }
        return true;
    case Dest::NeXTGraphic:
        // Any known word ends the name, whether or not it is a size.
        m_graphicNameDone = true;
        if (w == Word::Width) m_graphicWidth = param;
        else if (w == Word::Height) m_graphicHeight = param;
        return true;
    case Dest::ListTable:
        return listTableWord(w, hasParam, param);
    case Dest::ListOverrideTable:
        return listOverrideWord(w, param);
    default:
        break;
    }

    ParagraphStyle &para = g.para;
    CharFormat &chr = g.chr;
    // A bare word switches on and a 0 switches off: \b is bold, \b0 is not.
    const int on = hasParam ? param : 1;
    switch (w) {
    // document
    case Word::Rtf: break;
    case Word::Ansi: m_documentCodePage = 1252; break;
    case Word::Mac: m_documentCodePage = 10000; break;
    case Word::Pc: m_documentCodePage = 437; break;
    case Word::Pca: m_documentCodePage = 850; break;
    case Word::AnsiCpg:
        // A code page that cannot be decoded falls back to 1252 here, so currentCodePage always
        // returns one the decoder has.
        m_documentCodePage = textcodec::isKnown(param) ? param : 1252;
        break;
    case Word::Deff: m_defaultFont = param; break;
    case Word::CocoaTextScaling: m_doc.textScaling = param; break;
    case Word::CocoaPlatform: m_doc.platformCode = param; break;
    case Word::PaperW:
        // Width and height come as separate words in any order, so each keeps the other's value,
        // or 0 until it arrives.
        m_doc.paperSize = QSizeF(twips(param), m_doc.paperSize ? m_doc.paperSize->height() : 0);
        break;
    case Word::PaperH:
        m_doc.paperSize = QSizeF(m_doc.paperSize ? m_doc.paperSize->width() : 0, twips(param));
        break;
    case Word::MargL: m_doc.leftMargin = twips(param); break;
    case Word::MargR: m_doc.rightMargin = twips(param); break;
    case Word::MargT: m_doc.topMargin = twips(param); break;
    case Word::MargB: m_doc.bottomMargin = twips(param); break;
    case Word::ViewW:
        m_doc.viewSize = QSizeF(twips(param), m_doc.viewSize ? m_doc.viewSize->height() : 0);
        break;
    case Word::ViewH:
        m_doc.viewSize = QSizeF(m_doc.viewSize ? m_doc.viewSize->width() : 0, twips(param));
        break;
    case Word::ViewKind: m_doc.viewKind = param; break;
    case Word::ViewScale: m_doc.viewZoom = param; break;
    case Word::DefTab: m_doc.defaultTabInterval = twips(param); break;

    // characters
    case Word::Par: case Word::Sect: endParagraph(); break;
    case Word::Line: emitChar(0x2028); break;
    case Word::Page: emitChar(0x000C); break;
    case Word::Tab: emitChar(u'\t'); break;
    case Word::Cell: case Word::NestCell:
        // Table cells become text separated by tabs, one line for each row.
        emitChar(u'\t');
        m_lastCellTab = m_text.size() - 1;
        break;
    case Word::Row: case Word::NestRow:
        // The row's last cell ends the line instead of adding a tab.
        if (g.dest == Dest::Text && m_lastCellTab >= 0 && m_lastCellTab == m_text.size() - 1) {
            // "a", tab, "b", tab becomes "a", tab, "b" before the paragraph ends. A run that began
            // at the removed tab would now be empty, so it is dropped too.
            m_text.truncate(m_lastCellTab);
            if (!m_runs.empty() && m_runs.back().start >= m_text.size())
                m_runs.pop_back();
            m_resolvedValid = false;
        }
        m_lastCellTab = -1;
        endParagraph();
        break;
    case Word::EmDash: emitChar(0x2014); break;
    case Word::EnDash: emitChar(0x2013); break;
    case Word::Bullet: emitChar(0x2022); break;
    case Word::LQuote: emitChar(0x2018); break;
    case Word::RQuote: emitChar(0x2019); break;
    case Word::LDblQuote: emitChar(0x201C); break;
    case Word::RDblQuote: emitChar(0x201D); break;
    case Word::EmSpace: emitChar(0x2003); break;
    case Word::EnSpace: emitChar(0x2002); break;
    case Word::QmSpace: emitChar(0x2005); break;
    case Word::Zwj: emitChar(0x200D); break;
    case Word::Zwnj: emitChar(0x200C); break;
    case Word::LtrMark: emitChar(0x200E); break;
    case Word::RtlMark: emitChar(0x200F); break;
    case Word::ChFtn:
        // Numbers count up from 1 through the document; in the skipped note itself the word is not
        // reached, so each note is counted once.
        if (g.dest == Dest::Text) {
            const QString number = QString::number(++m_footnotes);
            emitChars(number.constData(), number.size());
        }
        break;

    // character formatting
    case Word::Plain: {
        // The link belongs to the enclosing field and not to the formatting, so resetting the
        // format must not end it.
        const int link = chr.link;
        chr = CharFormat{};
        chr.link = link;
        break;
    }
    case Word::F: chr.font = param; break;
    // The parameter is in half-points, and a bare \fs means 24. The upper bound equals that of
    // \fsmilli, 10000 points.
    case Word::Fs: chr.sizeMilli = std::clamp(hasParam ? param : 24, 1, 20000) * 500; break;
    case Word::FsMilli: chr.sizeMilli = std::clamp(param, 500, 10000000); break;
    case Word::B: chr.bold = on != 0; break;
    case Word::I: chr.italic = on != 0; break;
    case Word::Ul: chr.underline = on ? UnderlineStyle::Single : 0; break;
    case Word::UlD: chr.underline = on ? UnderlineStyle::Single | UnderlineStyle::PatternDot : 0; break;
    case Word::UlDash: chr.underline = on ? UnderlineStyle::Single | UnderlineStyle::PatternDash : 0; break;
    case Word::UlDashD: chr.underline = on ? UnderlineStyle::Single | UnderlineStyle::PatternDashDot : 0; break;
    case Word::UlDashDD: chr.underline = on ? UnderlineStyle::Single | UnderlineStyle::PatternDashDotDot : 0; break;
    case Word::UlDb: chr.underline = on ? UnderlineStyle::Double : 0; break;
    case Word::UlTh: chr.underline = on ? UnderlineStyle::Thick : 0; break;
    case Word::UlW: chr.underline = on ? UnderlineStyle::Single | UnderlineStyle::ByWord : 0; break;
    // There is no wavy style to map to, so the line is kept as a single one.
    case Word::UlWave: chr.underline = on ? UnderlineStyle::Single : 0; break;
    case Word::UlNone: chr.underline = 0; break;
    case Word::UlC: chr.underlineColor = param; break;
    case Word::Strike: chr.strike = on ? UnderlineStyle::Single : 0; break;
    case Word::StrikeD: chr.strike = on ? UnderlineStyle::Double : 0; break;
    case Word::StrikeC: chr.strikeColor = param; break;
    case Word::Cf: chr.foreground = param; break;
    case Word::Cb: case Word::Highlight: chr.background = param; break;
    case Word::Super: chr.superscript = on ? 1 : 0; break;
    case Word::Sub: chr.superscript = on ? -1 : 0; break;
    case Word::NoSuperSub: chr.superscript = 0; break;
    case Word::Up: chr.baselineHalfPoints = std::clamp(hasParam ? param : 6, -20000, 20000); break;
    case Word::Dn: chr.baselineHalfPoints = -std::clamp(hasParam ? param : 6, -20000, 20000); break;
    // Quarter points, so one unit is 5 twips: \expnd4 gives 20 twips, or 1 point.
    case Word::Expnd: chr.kernTwips = std::clamp(param, -100000, 100000) * 5; break;
    case Word::ExpndTw: chr.kernTwips = std::clamp(param, -500000, 500000); break;
    case Word::V: chr.hidden = on != 0; break;

    // paragraph formatting
    case Word::Pard:
        // Starts the paragraph format afresh, including the list and a tab kind still waiting for
        // its \tx; character formatting is untouched.
        para = ParagraphStyle{};
        g.pendingTab = TextTab::Kind::Left;
        g.listOverride = g.listLevel = 0;
        break;
    case Word::Ls:
        // An \ls the override table does not name is ignored.
        if (listLevels(param)) {
            g.listOverride = param;
            applyList(g);
        }
        break;
    case Word::Ilvl:
        // The upper bound is the deepest level a list can hold here.
        g.listLevel = std::clamp(param, 0, MaxListLevels - 1);
        applyList(g);
        break;
    case Word::Ql: para.alignment = TextAlignment::Left; break;
    case Word::Qr: para.alignment = TextAlignment::Right; break;
    case Word::Qc: para.alignment = TextAlignment::Center; break;
    case Word::Qj: para.alignment = TextAlignment::Justified; break;
    case Word::QNatural: para.alignment = TextAlignment::Natural; break;
    case Word::PardirNatural: para.baseWritingDirection = WritingDirection::Natural; break;
    case Word::LtrPar: para.baseWritingDirection = WritingDirection::LeftToRight; break;
    case Word::RtlPar: para.baseWritingDirection = WritingDirection::RightToLeft; break;
    case Word::Li: {
        // RTF gives the first line relative to \li, but the style stores it from the margin, so
        // the difference is carried over. \fi-360 followed by \li720 gives a head indent of 36 and
        // a first line at 18 points, the same as in the other order.
        const double first = para.firstLineHeadIndent - para.headIndent;
        para.headIndent = twips(std::clamp(param, -1000000, 1000000));
        para.firstLineHeadIndent = para.headIndent + first;
        break;
    }
    case Word::Fi:
        para.firstLineHeadIndent = para.headIndent + twips(std::clamp(param, -1000000, 1000000));
        break;
    // RTF counts the right indent inwards as positive, whereas the style measures it as negative
    // from the trailing margin.
    case Word::Ri: para.tailIndent = -twips(std::clamp(param, -1000000, 1000000)); break;
    case Word::Tx:
        // The kind set by \tqr, \tqc or \tqdec applies to the next stop only, so it goes back to
        // left even when the stop is dropped.
        if (para.tabStops.size() < 1000)
            para.tabStops.append(TextTab{twips(std::clamp(param, 0, 10000000)), g.pendingTab});
        g.pendingTab = TextTab::Kind::Left;
        break;
    case Word::Tqr: g.pendingTab = TextTab::Kind::Right; break;
    case Word::Tqc: g.pendingTab = TextTab::Kind::Center; break;
    case Word::TqDec: g.pendingTab = TextTab::Kind::Decimal; break;
    case Word::ParDefTab: para.defaultTabInterval = twips(std::clamp(param, 0, 1000000)); break;
    case Word::Sl:
        // A positive value is a least height and a negative one an exact height: \sl-240 sets both
        // bounds to 12 points. 0 returns to automatic.
        if (param > 0)
            para.minimumLineHeight = twips(std::min(param, 1000000));
        else if (param < 0)
            para.minimumLineHeight = para.maximumLineHeight = twips(std::min(-param, 1000000));
        else
            para.minimumLineHeight = para.maximumLineHeight = 0;
        break;
    case Word::SlMult:
        // \slN\slmult1: N/240 is a multiple of single spacing.
        if (on && para.minimumLineHeight > 0 && para.maximumLineHeight == 0) {
            // The height is in points by now, so 20 brings it back to twips: \sl360\slmult1 gives
            // 18 * 20 / 240 = 1.5. An exact height has a maximum as well and is left alone.
            para.lineHeightMultiple = para.minimumLineHeight * 20 / 240.0;
            para.minimumLineHeight = 0;
        }
        break;
    case Word::SlLeading: para.lineSpacing = twips(std::clamp(param, 0, 1000000)); break;
    case Word::SlMaximum: para.maximumLineHeight = twips(std::clamp(param, 0, 1000000)); break;
    case Word::SlMinimum: para.minimumLineHeight = twips(std::clamp(param, 0, 1000000)); break;
    case Word::Sa: para.paragraphSpacing = twips(std::clamp(param, 0, 1000000)); break;
    case Word::Sb: para.paragraphSpacingBefore = twips(std::clamp(param, 0, 1000000)); break;
    default:
        break;
    }
    return true;
}

AttributedString Parser::buildResult()
{
    // Text after the last \par still needs a paragraph style, and an empty document gets one
    // paragraph as well, so the index used below is always valid.
    if (m_paragraphs.empty() || m_paragraphs.back().end < m_text.size())
        m_paragraphs.push_back(ParagraphEnd{m_text.size(), internParagraphStyle(top().para)});
    if (!m_listLevels.empty())
        numberListsInTextOrder();

    std::vector<std::optional<ParagraphStyle>> styles;
    styles.reserve(m_styles.size());
    // A plain style is left unset, so such text carries no paragraph attribute.
    for (const ParagraphStyle &s : m_styles)
        styles.push_back(s == ParagraphStyle{} ? std::nullopt : std::optional<ParagraphStyle>(s));

    // Character runs and paragraphs cut the text into segments; each distinct pair of character
    // attributes and paragraph style becomes one shared attribute set.
    std::unordered_map<const void *, std::vector<std::pair<int, TextAttributes>>> combined;
    auto attributesFor = [&](const TextAttributes &chars, int style) -> const TextAttributes & {
        // Keyed by the address of the shared attribute data, which m_runs keeps alive meanwhile.
        // The list for one format holds a pair for each paragraph style it was met with, usually
        // few.
        auto &list = combined[chars.identity()];
        for (const auto &entry : list) {
            if (entry.first == style)
                return entry.second;
        }
        TextAttributes a = chars;
        a.setParagraphStyle(styles[size_t(style)]);
        list.emplace_back(style, a);
        // The reference holds until the next call, which may grow the list; the loop below copies
        // it before that.
        return list.back().second;
    };

    QList<AttributedString::Run> runs;
    runs.reserve(qsizetype(m_runs.size() + m_paragraphs.size() / 4 + 1));
    size_t para = 0;
    for (size_t r = 0; r < m_runs.size(); ++r) {
        const qsizetype runEnd = r + 1 < m_runs.size() ? m_runs[r + 1].start : m_text.size();
        qsizetype pos = m_runs[r].start;
        while (pos < runEnd) {
            // Runs and paragraphs are both in text order, so the paragraph index only moves
            // forward and the two loops together stay linear.
            while (para + 1 < m_paragraphs.size() && m_paragraphs[para].end <= pos)
                ++para;
            const ParagraphEnd &p = m_paragraphs[para];
            // A run over 0 to 10 with paragraphs ending at 4 and 12 gives the segments 0 to 4 and
            // 4 to 10. The fallback to the run's end makes sure that each step moves on.
            const qsizetype segmentEnd = std::min(runEnd, p.end > pos ? p.end : runEnd);
            const TextAttributes &a = attributesFor(m_runs[r].attributes, p.style);
            // Equal neighbours are joined here because fromRuns takes the runs as they are.
            if (!runs.isEmpty() && runs.constLast().attributes == a)
                runs.last().range.length += segmentEnd - pos;
            else
                runs.append(AttributedString::Run{TextRange{pos, segmentEnd - pos}, a});
            pos = segmentEnd;
        }
    }
    return AttributedString::fromRuns(std::move(m_text), std::move(runs));
}

std::optional<AttributedString> Parser::run(DocumentAttributes *documentAttributes, Error *error)
{
    // Checked before any parsing, so data over the limit costs no further work.
    if (m_data.size() > m_limits.maxInputBytes) {
        fail(QStringLiteral("RTF data too large"), FileReadTooLargeError);
    } else if (parse()) {
        if (m_tooManyColors)
            fail(QStringLiteral("colour table too large"), FileReadTooLargeError);
    }
    // On failure the caller's document attributes are left as they were.
    if (!m_error.isNull()) {
        if (error)
            *error = m_error;
        return std::nullopt;
    }
    m_groups.resize(1);
    // Unpaired surrogates (a truncated \u pair) would not survive any encoding.
    const QChar *chars = m_text.constData();
    const qsizetype n = m_text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!chars[i].isSurrogate())
            continue;
        // A proper pair is stepped over as a whole, so its low half is not taken for a stray one.
        if (chars[i].isHighSurrogate() && i + 1 < n && chars[i + 1].isLowSurrogate()) {
            ++i;
        } else {
            // One unit replaces one unit, so the offsets of runs and paragraphs still hold. The
            // write may detach the string from shared data, hence the new pointer.
            m_text[i] = QChar(0xFFFD);
            chars = m_text.constData();
        }
    }
    AttributedString result = buildResult();
    if (documentAttributes)
        *documentAttributes = m_doc;
    return result;
}

} // namespace

std::optional<AttributedString> RtfReader::read(const QByteArray &rtf, DocumentAttributes *documentAttributes,
                                                Error *error, const Limits &limits)
{
    // Without a package the parser leaves out attachments but still reads the text around them.
    Parser parser(rtf, nullptr, limits);
    return parser.run(documentAttributes, error);
}

std::optional<AttributedString> RtfReader::readPackage(const FileWrapper &package,
                                                       DocumentAttributes *documentAttributes,
                                                       Error *error, const Limits &limits)
{
    if (!package.isDirectory()) {
        if (error)
            *error = Error::make(CocoaErrorDomain, FileReadCorruptFileError,
                                 QStringLiteral("an RTFD package is a folder"));
        return std::nullopt;
    }
    const QMap<QString, FileWrapper> children = package.fileWrappers();
    const auto text = children.constFind(rtfd::TextFileName);
    // A folder or link under that name does not count as the text.
    if (text == children.cend() || !text->isRegularFile()) {
        if (error)
            *error = Error::make(CocoaErrorDomain, FileReadCorruptFileError,
                                 QStringLiteral("the package holds no TXT.rtf"));
        return std::nullopt;
    }
    // The package goes along so that attachments can be found among its files; it has to outlive
    // the parser, which keeps only a pointer.
    Parser parser(text->regularFileContents(), &package, limits);
    return parser.run(documentAttributes, error);
}

std::optional<AttributedString> RtfReader::readPath(const QString &path, DocumentAttributes *documentAttributes,
                                                    Error *error, const Limits &limits)
{
    // A folder also holds the attachments, so it has a limit of its own; the text inside it is
    // still checked against maxInputBytes by run.
    const qint64 cap = QFileInfo(path).isDir() ? limits.maxPackageBytes : qint64(limits.maxInputBytes);
    const std::optional<FileWrapper> wrapper = FileWrapper::readFromPath(path, error, cap);
    if (!wrapper)
        return std::nullopt;
    // Goes by what was actually read, not by the check above, which only chose the limit.
    if (wrapper->isDirectory())
        return readPackage(*wrapper, documentAttributes, error, limits);
    return read(wrapper->regularFileContents(), documentAttributes, error, limits);
}

} // namespace platform
