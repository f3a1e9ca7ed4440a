/*
 * Keeps attributed text in a QTextDocument and reads it back. Attribute sets are interned, and a
 * character's format carries its set's id, from which attributes, block styles and attachments are
 * found. In long texts, paragraphs of one style share a block, parted by line separators marked
 * PackedText; walk can report these as newlines. A large text goes in by timed steps: meanwhile
 * reads answer from the source text, and an edit first finishes the fill. Own edits run with
 * ownEdit set and emit charactersChanged themselves; other edits are picked up from the document's
 * signals.
 */
#include "platform/text/TextStorage.h"
#include "platform/text/TextStorageLayout_p.h"
#include "platform/text/TextStorage_p.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace platform {

using namespace textstorage;

namespace {

// Callers cut the text at these characters and call insertBlock themselves. One left inside a
// string given to insertText would start a block there without the block format and the separator
// format that string() and walk read back.
bool isBlockSeparator(char16_t c)
{
    // Characters the document always turns into block separators.
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// Characters of right-to-left scripts and marks. A paragraph holding one gets a block of its own:
// a block's text has one base direction.
bool isRightToLeft(char16_t c)
{
    // Works on single UTF-16 units, so scripts beyond the 16-bit range are known by their high
    // surrogate: 0xD802 and 0xD803 lead U+10800 to U+10FFF, 0xD83A and 0xD83B lead U+1E800 to
    // U+1EFFF. The low surrogate that follows needs no test.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) || c == 0x200F
        || c == 0x202B || c == 0x202E || c == 0x2067 || (c >= 0xD802 && c <= 0xD803) || (c >= 0xD83A && c <= 0xD83B);
}

// In a text of at least PackingLength characters, paragraphs of one style share a block up to
// about PackedBlockLength: the document's cost is per block, and a block is laid out whole.
// Shorter texts have a block per paragraph.
constexpr qsizetype PackingLength = 64 * 1024;
constexpr qsizetype PackedBlockLength = 2048;
// setAttributedString puts this much in at once (more than a screen holds); the rest goes in a
// step at a time, each about FillStepMilliseconds long.
constexpr qsizetype FirstFillCharacters = 2 * 1024 * 1024;
constexpr qint64 FillStepMilliseconds = 12;
// The most of one paragraph put in between two looks at the clock.
constexpr qsizetype FillChunk = 256 * 1024;

// A QColor names none of TextColor's spaces or catalog names, so space stays SRGB and catalogName
// stays empty.
TextColor textColor(const QColor &c)
{
    TextColor t;
    t.red = c.redF();
    t.green = c.greenF();
    t.blue = c.blueF();
    t.alpha = c.alphaF();
    return t;
}

// Changes what is drawn, not what is stored: the attributes keep the file's PostScript name, and
// attributesOf finds them by id rather than from the family set here.
QString displayFamily(const TextFont &font)
{
    if (font.postScriptName == QLatin1String("AppleColorEmoji") || font.postScriptName == QLatin1String("Apple Color Emoji"))
        return QStringLiteral("Noto Color Emoji");
    return font.familyName();
}

// A hint helps Qt choose a substitute when the family is not installed. Nil and Tech give
// AnyStyle, for which makeCharFormat sets no hint.
QFont::StyleHint styleHint(TextFont::FamilyClass c)
{
    switch (c) {
    case TextFont::FamilyClass::Roman: return QFont::Serif;
    case TextFont::FamilyClass::Swiss: return QFont::SansSerif;
    case TextFont::FamilyClass::Modern: return QFont::Monospace;
    case TextFont::FamilyClass::Script: return QFont::Cursive;
    case TextFont::FamilyClass::Decor: return QFont::Decorative;
    case TextFont::FamilyClass::Tech:
    case TextFont::FamilyClass::Nil: break;
    }
    return QFont::AnyStyle;
}

// Looks at the pattern bits alone. A double dotted line is 0x09 | 0x0100 = 0x0109, masked to
// 0x0100, and shows as DotLine. Thick and double lines without a pattern fall to the default and
// show as one plain line; the by-word flag 0x8000 is outside the mask.
QTextCharFormat::UnderlineStyle qtUnderline(int style)
{
    switch (style & 0x0F00) {
    case UnderlineStyle::PatternDot: return QTextCharFormat::DotLine;
    case UnderlineStyle::PatternDash: return QTextCharFormat::DashUnderline;
    case UnderlineStyle::PatternDashDot: return QTextCharFormat::DashDotLine;
    case UnderlineStyle::PatternDashDotDot: return QTextCharFormat::DashDotDotLine;
    default: return QTextCharFormat::SingleUnderline;
    }
}

// An unset colour mixes in a constant instead of nothing, so the two colours hashed one after the
// other keep their places. The colour space and catalog name are left out; equality still tells
// such colours apart.
size_t hashColor(size_t seed, const std::optional<TextColor> &c)
{
    return c ? qHashMulti(seed, c->red, c->green, c->blue, c->alpha) : qHash(0x5eed, seed);
}

// Picks the bucket for internAttributes, which then compares in full, so fields may be missing
// here at the cost of more comparisons. The reverse would break interning: whatever is hashed must
// be equal in equal attribute sets. The attachment is absent because formatFor strips it before
// interning.
size_t hashOf(const TextAttributes &a)
{
    size_t h = 0;
    if (const auto &f = a.font())
        h = qHashMulti(h, f->postScriptName, f->pointSize, f->bold, f->italic);
    h = hashColor(h, a.foregroundColor());
    h = hashColor(h, a.backgroundColor());
    h = qHashMulti(h, a.underlineStyle(), a.strikethroughStyle(), a.superscript(), a.baselineOffset(), a.kern(), a.link());
    if (const auto &p = a.paragraphStyle()) {
        h = qHashMulti(h, int(p->alignment), p->headIndent, p->firstLineHeadIndent, p->paragraphSpacing, p->tabStops.size());
        // Items of different lists differ in their lists only.
        if (!p->textLists.isEmpty())
            h = qHash(p->textLists.constLast(), h);
    }
    return h;
}

// Attributes for a format the storage did not make (HTML pasted through Qt, say): what Qt's
// properties say.
TextAttributes attributesFromQt(const QTextCharFormat &f)
{
    // Reads explicit properties where a default would otherwise look like a choice: text without
    // family, size, weight or italic gets no font at all. If one of them is present, the missing
    // ones are filled in, so bold text without a size becomes 12 points, TextFont's default.
    TextAttributes a;
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() || f.hasProperty(QTextFormat::FontPointSize) || f.hasProperty(QTextFormat::FontWeight)
        || f.hasProperty(QTextFormat::FontItalic)) {
        TextFont font;
        font.postScriptName = families.isEmpty() ? QStringLiteral("Helvetica") : families.first();
        if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
            font.pointSize = f.fontPointSize();
        // Qt's weights are a scale and TextFont has a flag: DemiBold and heavier count as bold,
        // Medium does not.
        font.bold = f.fontWeight() >= QFont::DemiBold;
        font.italic = f.fontItalic();
        a.setFont(font);
    }
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        a.setForegroundColor(textColor(f.foreground().color()));
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        a.setBackgroundColor(textColor(f.background().color()));
    // Whatever pattern Qt's underline has, it is read as a single plain line.
    if (f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline)
        a.setUnderlineStyle(UnderlineStyle::Single);
    if (f.fontStrikeOut())
        a.setStrikethroughStyle(UnderlineStyle::Single);
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        a.setSuperscript(1);
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        a.setSuperscript(-1);
    if (f.isAnchor() && !f.anchorHref().isEmpty())
        a.setLink(f.anchorHref());
    return a;
}

// The factor from points to layout pixels. At 96 dots per inch it is 96 / 72, so 12 points are 16
// pixels. Indents, spacing, kerning and cell sizes are multiplied by it to match text whose size
// Qt converts by itself.
double screenPixelsPerPoint()
{
    // The resolution Qt lays point sizes out at when the layout has no paint device.
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96.0 / 72.0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return qRound(screen->logicalDotsPerInchY()) / 72.0;
    }
    return 100.0 / 72.0;
}

// The format of a paragraph separator c with the attributes of format: a break other than a line
// feed is remembered, and a separator is no object (its attachment is kept apart from typed
// text's).
QTextCharFormat separatorFormat(QTextCharFormat format, char16_t c)
{
    if (c != u'\n')
        format.setProperty(SeparatorCharacter, int(c));
    // Qt would treat a separator with the object type as an inline object. The id moves to
    // SeparatorAttachmentId, where attachmentOf still finds it, so a line break inside an
    // attachment's run reads back with its attachment.
    if (format.objectType() == AttachmentObjectType) {
        format.setObjectType(QTextFormat::NoObject);
        format.setProperty(SeparatorAttachmentId, format.property(AttachmentId));
        format.clearProperty(AttachmentId);
    }
    return format;
}

} // namespace

// ---- formats ----

int TextStorage::Private::internAttributes(const TextAttributes &a)
{
    // Returns the id of an equal set already known, or adds one. The id is the index into both
    // attributes and charFormats, so the two lists must grow together. Different sets with one
    // hash are held side by side in attributeIds, hence the loop over equal keys. Entries are kept
    // even when the text is replaced, because formats hold these ids.
    const size_t h = hashOf(a);
    for (auto it = attributeIds.constFind(h); it != attributeIds.cend() && it.key() == h; ++it) {
        if (attributes.at(*it) == a)
            return *it;
    }
    const int id = int(attributes.size());
    attributes.append(a);
    charFormats.append(makeCharFormat(a, id));
    attributeIds.insert(h, id);
    return id;
}

// Translates what Qt can show and stamps the result with AttributesId. Reading back goes through
// that id, so values Qt rounds or lacks, such as a thick underline, survive as long as the
// property stays on the format.
QTextCharFormat TextStorage::Private::makeCharFormat(const TextAttributes &a, int id) const
{
    QTextCharFormat f;
    // Stands in for the font size when there is none or it is not positive, as the baseline offset
    // below divides by it.
    double size = 12;
    if (const auto &font = a.font()) {
        f.setFontFamilies(QStringList{displayFamily(*font)});
        const QFont::StyleHint hint = styleHint(font->familyClass);
        if (hint != QFont::AnyStyle)
            f.setFontStyleHint(hint);
        if (font->pointSize > 0) {
            f.setFontPointSize(font->pointSize);
            size = font->pointSize;
        }
        f.setFontWeight(font->bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(font->italic);
    }
    if (const auto &c = a.foregroundColor())
        f.setForeground(c->toQColor());
    if (const auto &c = a.backgroundColor())
        f.setBackground(c->toQColor());
    // The low byte holds the line kind. A pattern without a kind, such as 0x0100, draws no line.
    if (a.underlineStyle() & 0xFF) {
        f.setUnderlineStyle(qtUnderline(a.underlineStyle()));
        if (const auto &c = a.underlineColor())
            f.setUnderlineColor(c->toQColor());
    }
    if (a.strikethroughStyle() & 0xFF)
        f.setFontStrikeOut(true);
    if (a.superscript() > 0)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (a.superscript() < 0)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    // With a 12 point font, an offset of 3 points gives 3 / 12 * 100 = 25 percent.
    if (a.baselineOffset() != 0)
        f.setBaselineOffset(a.baselineOffset() / size * 100);   // percent of the font's height
    if (a.kern() != 0) {
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(a.kern() * pixelsPerPoint);
    }
    if (!a.link().isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(a.link());
    }
    f.setProperty(AttributesId, id);
    return f;
}

// Lengths go from points to pixels here, since Qt's margins, indents and tabs do not scale with
// the font. Properties left at their neutral value are not set, which lets formats of similar
// styles compare equal when blocks are packed.
QTextBlockFormat TextStorage::Private::makeBlockFormat(const std::optional<ParagraphStyle> &style) const
{
    QTextBlockFormat f;
    if (!style)
        return f;
    const ParagraphStyle &p = *style;
    const double k = pixelsPerPoint;
    switch (p.alignment) {
    case TextAlignment::Natural: break;
    // Without AlignAbsolute Qt mirrors left and right in a right-to-left paragraph.
    case TextAlignment::Left: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TextAlignment::Right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case TextAlignment::Center: f.setAlignment(Qt::AlignHCenter); break;
    case TextAlignment::Justified: f.setAlignment(Qt::AlignJustify); break;
    }
    if (p.baseWritingDirection == WritingDirection::LeftToRight)
        f.setLayoutDirection(Qt::LeftToRight);
    else if (p.baseWritingDirection == WritingDirection::RightToLeft)
        f.setLayoutDirection(Qt::RightToLeft);
    if (p.headIndent != 0)
        f.setLeftMargin(p.headIndent * k);
    // Qt counts the first line's indent from the left margin, the style from the text edge. A
    // hanging indent with headIndent 36 and firstLineHeadIndent 0 gives, at 96 / 72, a margin of
    // 48 pixels and a text indent of -48, so the first line starts at the edge.
    if (p.firstLineHeadIndent != p.headIndent)
        f.setTextIndent((p.firstLineHeadIndent - p.headIndent) * k);
    // A positive tail indent counts from the leading margin, which needs the width; left out.
    if (p.tailIndent < 0)
        f.setRightMargin(-p.tailIndent * k);
    if (p.paragraphSpacingBefore != 0)
        f.setTopMargin(p.paragraphSpacingBefore * k);
    if (p.paragraphSpacing != 0)
        f.setBottomMargin(p.paragraphSpacing * k);
    // Qt holds one line height rule per block, so the first that applies wins: a multiple (1.5
    // becomes 150 percent), then an exact height when minimum and maximum agree, then a minimum,
    // then extra spacing. A maximum by itself has no counterpart and is not shown.
    if (p.lineHeightMultiple > 0)
        f.setLineHeight(p.lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    else if (p.minimumLineHeight > 0 && p.maximumLineHeight == p.minimumLineHeight)
        f.setLineHeight(p.minimumLineHeight * k, QTextBlockFormat::FixedHeight);
    else if (p.minimumLineHeight > 0)
        f.setLineHeight(p.minimumLineHeight * k, QTextBlockFormat::MinimumHeight);
    else if (p.lineSpacing > 0)
        f.setLineHeight(p.lineSpacing * k, QTextBlockFormat::LineDistanceHeight);
    if (!p.tabStops.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        tabs.reserve(p.tabStops.size());
        for (const TextTab &t : p.tabStops) {
            QTextOption::Tab tab;
            tab.position = t.location * k;
            switch (t.kind) {
            case TextTab::Kind::Left: tab.type = QTextOption::LeftTab; break;
            case TextTab::Kind::Right: tab.type = QTextOption::RightTab; break;
            case TextTab::Kind::Center: tab.type = QTextOption::CenterTab; break;
            case TextTab::Kind::Decimal:
                tab.type = QTextOption::DelimiterTab;
                tab.delimiter = QLatin1Char('.');
                break;
            }
            tabs.append(tab);
        }
        f.setTabPositions(tabs);
    }
    return f;
}

// Text without an attachment gets the shared format of its attribute set. With one, the set is
// interned without it and the format gets a fresh attachment id, so two equal attachments side by
// side stay two objects instead of merging into one fragment. Each such call adds an entry to
// attachments: call it once per run, not per character.
QTextCharFormat TextStorage::Private::formatFor(const TextAttributes &attributes)
{
    const std::optional<TextAttachment> &attachment = attributes.attachment();
    if (!attachment)
        return charFormats.at(internAttributes(attributes));
    TextAttributes rest = attributes;
    rest.setAttachment(std::nullopt);
    QTextCharFormat f = charFormats.at(internAttributes(rest));
    const int id = nextAttachmentId++;
    attachments.insert(id, *attachment);
    f.setObjectType(AttachmentObjectType);
    f.setProperty(AttachmentId, id);
    return f;
}

// packedFormats follows charFormats index by index and is filled up to id on demand: with two
// entries present, asking for 4 makes 2, 3 and 4. The id must already be interned. A later call
// may grow the list and move its entries, so copy the result to keep it.
const QTextCharFormat &TextStorage::Private::packedFormat(int id)
{
    while (packedFormats.size() <= id) {
        QTextCharFormat f = charFormats.at(packedFormats.size());
        f.setProperty(PackedText, true);
        packedFormats.append(f);
    }
    return packedFormats.at(id);
}

// A block's style comes from the paragraph style of its first character's attributes. The
// translation is made once per attribute id and cached, also from const callers. A format without
// a known id gives the default block format.
QTextBlockFormat TextStorage::Private::blockFormatFor(const QTextCharFormat &first) const
{
    const int id = first.hasProperty(AttributesId) ? first.intProperty(AttributesId) : -1;
    if (id < 0 || id >= attributes.size())
        return {};
    auto it = blockFormats.constFind(id);
    if (it == blockFormats.cend())
        it = const_cast<Private *>(this)->blockFormats.insert(id, makeBlockFormat(attributes.at(id).paragraphStyle()));
    return *it;
}

// Looks under both keys, for an object and for a separator that carries an attachment. An id of
// zero or below, or one no longer in the table, gives null. The pointer leads into the table, so
// use it before attachments are added or cleared.
const TextAttachment *TextStorage::Private::attachmentOf(const QTextFormat &format) const
{
    int id = -1;
    if (format.objectType() == AttachmentObjectType)
        id = format.intProperty(AttachmentId);
    else if (format.hasProperty(SeparatorAttachmentId))
        id = format.intProperty(SeparatorAttachmentId);
    if (id <= 0)
        return nullptr;
    const auto it = attachments.constFind(id);
    return it == attachments.cend() ? nullptr : &*it;
}

// The way back from a format to attributes: by id when the storage made the format, from Qt's own
// properties otherwise. The attachment is added last, because the interned set does not hold it.
TextAttributes TextStorage::Private::attributesOf(const QTextCharFormat &format) const
{
    TextAttributes a;
    const int id = format.hasProperty(AttributesId) ? format.intProperty(AttributesId) : -1;
    if (id >= 0 && id < attributes.size())
        a = attributes.at(id);
    else
        a = attributesFromQt(format);
    if (const TextAttachment *attachment = attachmentOf(format))
        a.setAttachment(*attachment);
    return a;
}

// ---- document structure ----

QString TextStorage::Private::textOf(qsizetype from, qsizetype to) const
{
    // The text comes as Qt selects it, with U+2029 for each block break and U+2028 for a packed
    // one; a caller that needs the real characters must put them in itself.
    QTextCursor cursor(doc);
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// Calls f with pieces in text order, each of one format, cut to the range, which is first clamped
// to the document. Block separators come as pieces of length 1. Without SplitPacked, packed breaks
// stay inside the text pieces; with it they come out as separate newline pieces. When f returns
// false the walk ends. The callback must not change the document, since block and fragment
// iterators are live; callers that edit collect first.
template <bool SplitPacked, typename F> void TextStorage::Private::walk(qsizetype from, qsizetype to, F &&f) const
{
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, length());
    if (from >= to)
        return;
    // Positions are counted along, not asked for: the document finds each one in a tree.
    QTextBlock block = doc->findBlock(int(from));
    qsizetype position = block.position();
    for (; block.isValid() && position < to; block = block.next()) {
        // A block's length includes its separator, so this is the separator's position. In the
        // last block it lies just past the text, and the test for a next block keeps it from being
        // reported.
        const qsizetype separator = position + block.length() - 1;
        if (separator > from) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const qsizetype start = position;
                const qsizetype end = start + fragment.length();
                position = end;
                if (end <= from)
                    continue;
                if (start >= to)
                    return;
                const qsizetype s = std::max(start, from);
                const qsizetype e = std::min(end, to);
                const QTextCharFormat format = fragment.charFormat();
                if constexpr (SplitPacked) {
                    if (format.hasProperty(PackedText)) {
                        // The fragment's own text serves when it lies wholly inside the range;
                        // otherwise the part is fetched by position.
                        const QString text = s == start && e == end ? fragment.text() : textOf(s, e);
                        qsizetype p = s;
                        // For "ab", a break and "cd" starting at 10, the pieces are 10 with length
                        // 2, the break at 12, and 13 with length 2. Two breaks in a row give no
                        // empty piece between them, because of the test against p.
                        for (qsizetype i = text.indexOf(QChar::LineSeparator); i >= 0; i = text.indexOf(QChar::LineSeparator, i + 1)) {
                            if (s + i > p && !f(Piece{p, s + i - p, format, false, QChar()}))
                                return;
                            if (!f(Piece{s + i, 1, format, true, QChar(u'\n'), true}))
                                return;
                            p = s + i + 1;
                        }
                        if (e > p && !f(Piece{p, e - p, format, false, QChar()}))
                            return;
                        continue;
                    }
                }
                if (!f(Piece{s, e - s, format, false, QChar()}))
                    return;
            }
        }
        position = separator + 1;
        if (separator >= to)
            return;
        const QTextBlock next = block.next();
        if (!next.isValid())
            return;
        if (separator >= from) {
            // Qt keeps the format given with insertBlock on the block that the separator opens, so
            // the separator ending this block is described by the next one. Without a remembered
            // character it is a line feed.
            const QTextCharFormat format = next.charFormat();
            const QChar c = format.hasProperty(SeparatorCharacter) ? QChar(char16_t(format.intProperty(SeparatorCharacter)))
                                                                   : QChar(u'\n');
            if (!f(Piece{separator, 1, format, true, c}))
                return;
        }
    }
}

// Length 1 means the block has nothing but its separator. That separator is then the paragraph's
// first character, and its format is held by the following block. The last block, having no
// separator, falls back to its own character format.
QTextCharFormat TextStorage::Private::firstCharacterFormat(const QTextBlock &block) const
{
    if (block.length() > 1)
        return block.begin().fragment().charFormat();
    const QTextBlock next = block.next();
    return next.isValid() ? next.charFormat() : block.charFormat();
}

// Gives each block from the one holding from to the one holding to, both included, the style of
// its first character. Unequal formats alone are written, which spares undo entries and new
// layout. Styles of packed paragraphs inside a block are left to unpackMismatched.
void TextStorage::Private::updateBlockFormats(QTextCursor &cursor, qsizetype from, qsizetype to)
{
    QTextBlock block = doc->findBlock(int(from));
    QTextBlock last = doc->findBlock(int(to));
    if (!last.isValid())
        last = doc->lastBlock();
    for (; block.isValid(); block = block.next()) {
        const QTextBlockFormat wanted = blockFormatFor(firstCharacterFormat(block));
        if (block.blockFormat() != wanted) {
            cursor.setPosition(block.position());
            cursor.setBlockFormat(wanted);
        }
        if (block == last)
            break;
    }
}

// Inserts at the cursor, with one block per paragraph and no packing. The formats are made up
// front, once per run, so that all characters of an attachment's run share one id. Returns the
// style of the first run, which this function does not apply: the block at the insertion point
// keeps its format until updateBlockFormats.
QTextBlockFormat TextStorage::Private::insert(QTextCursor &cursor, const AttributedString &text)
{
    const QString &s = text.string();
    const QList<AttributedString::Run> &runs = text.runs();
    QList<QTextCharFormat> formats;
    formats.reserve(runs.size());
    for (const AttributedString::Run &run : runs)
        formats.append(formatFor(run.attributes));
    QList<QTextBlockFormat> blockFormats;
    blockFormats.reserve(runs.size());
    for (const QTextCharFormat &format : formats)
        blockFormats.append(blockFormatFor(format));
    const QTextBlockFormat first = blockFormats.isEmpty() ? QTextBlockFormat() : blockFormats.first();

    for (qsizetype r = 0; r < runs.size(); ++r) {
        const QTextCharFormat &format = formats.at(r);
        const qsizetype end = runs.at(r).range.end();
        qsizetype start = runs.at(r).range.location;
        for (qsizetype i = start; i < end; ++i) {
            const char16_t c = s.at(i).unicode();
            if (!isBlockSeparator(c))
                continue;
            if (i > start)
                cursor.insertText(s.mid(start, i - start), format);
            const QTextCharFormat separator = separatorFormat(format, c);
            // The new paragraph shows the style of its first character.
            const qsizetype next = i + 1 < end || r + 1 == runs.size() ? r : r + 1;
            // In "a\n" of run 0 followed by "b" of run 1, the break is the last character of run
            // 0, so next is 1 and the new block takes b's style. A break ending the whole text has
            // nothing after it and keeps its own run's style.
            cursor.insertBlock(blockFormats.at(next), separator);
            start = i + 1;
        }
        if (end > start)
            cursor.insertText(s.mid(start, end - start), format);
    }
    return first;
}

// ---- filling ----

qsizetype TextStorage::Private::runFrom(qsizetype run, qsizetype index) const
{
    // Searches forward only, so run must not lie past index. Fill positions move forward too,
    // which makes the cost over a whole fill one pass through the runs. An index at the text's end
    // gives the last run.
    const QList<AttributedString::Run> &runs = fill->text.runs();
    while (run + 1 < runs.size() && runs.at(run).range.end() <= index)
        ++run;
    return run;
}

// Returns the index of the separator that ends the paragraph starting at from, or the text's
// length if none follows. The two flags tell of right-to-left characters and of U+2028 before that
// index; the first decides about packing, the second about the slower path in putIn.
qsizetype TextStorage::Private::paragraphEndFrom(qsizetype from, bool *rightToLeft, bool *lineSeparator) const
{
    const QString &s = fill->text.string();
    const char16_t *data = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    *rightToLeft = false;
    *lineSeparator = false;
    // Most paragraphs end at a '\n' with nothing else to look at before it.
    qsizetype end = s.indexOf(u'\n', from);
    if (end < 0)
        end = n;
    bool special = false;
    // A first pass without branches asks whether a closer look is needed at all. Below 0x0590 the
    // separators are the line feed, already found, and the carriage return; the other separators,
    // U+2028 and the right-to-left ranges all lie above, so the test cannot miss one.
    for (qsizetype i = from; i < end; ++i)
        special |= (data[i] >= 0x0590) | (data[i] == u'\r');
    if (!special)
        return end;
    qsizetype i = from;
    for (; i < end; ++i) {
        const char16_t c = data[i];
        if (c < 0x0590) {
            if (c == u'\r')
                break;
            continue;
        }
        if (isBlockSeparator(c))
            break;
        *rightToLeft = *rightToLeft || isRightToLeft(c);
        *lineSeparator = *lineSeparator || c == QChar::LineSeparator;
    }
    return i;
}

// Keeps both forms of one run's format, so a run spread over many paragraphs is looked up once.
// The result refers to the fill's own fields, and asking for another run overwrites it. An
// attachment has no packed form: both fields hold the same format, without PackedText.
const QTextCharFormat &TextStorage::Private::fillFormat(qsizetype run, bool packed)
{
    Fill &f = *fill;
    if (run != f.formatRun) {
        const TextAttributes &attributes = f.text.runs().at(run).attributes;
        f.formatRun = run;
        // An attachment's format is made once per run: each one made holds a new entry.
        if (attributes.attachment()) {
            f.format = f.packedFormat = formatFor(attributes);
        } else {
            const int id = internAttributes(attributes);
            f.format = charFormats.at(id);
            f.packedFormat = packedFormat(id);
        }
    }
    return packed ? f.packedFormat : f.format;
}

// The style a paragraph gets when this run holds its first character, cached for the last run
// asked. The attachment is taken off before interning, because going through formatFor would add
// an attachment entry just to learn a style.
QTextBlockFormat TextStorage::Private::runBlockFormat(qsizetype run)
{
    Fill &f = *fill;
    if (run != f.blockFormatRun) {
        const TextAttributes &attributes = f.text.runs().at(run).attributes;
        f.runBlockFormat = blockFormatFor(charFormats.at(internAttributes([&] {
            TextAttributes rest = attributes;
            rest.remove(TextAttribute::Attachment);
            return rest;
        }())));
        f.blockFormatRun = run;
    }
    return f.runBlockFormat;
}

// Gathers neighbouring text of one format, packed breaks included, so that many short paragraphs
// reach the document in a single insertText. A change of format first puts in what was gathered,
// which keeps the text in order. Block separators must not come this way.
void TextStorage::Private::append(QTextCursor &cursor, QStringView text, const QTextCharFormat &format)
{
    Fill &f = *fill;
    if (!f.pending.isEmpty() && format != f.pendingFormat)
        putPending(cursor);
    if (f.pending.isEmpty())
        f.pendingFormat = format;
    f.pending.append(text);
}

// Has to run before anything else is inserted at the cursor. Emptying with resize(0) rather than
// clear() lets the next batch use the same buffer.
void TextStorage::Private::putPending(QTextCursor &cursor)
{
    Fill &f = *fill;
    if (f.pending.isEmpty())
        return;
    cursor.insertText(f.pending, f.pendingFormat);
    f.pending.resize(0);
}

// Called with position at a paragraph's start. It finds the paragraph's end and decides already
// how the break after it will go in, because the text itself needs PackedText when a packed break
// stands on either side. The decision needs the next paragraph's style and direction, so that one
// is scanned ahead.
void TextStorage::Private::beginParagraph()
{
    Fill &f = *fill;
    const QString &s = f.text.string();
    const qsizetype n = s.size();
    // The scan ahead made for the previous paragraph is this one's result, so it is used and the
    // text is read once.
    if (f.nextEnd >= 0) {
        f.paragraphEnd = f.nextEnd;
        f.paragraphRightToLeft = f.nextRightToLeft;
        f.paragraphLineSeparator = f.nextLineSeparator;
    } else {
        f.paragraphEnd = paragraphEndFrom(f.position, &f.paragraphRightToLeft, &f.paragraphLineSeparator);
    }
    f.nextEnd = -1;
    // Stays set until putBreak starts a new block: after one right-to-left paragraph nothing more
    // may join the block.
    f.blockRightToLeft = f.blockRightToLeft || f.paragraphRightToLeft;
    // Whether the paragraph after it goes into the same block: a plain line break, the same
    // style, no right-to-left text and room left. The last paragraph, when empty, has a block.
    f.breakAfterPacked = false;
    const qsizetype e = f.paragraphEnd;
    if (e < n) {
        const qsizetype run = runFrom(f.run, e);
        f.nextRun = e + 1 < n ? runFrom(run, e + 1) : run;
        f.nextEnd = paragraphEndFrom(e + 1, &f.nextRightToLeft, &f.nextLineSeparator);
        // Length is checked before this paragraph goes in, without the next one's. With 2000
        // characters in the block and 40 here, 2040 is below 2048, so the break is packed and the
        // block stands at 2041. If the next paragraph has 500, 2541 is too many and a real block
        // break follows it. A block can thus pass the limit by its last paragraph.
        f.breakAfterPacked = n >= PackingLength && s.at(e) == u'\n' && e + 1 < n && !f.text.runs().at(run).attributes.attachment()
            && !f.blockRightToLeft && !f.nextRightToLeft && f.blockLength + (e - f.position) < PackedBlockLength
            && runBlockFormat(f.nextRun) == f.blockFormat;
    }
    f.paragraphPacked = f.breakBeforePacked || f.breakAfterPacked;
}

// Puts in the text from position up to end, which may not lie past the paragraph's end, one
// stretch per run. For a very long paragraph it is called several times, and position carries over
// between the calls.
void TextStorage::Private::putIn(QTextCursor &cursor, qsizetype end)
{
    Fill &f = *fill;
    const QString &s = f.text.string();
    const QList<AttributedString::Run> &runs = f.text.runs();
    f.blockLength += end - f.position;
    while (f.position < end) {
        f.run = runFrom(f.run, f.position);
        const qsizetype to = std::min(end, runs.at(f.run).range.end());
        const QTextCharFormat &format = fillFormat(f.run, f.paragraphPacked);
        const QStringView text = QStringView(s).mid(f.position, to - f.position);
        // The test for PackedText passes over attachment runs, whose format never has it and whose
        // separators therefore need no special care.
        if (f.paragraphPacked && f.paragraphLineSeparator && format.hasProperty(PackedText)) {
            // A line separator of the text itself is no paragraph break: it goes in without PackedText.
            qsizetype p = 0;
            for (qsizetype i = text.indexOf(QChar::LineSeparator); i >= 0; i = text.indexOf(QChar::LineSeparator, i + 1)) {
                append(cursor, text.mid(p, i - p), format);
                // f.format is the unpacked form for this same run, as fillFormat was just called
                // for it. With the packed one, walk and string() would read this character back as
                // a newline.
                append(cursor, text.mid(i, 1), f.format);
                p = i + 1;
            }
            append(cursor, text.mid(p), format);
        } else {
            append(cursor, text, format);
        }
        f.position = to;
    }
}

// Puts in the character at paragraphEnd, either as a packed U+2028 in the current block or as a
// new block, and moves on to the next paragraph. Setting paragraphEnd to -1 makes fillStep call
// beginParagraph again.
void TextStorage::Private::putBreak(QTextCursor &cursor)
{
    Fill &f = *fill;
    const qsizetype e = f.paragraphEnd;
    const qsizetype run = runFrom(f.run, e);
    if (f.breakAfterPacked) {
        append(cursor, u"\u2028", fillFormat(run, true));
        // The break counts as a character of the block. A new block starts again from 0.
        f.blockLength += 1;
        f.breakBeforePacked = true;
    } else {
        // insertBlock acts at the cursor at once, so text still waiting would land behind the
        // break.
        putPending(cursor);
        const char16_t c = f.text.string().at(e).unicode();
        const QTextCharFormat separator = separatorFormat(fillFormat(run, false), c);
        // The new paragraph shows the style of its first character.
        f.blockFormat = runBlockFormat(f.nextRun);
        cursor.insertBlock(f.blockFormat, separator);
        f.blockLength = 0;
        f.blockRightToLeft = false;
        f.breakBeforePacked = false;
    }
    f.position = e + 1;
    f.run = f.nextRun;
    f.paragraphEnd = -1;
}

// Puts text in until the step's measure is reached and returns true when all of it is in. A round
// handles one paragraph, or at most FillChunk of it, and the measure is checked after the work, so
// even a slow step moves forward and finishFill comes to an end. Between steps the place is kept
// in the fill.
bool TextStorage::Private::fillStep(QTextCursor &cursor, bool first)
{
    Fill &f = *fill;
    QElapsedTimer timer;
    timer.start();
    const qsizetype n = f.text.length();
    qsizetype done = 0;
    while (f.position < n) {
        if (f.paragraphEnd < 0)
            beginParagraph();
        const qsizetype end = std::min(f.paragraphEnd, f.position + FillChunk);
        done += end - f.position;
        putIn(cursor, end);
        if (f.position == f.paragraphEnd && f.position < n)
            putBreak(cursor);
        // The first step goes by amount, so that the same text shows the same beginning on a slow
        // machine; later ones go by time, to let the event loop run.
        if (first ? done >= FirstFillCharacters : timer.elapsed() >= FillStepMilliseconds)
            break;
    }
    // Nothing may stay waiting between steps: the document's length is read right after this.
    putPending(cursor);
    return f.position >= n;
}

// Adds the next part at the document's end. setAttributedString has already reported the full
// length, so ownEdit keeps these insertions from being told as changes. The flag that
// contentsChange raised is lowered by hand, as contentsChanged returns early for own edits. The
// timer fires once per start and is started again while text remains.
void TextStorage::Private::stepFill()
{
    ownEdit = true;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    const bool done = fillStep(cursor, false);
    cursor.endEditBlock();
    ownEdit = false;
    reportedByChange = false;
    knownLength = length();
    if (done)
        endFill();
    else
        fillTimer.start();
}

// Puts in all that remains in one go, for callers that need the document to be the whole text.
// Without a fill it does nothing. The last step emits fillFinished before this returns.
void TextStorage::Private::finishFill()
{
    while (fill)
        stepFill();
}

// The fill is dropped before the signal, so that receivers get their answers from the document.
// Undo starts here with an empty history.
void TextStorage::Private::endFill()
{
    fill.reset();
    fillTimer.stop();
    doc->setUndoRedoEnabled(true);
    Q_EMIT q->fillFinished();
}

// ---- packed paragraphs ----

void TextStorage::Private::keepLineSeparators(QTextCursor &cursor, qsizetype from, qsizetype to)
{
    // Makes packed breaks in the range into plain line separators by taking PackedText off them,
    // so that walk no longer reports them as newlines. They are gathered first, because setting a
    // format splits the fragments that walk goes through.
    QList<Piece> breaks;
    walk<true>(from, to, [&](const Piece &piece) {
        if (piece.packedBreak)
            breaks.append(piece);
        return true;
    });
    for (const Piece &piece : std::as_const(breaks)) {
        QTextCharFormat format = piece.format;
        format.clearProperty(PackedText);
        cursor.setPosition(int(piece.position));
        cursor.setPosition(int(piece.position + 1), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

// Splits blocks at packed breaks whose next paragraph wants another style than the block has, or
// at all of them when all is set. Whole blocks are looked at, even where the range touches just a
// part. Each break is a single character replaced by a single block separator, so the text keeps
// its length and positions found earlier stay right while it is being cut.
void TextStorage::Private::unpackMismatched(QTextCursor &cursor, qsizetype from, qsizetype to, bool all)
{
    const qsizetype total = length();
    qsizetype position = std::clamp<qsizetype>(from, 0, total);
    const QTextBlock lastBlock = doc->findBlock(int(std::clamp<qsizetype>(to, 0, total)));
    // The end is fixed before any split and stays valid because lengths do not change. It includes
    // the last block's closing separator, hence total + 1.
    const qsizetype end = lastBlock.isValid() ? lastBlock.position() + lastBlock.length() : total + 1;
    struct Break {
        qsizetype position;
        QTextCharFormat separator;
        QTextBlockFormat wanted;   // the style of the paragraph after it
    };
    QList<Break> breaks;
    while (position < end) {
        const QTextBlock block = doc->findBlock(int(position));
        if (!block.isValid())
            break;
        const qsizetype blockEnd = block.position() + block.length();
        breaks.clear();
        bool wantsNext = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // A break that was the last character of its fragment learns its style here, from the
            // fragment that begins the next paragraph.
            if (wantsNext) {
                breaks.last().wanted = blockFormatFor(format);
                wantsNext = false;
            }
            if (!format.hasProperty(PackedText))
                continue;
            const QString text = fragment.text();
            for (qsizetype i = text.indexOf(QChar::LineSeparator); i >= 0; i = text.indexOf(QChar::LineSeparator, i + 1)) {
                QTextCharFormat separator = format;
                separator.clearProperty(PackedText);
                breaks.append(Break{fragment.position() + i, separator, {}});
                // More text in this fragment means that the next paragraph starts with the same
                // format. If the next character is itself a break, the paragraph between is empty
                // and takes its style from that break, which again has this format.
                if (i + 1 < text.size())
                    breaks.last().wanted = blockFormatFor(format);
                else
                    wantsNext = true;
            }
        }
        if (wantsNext) {
            // A break at the block's end: the empty paragraph after it has the style of its own end.
            const QTextBlock next = block.next();
            breaks.last().wanted = blockFormatFor(next.isValid() ? next.charFormat() : breaks.last().separator);
        }
        QTextBlockFormat current = block.blockFormat();
        // current follows the block the next break would lie in. In a block of style A whose
        // breaks want A, B and B, the first stays, the second is cut and opens a block of style B,
        // and the third now agrees with it and stays packed. One cut is enough for three breaks.
        for (const Break &b : std::as_const(breaks)) {
            if (!all && b.wanted == current)
                continue;
            cursor.setPosition(int(b.position));
            // With the break selected, insertBlock removes it before it puts the separator in.
            cursor.setPosition(int(b.position + 1), QTextCursor::KeepAnchor);
            cursor.insertBlock(b.wanted, b.separator);
            current = b.wanted;
        }
        position = blockEnd;
    }
}

// Sets the display family on chosen characters as layout formats, which lie beside the document:
// they enter neither its text formats nor undo, and attributesOf does not see them. Goes over
// whole blocks from the one with from to the one with to. Returns true if a block's formats
// changed, since setting them does not by itself tell the document to redraw.
bool TextStorage::Private::updateDisplayFormats(qsizetype from, qsizetype to)
{
    if (displayFormats.isEmpty() && !mayHaveDisplayFormats)
        return false;
    bool changed = false;
    const QTextBlock last = doc->findBlock(int(to));
    for (QTextBlock block = doc->findBlock(int(from)); block.isValid(); block = block.next()) {
        QList<QTextLayout::FormatRange> ranges;
        if (!displayFormats.isEmpty()) {
            const QString text = block.text();
            for (qsizetype i = 0; i < text.size();) {
                // A cheap way past ordinary text: a unit below the smallest first unit of the
                // wanted characters cannot begin one of them.
                if (text.at(i).unicode() < displayLowestUnit) {
                    ++i;
                    continue;
                }
                char32_t c = text.at(i).unicode();
                qsizetype end = i + 1;
                if (text.at(i).isHighSurrogate() && end < text.size() && text.at(end).isLowSurrogate())
                    c = QChar::surrogateToUcs4(text.at(i), text.at(end++));
                const auto format = displayFormats.constFind(c);
                if (format == displayFormats.cend()) {
                    i = end;
                    continue;
                }
                // A variation selector belongs to the character before it; left outside the range
                // it would be shaped with another font and parted from it.
                while (end < text.size() && (text.at(end) == QChar(0xFE0E) || text.at(end) == QChar(0xFE0F)))
                    ++end;
                // Neighbours with equal formats become one range, so a row of such characters is
                // shaped together.
                if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == i && ranges.last().format == *format)
                    ranges.last().length += int(end - i);
                else
                    ranges.append({int(i), int(end - i), *format});
                i = end;
            }
        }
        // A paragraph without such characters has no layout formats unless it had some before.
        if (!ranges.isEmpty() || mayHaveDisplayFormats) {
            QTextLayout *layout = block.layout();
            if (layout->formats() != ranges) {
                layout->setFormats(ranges);
                changed = true;
            }
        }
        if (!ranges.isEmpty())
            mayHaveDisplayFormats = true;
        if (block == last)
            break;
    }
    return changed;
}

// Handlers belong to a layout, not to the document, so this is done again for each layout the
// document gets.
void TextStorage::Private::registerHandler()
{
    if (QAbstractTextDocumentLayout *layout = doc->documentLayout())
        layout->registerHandler(AttachmentObjectType, handler);
}

// ---- the object handler ----

AttachmentObjectHandler::AttachmentObjectHandler(TextStorage *storage) : QObject(storage), m_storage(storage) {}

namespace {

// The preferred name goes first; the wrapper's file name serves when that is empty. Measuring and
// drawing both use this, so they agree on the text.
QString plainName(const TextAttachment &a)
{
    QString name = a.fileWrapper().preferredFilename();
    if (name.isEmpty())
        name = a.fileWrapper().filename();
    return name;
}

// Measured in the pixels of the font's metrics, so unlike a cell's size it is not multiplied by
// pixelsPerPoint. A name wider than PlainNameMaxWidth is cut to it here and elided when drawn.
QSizeF plainSize(const TextAttachment &a, const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal width = std::min(metrics.horizontalAdvance(plainName(a)), PlainNameMaxWidth);
    return {PlainIconWidth + PlainIconGap + width, std::max(PlainIconHeight, metrics.height())};
}

// Height and drop of a cell in points: a cell raised above the baseline stands higher.
QSizeF cellLineSize(const TextAttachmentCell &cell)
{
    // A cell 20 high with an offset of 5 asks for 25: it is drawn from the top of that space, and
    // the 5 below lift it. An offset below zero adds nothing. Negative sizes count as 0.
    const QSizeF size = cell.cellSize();
    return {std::max<qreal>(size.width(), 0), std::max<qreal>(size.height(), 0) + std::max<qreal>(cell.cellBaselineOffset().y(), 0)};
}

} // namespace

// Qt asks for this size while it lays out a line. The cell's size is noted by attachment id, in
// points, and invalidateLayout later compares it with the cell's size at that time. An unknown
// attachment takes no room.
QSizeF AttachmentObjectHandler::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    TextStorage::Private *d = m_storage->d.get();
    const TextAttachment *attachment = d->attachmentOf(format);
    if (!attachment)
        return {};
    if (const auto &cell = attachment->cell()) {
        d->laidOutCellSizes.insert(format.intProperty(AttachmentId), cell->cellSize());
        return cellLineSize(*cell) * d->pixelsPerPoint;
    }
    return plainSize(*attachment, format.toCharFormat().font());
}

// Draws into the rectangle that intrinsicSize asked for. The painter's state is saved and
// restored, since Qt goes on to draw the text with it.
void AttachmentObjectHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                         const QTextFormat &format)
{
    TextStorage::Private *d = m_storage->d.get();
    const TextAttachment *attachment = d->attachmentOf(format);
    if (!attachment)
        return;
    painter->save();
    if (const auto &cell = attachment->cell()) {
        const double k = d->pixelsPerPoint;
        // Cells draw in points, so the painter is scaled and the rectangle's corner divided: at 96
        // / 72 a corner at 40 pixels becomes 30 points and lands at 40 again. The size is the
        // cell's own, not the rectangle's, which may hold the room for a raised cell.
        painter->scale(k, k);
        const QSizeF size = cell->cellSize();
        cell->drawWithFrame(*painter, QRectF(rect.x() / k, rect.y() / k, size.width(), size.height()));
    } else {
        // A page with a folded corner, and the file's name.
        const qreal top = rect.y() + (rect.height() - PlainIconHeight) / 2;
        // The half pixel puts the one pixel pen on the middle of pixels, where an antialiased line
        // stays sharp; the size shrinks by 1 to keep the outline inside the icon.
        const QRectF page(rect.x() + 0.5, top + 0.5, PlainIconWidth - 1, PlainIconHeight - 1);
        const qreal fold = 4;
        QPainterPath path;
        path.moveTo(page.topLeft());
        path.lineTo(page.right() - fold, page.top());
        path.lineTo(page.right(), page.top() + fold);
        path.lineTo(page.bottomRight());
        path.lineTo(page.bottomLeft());
        path.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(120, 120, 120), 1));
        painter->setBrush(QColor(250, 250, 250));
        painter->drawPath(path);
        painter->drawLine(QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold));
        painter->drawLine(QPointF(page.right() - fold, page.top() + fold), QPointF(page.right(), page.top() + fold));
        const QFont font = format.toCharFormat().font();
        painter->setFont(font);
        painter->setPen(painter->pen().color().darker(200));
        const QRectF nameRect(rect.x() + PlainIconWidth + PlainIconGap, rect.y(), rect.width() - PlainIconWidth - PlainIconGap, rect.height());
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetricsF(font).elidedText(plainName(*attachment), Qt::ElideMiddle, nameRect.width()));
    }
    painter->restore();
}

// ---- TextStorage ----

TextStorage::TextStorage(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    // The order counts: the layout needs the document, and registerHandler needs both layout and
    // handler. The signals are connected after the first layout is set, so its registration is
    // done here by hand.
    d->q = this;
    d->doc = new QTextDocument(this);
    d->handler = new AttachmentObjectHandler(this);
    d->pixelsPerPoint = screenPixelsPerPoint();
    d->layout = new DocumentLayout(d->doc);
    d->doc->setDocumentLayout(d->layout);
    d->hasLayout = true;
    d->registerHandler();
    connect(d->layout, &DocumentLayout::textMoved, this, &TextStorage::textMoved);
    d->fillTimer.setSingleShot(true);
    // An interval of 0 fires when the event loop has handled what was waiting, so input and
    // painting get their turn between steps.
    d->fillTimer.setInterval(0);
    connect(&d->fillTimer, &QTimer::timeout, this, [this] { d->stepFill(); });
    // A layout set in place of this one gets the handler too.
    connect(d->doc, &QTextDocument::documentLayoutChanged, this, [this] {
        d->hasLayout = true;
        d->skipLayoutChange = true;
        d->registerHandler();
    });
    // Raised by new edits and not by undo or redo, which add no command. That is how the code
    // below tells the two apart.
    connect(d->doc, &QTextDocument::undoCommandAdded, this, [this] { d->newUndoStep = true; });
    connect(d->doc, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        // Before the layout hears of the change, so it lays the paragraphs out once.
        d->updateDisplayFormats(from, from + added);
        if (d->skipLayoutChange) {
            d->skipLayoutChange = false;
            return;
        }
        // Set for own edits too, so each of them lowers it when done. Left up, it would make the
        // next contentsChanged believe its change was already told.
        d->reportedByChange = true;
        if (d->ownEdit)
            return;
        // One edit block can bring several of these signals. The range grows to cover them all and
        // is used once, when contentsChanged closes the edit.
        d->changedFrom = d->changedFrom < 0 ? from : std::min<qsizetype>(d->changedFrom, from);
        d->changedTo = std::max<qsizetype>(d->changedTo, from + added);
        const qsizetype newLength = d->length();
        const qsizetype location = std::clamp<qsizetype>(from, 0, newLength);
        // The removed count is worked out from the lengths, as Qt's numbers can include the
        // document's closing separator. Say the length went from 10 to 11 and Qt tells of 12 added
        // at 0: add is cut to 11, delta is 1, and remove is 11 - 1 = 10. Receivers can rely on the
        // old length minus remove plus add being the new length.
        const qsizetype delta = newLength - d->knownLength;
        const qsizetype add = std::clamp<qsizetype>(added, 0, newLength - location);
        const qsizetype remove = std::max<qsizetype>(add - delta, 0);
        d->knownLength = newLength;
        Q_UNUSED(removed);
        Q_EMIT charactersChanged(location, remove, add);
    });
    // Without a layout the document tells only that something changed.
    connect(d->doc, &QTextDocument::contentsChanged, this, [this] {
        // Taken and lowered before the test for own edits, so that a command added by one edit is
        // not still standing when an undo follows.
        const bool newUndoStep = d->newUndoStep;
        d->newUndoStep = false;
        if (d->ownEdit)
            return;
        if (d->changedFrom >= 0) {
            const qsizetype from = d->changedFrom;
            const qsizetype to = d->changedTo;
            // Reset before the repair, which changes the document and so enters these handlers
            // again.
            d->changedFrom = d->changedTo = -1;
            if (d->fill) {
                // An edit of the part in so far (the view is read-only meanwhile): the rest goes
                // in after it.
                d->finishFill();
            } else if (newUndoStep || !d->doc->isUndoRedoEnabled()) {
                // Another's edit (typing, say) may have put in a line separator with the format
                // of packed text, or joined paragraphs of other styles into a block of packed
                // ones: those are mended in the same undo step. After an undo or a redo the text
                // is as it was, blocks included.
                d->ownEdit = true;
                QTextCursor cursor(d->doc);
                // Joining makes one undo take back the edit and its repair together. With undo off
                // or nothing to undo there is no step to join.
                if (d->doc->isUndoRedoEnabled() && d->doc->isUndoAvailable())
                    cursor.joinPreviousEditBlock();
                else
                    cursor.beginEditBlock();
                // Line separators come first: once they have lost PackedText, unpackMismatched no
                // longer takes them for paragraph breaks and cuts there.
                d->keepLineSeparators(cursor, from, to);
                d->unpackMismatched(cursor, from, to);
                cursor.endEditBlock();
                d->ownEdit = false;
                // The repair adds commands of its own, which must not pass for an edit still to be
                // repaired.
                d->newUndoStep = false;
                d->knownLength = d->length();
            }
        }
        if (d->reportedByChange) {
            d->reportedByChange = false;
            return;
        }
        // The extent is unknown here, so the whole text counts as replaced, the old length by the
        // new.
        const qsizetype old = d->knownLength;
        d->knownLength = d->length();
        Q_EMIT charactersChanged(0, old, d->knownLength);
    });
}

TextStorage::~TextStorage()
{
    d->fillTimer.stop();
    d->fill.reset();
    // The document goes first: its layout may still call the handler.
    delete d->doc;
    // Deleting a child takes it off its parent's list, so QObject's destructor does not delete it
    // again.
    d->doc = nullptr;
}

QTextDocument *TextStorage::document() const { return d->doc; }
// During a fill this is the length of the whole text, while d->length() is what the document holds
// so far. Code that works on the document needs the latter.
qsizetype TextStorage::length() const { return d->fill ? d->fill->text.length() : d->length(); }
double TextStorage::pixelsPerPoint() const { return d->pixelsPerPoint; }
bool TextStorage::isFilling() const { return d->fill.has_value(); }

// Starts from the raw text, where a block break is U+2029, and writes the real separators over it.
// Every replacement is one unit for one, so document positions serve as indexes. toPlainText would
// not do, as it turns no-break spaces into plain ones.
QString TextStorage::string() const
{
    if (d->fill)
        return d->fill->text.string();
    QString text = d->doc->toRawText();
    QChar *data = text.data();
    qsizetype position = 0;
    for (QTextBlock block = d->doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A U+2028 in a fragment without PackedText is the text's own and stays.
            if (!fragment.charFormat().hasProperty(PackedText))
                continue;
            for (qsizetype i = fragment.position(), end = i + fragment.length(); i < end; ++i) {
                if (data[i] == QChar::LineSeparator)
                    data[i] = u'\n';
            }
        }
        position += block.length();
        const QTextBlock next = block.next();
        if (!next.isValid())
            break;
        const QTextCharFormat format = next.charFormat();
        // position has moved past the block, so position - 1 is its separator, whose character is
        // kept in the next block's format.
        data[position - 1] = format.hasProperty(SeparatorCharacter) ? QChar(char16_t(format.intProperty(SeparatorCharacter)))
                                                                     : QChar(u'\n');
    }
    return text;
}

AttributedString TextStorage::attributedString() const
{
    if (d->fill)
        return d->fill->text;
    return attributedSubstring(TextRange{0, length()});
}

// The range is clamped, so one outside the text gives an empty string. The text is fetched whole
// and walk then supplies the runs and the separators; SplitPacked is needed for the packed breaks
// to arrive as separators.
AttributedString TextStorage::attributedSubstring(TextRange range) const
{
    const qsizetype total = length();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, total);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, total);
    if (d->fill)
        return d->fill->text.substring(TextRange{from, to - from});
    QString text = from == 0 && to == total ? d->doc->toRawText() : d->textOf(from, to);
    QList<AttributedString::Run> runs;
    QTextCharFormat last;
    d->walk<true>(from, to, [&](const Private::Piece &piece) {
        if (piece.isSeparator)
            text[piece.position - from] = piece.separator;
        // Equal formats give equal attributes; skip the look-up.
        if (!runs.isEmpty() && piece.format == last) {
            runs.last().range.length += piece.length;
            return true;
        }
        // Different formats can stand for the same attributes: packed and unpacked text differ in
        // PackedText, separators in SeparatorCharacter. Comparing the attributes joins them, so
        // block packing leaves no trace in the runs.
        TextAttributes a = d->attributesOf(piece.format);
        if (!runs.isEmpty() && runs.last().attributes == a) {
            runs.last().range.length += piece.length;
        } else {
            runs.append(AttributedString::Run{TextRange{piece.position - from, piece.length}, a});
        }
        last = piece.format;
        return true;
    });
    return AttributedString::fromRuns(std::move(text), std::move(runs));
}

// Replaces everything and drops the undo history. The first part goes in before this returns; a
// longer text is continued by the timer. Receivers hear of the full new length at once, and reads
// are answered from the fill until the document has caught up.
void TextStorage::setAttributedString(const AttributedString &text)
{
    // Read before the fill is dropped, because length() answers from a fill that may still be
    // running, and that is the length receivers know.
    const qsizetype oldLength = length();
    d->fillTimer.stop();
    d->fill.reset();
    d->ownEdit = true;
    d->doc->setUndoRedoEnabled(false);
    // Attachment ids belong to the text that goes away. The interned attributes stay, so a similar
    // text finds its formats ready made.
    d->attachments.clear();
    d->laidOutCellSizes.clear();
    // Clearing drops the text at once (deleting it would cost a step per paragraph) and the
    // root frame; the frame's format (the view's margins) is kept.
    const QTextFrameFormat frameFormat = d->doc->rootFrame()->frameFormat();
    QTextCursor cursor(d->doc);
    cursor.beginEditBlock();
    d->doc->clear();
    // The new blocks have no layout formats, so there are none to clear.
    d->mayHaveDisplayFormats = false;
    d->doc->rootFrame()->setFrameFormat(frameFormat);
    cursor.setPosition(0);
    bool done = true;
    if (!text.isEmpty()) {
        d->fill = Private::Fill{};
        d->fill->text = text;
        // The first block already exists and no break opens it, so its style is set here.
        // beginParagraph compares later paragraphs with it. runBlockFormat reads the fill, which
        // must be in place.
        d->fill->blockFormat = d->runBlockFormat(0);
        cursor.setBlockFormat(d->fill->blockFormat);
        // What is typed into the emptied text takes the first character's attributes.
        cursor.setBlockCharFormat(charFormat(text.runs().first().attributes));
        done = d->fillStep(cursor, true);
    }
    cursor.endEditBlock();
    d->ownEdit = false;
    d->reportedByChange = false;
    d->changedFrom = d->changedTo = -1;
    d->knownLength = d->length();
    if (done) {
        d->fill.reset();
        d->doc->setUndoRedoEnabled(true);
    } else {
        // Undo stays off until the rest is in: the document is not the text yet.
        d->fillTimer.start();
    }
    Q_EMIT charactersChanged(0, oldLength, length());
    Q_EMIT textReplaced();
}

// The single path for edits through this class. A running fill is finished first, since positions
// refer to the whole text. The range is clamped, and an edit that changes nothing is left out.
// With joinPrevious the edit becomes part of the undo step before it.
void TextStorage::replaceCharacters(TextRange range, const AttributedString &text, bool joinPrevious)
{
    d->finishFill();
    const qsizetype total = d->length();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, total);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, total);
    if (from == to && text.isEmpty())
        return;
    d->ownEdit = true;
    QTextCursor cursor(d->doc);
    if (joinPrevious)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    // Text of the block's style going into one block keeps packed paragraphs as they are.
    const QTextBlock block = d->doc->findBlock(int(from));
    const QTextBlockFormat blockFormat = block.blockFormat();
    // A block contains its own separator but not the next block's start, so if to is inside, no
    // block separator is removed. Such an edit can take away packed breaks, which joins paragraphs
    // of one style.
    const bool withinBlock = block.contains(int(to)) && std::none_of(text.string().cbegin(), text.string().cend(), [](QChar c) {
        return isBlockSeparator(c.unicode());
    });
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    const QTextBlockFormat inserted = d->insert(cursor, text);
    // The first character of a block may have been removed or replaced, and with it the source of
    // the block's style.
    d->updateBlockFormats(cursor, from, from + text.length());
    // Empty text is tested for because insert then returns a default style that says nothing about
    // the block.
    if (!withinBlock || (!text.isEmpty() && inserted != blockFormat))
        d->unpackMismatched(cursor, from, from + text.length());
    cursor.endEditBlock();
    d->ownEdit = false;
    d->reportedByChange = false;
    d->knownLength = d->length();
    Q_EMIT charactersChanged(from, to - from, text.length());
}

// Works out attributes and hands over to the other overload. An insertion at 5 takes the
// attributes of character 4. In an empty document they come from the first block's character
// format, where setAttributedString or the view leaves them.
void TextStorage::replaceCharacters(TextRange range, const QString &text, bool joinPrevious)
{
    d->finishFill();
    const qsizetype total = d->length();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, total);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, total);
    // New characters take the attributes of the first replaced character, or of the one before
    // an insertion point (the one after it at the start); never its attachment.
    TextAttributes attributes;
    if (to > from)
        attributes = attributesAt(from);
    else if (from > 0)
        attributes = attributesAt(from - 1);
    else if (total > 0)
        attributes = attributesAt(0);
    else
        attributes = d->attributesOf(d->doc->begin().charFormat());
    attributes.remove(TextAttribute::Attachment);
    replaceCharacters(TextRange{from, to - from}, AttributedString(text, attributes), joinPrevious);
}

// Replaces all attributes in the range and keeps the characters. setCharFormat also overwrites the
// marks for packed text and for separators, so both are noted first and put back after. Lengths do
// not change, hence no update of knownLength.
void TextStorage::setAttributes(const TextAttributes &attributes, TextRange range)
{
    d->finishFill();
    const qsizetype total = d->length();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, total);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, total);
    if (from == to)
        return;
    d->ownEdit = true;
    QTextCursor cursor(d->doc);
    cursor.beginEditBlock();
    // Made once for the range, so an attachment gets one id for all the characters in it.
    const QTextCharFormat format = d->formatFor(attributes);
    const bool object = format.objectType() == AttachmentObjectType;
    // A packed paragraph break is no place for an attachment: such breaks become blocks first.
    if (object)
        d->unpackMismatched(cursor, from, to, true);
    // Characters and separators alike; a separator keeps which character it is, packed text
    // stays packed.
    struct Separator {
        qsizetype position;
        int character;
    };
    QList<Separator> separators;
    QList<TextRange> packed;
    d->walk(from, to, [&](const Private::Piece &piece) {
        if (piece.isSeparator)
            separators.append({piece.position, piece.separator.unicode()});
        else if (piece.format.hasProperty(PackedText)) {
            if (!packed.isEmpty() && packed.last().end() == piece.position)
                packed.last().length += piece.length;
            else
                packed.append(TextRange{piece.position, piece.length});
        }
        return true;
    });
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
    if (!object) {
        QTextCharFormat packedFormat = format;
        packedFormat.setProperty(PackedText, true);
        for (const TextRange &r : std::as_const(packed)) {
            cursor.setPosition(int(r.location));
            cursor.setPosition(int(r.end()), QTextCursor::KeepAnchor);
            cursor.setCharFormat(packedFormat);
        }
    }
    for (const Separator &s : std::as_const(separators)) {
        const QTextCharFormat sf = separatorFormat(format, char16_t(s.character));
        // An ordinary line feed without attachment already has the right format from the call over
        // the whole range.
        if (sf != format) {
            cursor.setPosition(int(s.position));
            cursor.setPosition(int(s.position + 1), QTextCursor::KeepAnchor);
            cursor.setCharFormat(sf);
        }
    }
    // Blocks take the style of their new first character before packed breaks are compared with
    // it; in the other order the comparison would use the old style.
    d->updateBlockFormats(cursor, from, to);
    d->unpackMismatched(cursor, from, to);
    cursor.endEditBlock();
    d->ownEdit = false;
    d->reportedByChange = false;
    Q_EMIT charactersChanged(from, to - from, to - from);
}

// Clamps index into the text, so one past the end reads the last character. An empty text gives
// the attributes that typing would get. Finding the effective range costs a search both ways,
// which is skipped unless asked for.
TextAttributes TextStorage::attributesAt(qsizetype index, TextRange *effectiveRange) const
{
    if (d->fill) {
        const AttributedString &text = d->fill->text;
        return text.attributesAt(std::clamp<qsizetype>(index, 0, text.length() - 1), effectiveRange);
    }
    const qsizetype total = d->length();
    if (total == 0) {
        if (effectiveRange)
            *effectiveRange = {};
        return d->attributesOf(d->doc->begin().charFormat());
    }
    index = std::clamp<qsizetype>(index, 0, total - 1);
    QTextCharFormat format;
    d->walk(index, index + 1, [&](const Private::Piece &piece) {
        format = piece.format;
        // One piece is enough, so the walk stops at the first.
        return false;
    });
    const TextAttributes attributes = d->attributesOf(format);
    if (!effectiveRange)
        return attributes;

    // Equal formats settle most cases without a look-up. The second test lets the run continue
    // across packed text and separators, whose formats differ from it in marks only.
    const auto same = [&](const QTextCharFormat &f) { return f == format || d->attributesOf(f) == attributes; };
    // Forwards to the end of the run.
    qsizetype end = index + 1;
    d->walk(index + 1, total, [&](const Private::Piece &piece) {
        if (!same(piece.format))
            return false;
        end = piece.position + piece.length;
        return true;
    });
    // Backwards, a block at a time.
    qsizetype start = index;
    QTextBlock block = d->doc->findBlock(int(index));
    bool done = false;
    while (block.isValid() && !done) {
        // walk goes forwards, so a block's pieces are gathered and then read from the back. In the
        // first block they end before index; earlier blocks come whole, with their separator, as
        // long as the run reaches their start.
        QList<Private::Piece> pieces;
        d->walk(block.position(), std::min<qsizetype>(start, block.position() + block.length()), [&](const Private::Piece &piece) {
            pieces.append(piece);
            return true;
        });
        for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
            if (!same(pieces.at(i).format)) {
                done = true;
                break;
            }
            start = pieces.at(i).position;
        }
        block = block.previous();
    }
    *effectiveRange = TextRange{start, end - start};
    return attributes;
}

// An index outside the text gives none. In the document a separator gives none either, even if it
// carries an attachment, because it shows no object.
std::optional<TextAttachment> TextStorage::attachmentAt(qsizetype index) const
{
    if (d->fill) {
        if (index < 0 || index >= d->fill->text.length())
            return std::nullopt;
        return d->fill->text.attributesAt(index).attachment();
    }
    std::optional<TextAttachment> result;
    d->walk(index, index + 1, [&](const Private::Piece &piece) {
        if (!piece.isSeparator) {
            if (const TextAttachment *a = d->attachmentOf(piece.format))
                result = *a;
        }
        return false;
    });
    return result;
}

// One entry per attachment, at its first position within the range, even if its run has several
// characters.
QList<std::pair<qsizetype, TextAttachment>> TextStorage::attachmentsInRange(TextRange range) const
{
    QList<std::pair<qsizetype, TextAttachment>> result;
    if (d->fill) {
        // As the document gives them: a line break ends one (it holds no object).
        const QString &s = d->fill->text.string();
        for (const AttributedString::Run &run : d->fill->text.runs()) {
            if (run.range.end() <= range.location || !run.attributes.attachment())
                continue;
            if (run.range.location >= range.end())
                break;
            bool inRun = false;
            for (qsizetype i = std::max(run.range.location, range.location), end = std::min(run.range.end(), range.end()); i < end; ++i) {
                const bool separator = isBlockSeparator(s.at(i).unicode());
                if (!separator && !inRun)
                    result.append({i, *run.attributes.attachment()});
                // A run over object, line feed, object at 10 to 12 gives entries at 10 and 12: the
                // separator lowers inRun and the next character starts a new entry.
                inRun = !separator;
            }
        }
        return result;
    }
    int lastId = -1;
    qsizetype lastEnd = -1;
    d->walk(range.location, range.end(), [&](const Private::Piece &piece) {
        if (piece.isSeparator || piece.format.objectType() != AttachmentObjectType) {
            lastId = -1;
            return true;
        }
        const int id = piece.format.intProperty(AttachmentId);
        // Pieces that touch and share an id are one attachment. A separator or other text between
        // them resets lastId, so the same id counts again after it.
        if (id != lastId || piece.position != lastEnd) {
            if (const TextAttachment *a = d->attachmentOf(piece.format))
                result.append({piece.position, *a});
        }
        lastId = id;
        lastEnd = piece.position + piece.length;
        return true;
    });
    return result;
}

// An empty family or list takes the display formats away. Otherwise each character gets the family
// and, where needed, spacing that makes it as wide as the first one in the list. The stored text
// and attributes are not touched.
void TextStorage::setDisplayFamily(const QString &family, const QString &characters)
{
    d->displayFormats.clear();
    const QList<uint> list = characters.toUcs4();
    if (!family.isEmpty() && !list.isEmpty()) {
        const QRawFont font = QRawFont::fromFont(QFont(family));
        const auto advanceOf = [&font](char32_t c) {
            const QList<QPointF> advances = font.advancesForGlyphIndexes(font.glyphIndexesForString(QString::fromUcs4(&c, 1)));
            return advances.isEmpty() ? 0.0 : advances.first().x();
        };
        const double width = advanceOf(list.first());
        for (char32_t c : list) {
            QTextCharFormat format;
            format.setFontFamilies(QStringList{family});
            // Spaced by a share of its own width, which holds at every size.
            const double own = advanceOf(c);
            // If the first character is 600 wide and this one 480, the spacing is 100 * 600 / 480
            // = 125 percent. Differences up to a thousandth are ignored, and a missing glyph, with
            // width 0, gets no spacing.
            if (width > 0 && own > 0 && std::abs(own - width) > width / 1000) {
                format.setFontLetterSpacingType(QFont::PercentageSpacing);
                format.setFontLetterSpacing(100 * width / own);
            }
            d->displayFormats.insert(c, format);
        }
        d->displayLowestUnit = 0xFFFF;
        // For a character made of two units the first one counts, since updateDisplayFormats
        // compares unit by unit.
        for (char32_t c : list)
            d->displayLowestUnit = std::min(d->displayLowestUnit, QChar::requiresSurrogates(c) ? QChar::highSurrogate(c) : char16_t(c));
    }
    // Runs with an empty table too, which clears formats set earlier. The whole document is
    // marked, because changed layout formats alone cause no new layout.
    if (d->updateDisplayFormats(0, d->length()) && d->hasLayout)
        d->doc->markContentsDirty(0, d->doc->characterCount());
}

// For cells that changed size by themselves. Just those whose size differs from the one noted by
// intrinsicSize, or that have none noted, are marked, so the rest of the text keeps its layout.
// They are gathered first and marked once the walk is over.
void TextStorage::invalidateLayout()
{
    if (!d->hasLayout)
        return;
    QList<std::pair<qsizetype, qsizetype>> dirty;
    d->walk(0, d->length(), [&](const Private::Piece &piece) {
        if (!piece.isSeparator && piece.format.objectType() == AttachmentObjectType) {
            const int id = piece.format.intProperty(AttachmentId);
            const TextAttachment *a = d->attachmentOf(piece.format);
            if (a && a->cell()) {
                const auto seen = d->laidOutCellSizes.constFind(id);
                if (seen == d->laidOutCellSizes.cend() || *seen != a->cell()->cellSize())
                    dirty.append({piece.position, piece.length});
            }
        }
        return true;
    });
    for (const auto &[position, length] : dirty)
        d->doc->markContentsDirty(int(position), int(length));
}

// The format for text typed next. The attachment is left out, so typed characters do not become
// objects and no attachment entry is made.
QTextCharFormat TextStorage::charFormat(const TextAttributes &attributes) const
{
    if (!attributes.attachment())
        return d->formatFor(attributes);
    TextAttributes rest = attributes;
    rest.setAttachment(std::nullopt);
    return d->formatFor(rest);
}

TextAttributes TextStorage::attributesOfFormat(const QTextCharFormat &format) const
{
    return d->attributesOf(format);
}

} // namespace platform
