/*
 * Changes chosen groups in RTF bytes without turning the text into a document. One linear scan
 * follows the braces and records where the groups near the root start and end; the splice then
 * turns the requested change into edits given as byte offsets into the input. The edits are
 * applied in a single copying pass from low to high offset. Offsets and group pointers hold
 * because the input is not modified while edits are collected. When the scan does not reach the
 * root's closing brace there is no result, so a caller gets either a whole file or nothing.
 */
#include "platform/text/RtfSplice.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// A group directly inside the root group, or one level further in.
struct Group {
    qsizetype start = 0;   // at its '{'
    qsizetype end = 0;     // just past its '}'
    int depth = 0;         // 2 for the root's children
    // Empty when the group opens with text, a nested group or another control symbol. Digits are
    // not part of it, so {\info1 gives "info".
    QByteArray word;       // its first control word, after an optional \*
    bool starred = false;
};

// Handed out only once the root group has closed, so the recorded groups all have their end set
// and rootEnd is valid. firstBody can still be -1, when the root holds no direct text.
struct Scan {
    std::vector<Group> groups;      // depths 2 and 3, in order of their starts
    // Control words do not count, because header settings such as \paperw stand directly in the
    // root too; blanks and line breaks between groups do not count either.
    qsizetype firstBody = -1;       // the first text character directly in the root
    qsizetype rootEnd = -1;         // at the root's closing '}'
};

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The first '{', '}' or '\\' at or after i; n when there is none. Most of a long note is plain
// text or picture data between them.
qsizetype nextSpecial(const char *p, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i slash = _mm_set1_epi8('\\');
    // The bound keeps each 16-byte load inside the buffer; the plain loop below takes the 0 to 15
    // bytes that remain.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                                         _mm_cmpeq_epi8(v, slash));
        // Bit k of the mask stands for byte i + k, so the lowest set bit is the first match: a
        // brace at offset 5 alone gives mask 32, whose five trailing zeros lead to i + 5.
        if (const int mask = _mm_movemask_epi8(hit))
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '{' || p[i] == '}' || p[i] == '\\')
            return i;
    return n;
}

// Only unescaped braces change the depth; escapes and \bin data are stepped over so that braces in
// them do not count. The walk returns at the brace that brings the depth back to 0, so bytes
// behind the root group are not examined.
std::optional<Scan> scan(const QByteArray &rtf)
{
    Scan out;
    const char *p = rtf.constData();
    const qsizetype n = rtf.size();
    qsizetype i = rtf.indexOf('{');
    // Bytes before the first brace are accepted, but that brace has to begin {\rtf.
    if (i < 0 || !rtf.mid(i, 5).startsWith("{\\rtf"))
        return std::nullopt;
    int depth = 0;
    // The two stacks grow and shrink together. Indexes are kept rather than pointers because
    // push_back can move the groups.
    std::vector<size_t> open;   // indexes into out.groups of the open recorded groups
    std::vector<int> openDepth;
    while (i < n) {
        const char c = p[i];
        if (c == '{') {
            ++depth;
            // Depth 3 is needed for {\doccomm}, which sits inside {\info}; deeper groups only move
            // the counter.
            if (depth == 2 || depth == 3) {
                Group g;
                g.start = i;
                g.depth = depth;
                // Looks ahead with its own index and leaves i alone, so the main loop still passes
                // over these bytes by its usual rules.
                qsizetype j = i + 1;
                while (j < n && (p[j] == '\r' || p[j] == '\n' || p[j] == ' '))
                    ++j;
                if (j + 1 < n && p[j] == '\\' && p[j + 1] == '*') {
                    g.starred = true;
                    j += 2;
                    while (j < n && (p[j] == '\r' || p[j] == '\n' || p[j] == ' '))
                        ++j;
                }
                if (j + 1 < n && p[j] == '\\' && isLetter(p[j + 1])) {
                    qsizetype k = j + 1;
                    while (k < n && isLetter(p[k]))
                        ++k;
                    g.word = rtf.mid(j + 1, k - j - 1);
                }
                out.groups.push_back(g);
                open.push_back(out.groups.size() - 1);
                openDepth.push_back(depth);
            }
            ++i;
        } else if (c == '}') {
            if (depth <= 0)
                return std::nullopt;
            // Groups deeper than 3 were not pushed, so their braces must not pop: in {a{b{c{d}}}}
            // the depth at d's closing brace is 4 while the top of the stack is 3.
            if (!openDepth.empty() && openDepth.back() == depth) {
                out.groups[open.back()].end = i + 1;
                open.pop_back();
                openDepth.pop_back();
            }
            --depth;
            if (depth == 0) {
                out.rootEnd = i;
                return out;
            }
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= n)
                return std::nullopt;
            const char d = p[i + 1];
            if (isLetter(d)) {
                qsizetype k = i + 1;
                while (k < n && isLetter(p[k]))
                    ++k;
                const QByteArrayView word(p + i + 1, k - i - 1);
                // The sign, the digits and one delimiting space belong to the control word. If
                // they were not consumed, the 1440 of \margl1440 would be taken for the first text
                // of the body.
                qsizetype digits = k;
                if (digits < n && p[digits] == '-')
                    ++digits;
                while (digits < n && isDigit(p[digits]))
                    ++digits;
                long long parameter = 0;
                bool hasParameter = false;
                if (digits > k && word == "bin") {
                    bool ok = false;
                    parameter = rtf.mid(k, digits - k).toLongLong(&ok);
                    hasParameter = ok;
                }
                k = digits;
                if (k < n && p[k] == ' ')
                    ++k;
                // Counting starts after the delimiting space: in \bin3 {}x the three bytes {}x are
                // skipped. A count that reaches past the end of the file fails the scan.
                if (word == "bin" && hasParameter) {
                    // Raw bytes, braces among them, follow.
                    if (parameter < 0 || parameter > n - k)
                        return std::nullopt;
                    k += qsizetype(parameter);
                }
                i = k;
            } else if (d == '\'') {
                // An escaped character is text, so it can begin the body. The step of 4 covers the
                // backslash, the quote and two hex digits; a truncated escape ends the loop
                // without a result.
                if (depth == 1 && out.firstBody < 0)
                    out.firstBody = i;
                i += 4;
            } else {
                i += 2;
            }
        } else if (depth == 1 && out.firstBody < 0) {
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                out.firstBody = i;
            ++i;
        } else {
            // Once the body's start is known, or inside a nested group, plain characters tell the
            // scan nothing and can be jumped over.
            i = nextSpecial(p, i + 1, n);
        }
    }
    return std::nullopt;   // the root group never closed
}

// The word alone decides, starred or not. A group that is missing from the list ends the run of
// header tables and so moves a new info group forward.
bool isHeaderTable(const Group &g)
{
    static const char *const tables[] = {
        "fonttbl", "filetbl", "colortbl", "expandedcolortbl", "stylesheet", "listtable",
        "listoverridetable", "revtbl", "rsidtbl", "generator", "pgdsctbl", "themedata",
        "colorschememapping", "latentstyles", "defchp", "defpap", "listpicture", "xmlnstbl",
    };
    for (const char *t : tables)
        if (g.word == t)
            return true;
    return false;
}

QByteArray escapedComment(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    bool ucZero = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\' || c == '{' || c == '}')
                out.append('\\');
            out.append(char(c));
        } else if (c == '\n') {
            out.append("\\\n");
        } else if (c == '\t') {
            out.append("\\tab ");
        } else {
            if (!ucZero) {
                out.append("\\uc0");
                ucZero = true;
            }
            out.append("\\u");
            out.append(QByteArray::number(int(c)));
            out.append(' ');
        }
    }
    return out;
}

// Replaces length bytes at offset at. Length 0 inserts, and empty bytes delete.
struct Edit {
    qsizetype at;
    qsizetype length;
    QByteArray bytes;
};

} // namespace

QByteArray rtfBackgroundGroup(const TextColor &c)
{
    // Red is the low byte: red 255, green 128 and blue 0 give 128 * 256 + 255 = 33023.
    const long bgr = long(c.blue8()) * 65536 + c.green8() * 256 + c.red8();
    QByteArray out("{\\*\\background {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright0\\shpbottom0\\shpfhdr0"
                   "\\shpbxmargin\\shpbymargin\\shpwr0\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid1025"
                   "{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}"
                   "{\\sp{\\sn fillColor}{\\sv ");
    out.append(QByteArray::number(qlonglong(bgr)));
    out.append("}}{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}"
               "{\\sp{\\sn bWMode}{\\sv 9}}{\\sp{\\sn fBackground}{\\sv 1}}}}}");
    return out;
}

std::optional<QByteArray> spliceRtfDocumentGroups(const QByteArray &rtf, const RtfSpliceChange &change)
{
    const std::optional<Scan> scanned = scan(rtf);
    if (!scanned)
        return std::nullopt;
    const std::vector<Group> &groups = scanned->groups;

    // The comment edit is made on each call, so an empty comment still yields a {\doccomm } group.
    const QByteArray comment = "{\\doccomm " + escapedComment(change.comment) + '}';
    std::vector<Edit> edits;

    const Group *info = nullptr;
    const Group *background = nullptr;
    for (const Group &g : groups) {
        if (g.depth != 2)
            continue;
        if (!info && !g.starred && g.word == "info")
            info = &g;
        if (!background && g.starred && g.word == "background")
            background = &g;
    }

    // A new background goes right after the info group, old or new.
    if (info) {
        const Group *docComm = nullptr;
        for (const Group &g : groups) {
            if (g.depth == 3 && g.start > info->start && g.end < info->end && g.word == "doccomm") {
                docComm = &g;
                break;
            }
        }
        // Without an old doccomm the new one goes in at info->end - 1, just before the info
        // group's closing brace.
        if (docComm)
            edits.push_back({docComm->start, docComm->end - docComm->start, comment});
        else
            edits.push_back({info->end - 1, 0, comment});
    } else {
        // A new info group follows the header's tables, before the document's own text.
        qsizetype at = -1;
        // Groups come in file order, so the loop can stop at the first one that is no table or
        // lies behind the first text; at is then the end of the last leading table.
        for (const Group &g : groups) {
            if (g.depth != 2)
                continue;
            if (scanned->firstBody >= 0 && g.start > scanned->firstBody)
                break;
            if (!isHeaderTable(g))
                break;
            at = g.end;
        }
        // In {\rtf1\ansi Hello} the place is the H, in {\rtf1} the closing brace; a group that
        // starts earlier pulls it forward.
        if (at < 0) {
            // No tables: right after the header's control words.
            at = scanned->firstBody >= 0 ? scanned->firstBody : scanned->rootEnd;
            for (const Group &g : groups) {
                if (g.depth == 2) {
                    at = std::min(at, g.start);
                    break;
                }
            }
        }
        QByteArray added = "\n{\\info\n" + comment + '}';
        // A new background joins the same edit, which fixes its place behind the new info group.
        if (change.changeBackground && change.background && !background)
            added += '\n' + rtfBackgroundGroup(*change.background);
        edits.push_back({at, 0, added});
    }

    if (change.changeBackground) {
        if (background) {
            // Removal also takes one line break behind the group; a replacement leaves it where it
            // is.
            qsizetype length = background->end - background->start;
            if (!change.background && background->end < rtf.size() && rtf.at(background->end) == '\n')
                ++length;
            edits.push_back({background->start, length,
                             change.background ? rtfBackgroundGroup(*change.background) : QByteArray()});
        } else if (change.background && info) {
            edits.push_back({info->end, 0, '\n' + rtfBackgroundGroup(*change.background)});
        }
    }

    // In one pass over the bytes, so that a long file is copied once; of two edits at one place
    // the later one comes first.
    std::reverse(edits.begin(), edits.end());
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.at < b.at; });
    // The final size follows from the edits, so the output is allocated once.
    qsizetype size = rtf.size();
    for (const Edit &e : edits)
        size += e.bytes.size() - e.length;
    QByteArray out;
    out.reserve(size);
    qsizetype from = 0;
    for (const Edit &e : edits) {
        if (e.at < from)
            return std::nullopt;   // overlapping edits: not a file we can follow
        out.append(rtf.constData() + from, e.at - from);
        out.append(e.bytes);
        from = e.at + e.length;
    }
    out.append(rtf.constData() + from, rtf.size() - from);
    return out;
}

} // namespace platform
