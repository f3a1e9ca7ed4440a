#include "platform/text/TextStorage.h"
#include "platform/text/TextStorage_p.h"

#include <QCoreApplication>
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

bool isBlockSeparator(char16_t c)
{
    // Characters the document always turns into block separators.
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

TextColor textColor(const QColor &c)
{
    TextColor t;
    t.red = c.redF();
    t.green = c.greenF();
    t.blue = c.blueF();
    t.alpha = c.alphaF();
    return t;
}

QString displayFamily(const TextFont &font)
{
    if (font.postScriptName == QLatin1String("AppleColorEmoji") || font.postScriptName == QLatin1String("Apple Color Emoji"))
        return QStringLiteral("Noto Color Emoji");
    return font.familyName();
}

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

size_t hashColor(size_t seed, const std::optional<TextColor> &c)
{
    return c ? qHashMulti(seed, c->red, c->green, c->blue, c->alpha) : qHash(0x5eed, seed);
}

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
    TextAttributes a;
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() || f.hasProperty(QTextFormat::FontPointSize) || f.hasProperty(QTextFormat::FontWeight)
        || f.hasProperty(QTextFormat::FontItalic)) {
        TextFont font;
        font.postScriptName = families.isEmpty() ? QStringLiteral("Helvetica") : families.first();
        if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
            font.pointSize = f.fontPointSize();
        font.bold = f.fontWeight() >= QFont::DemiBold;
        font.italic = f.fontItalic();
        a.setFont(font);
    }
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        a.setForegroundColor(textColor(f.foreground().color()));
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        a.setBackgroundColor(textColor(f.background().color()));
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

} // namespace

// ---- formats ----

int TextStorage::Private::internAttributes(const TextAttributes &a)
{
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

QTextCharFormat TextStorage::Private::makeCharFormat(const TextAttributes &a, int id) const
{
    QTextCharFormat f;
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

QTextBlockFormat TextStorage::Private::makeBlockFormat(const std::optional<ParagraphStyle> &style) const
{
    QTextBlockFormat f;
    if (!style)
        return f;
    const ParagraphStyle &p = *style;
    const double k = pixelsPerPoint;
    switch (p.alignment) {
    case TextAlignment::Natural: break;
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
    if (p.firstLineHeadIndent != p.headIndent)
        f.setTextIndent((p.firstLineHeadIndent - p.headIndent) * k);
    // A positive tail indent counts from the leading margin, which needs the width; left out.
    if (p.tailIndent < 0)
        f.setRightMargin(-p.tailIndent * k);
    if (p.paragraphSpacingBefore != 0)
        f.setTopMargin(p.paragraphSpacingBefore * k);
    if (p.paragraphSpacing != 0)
        f.setBottomMargin(p.paragraphSpacing * k);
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

template <typename F> void TextStorage::Private::walk(qsizetype from, qsizetype to, F &&f) const
{
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, length());
    if (from >= to)
        return;
    // Positions are counted along, not asked for: the document finds each one in a tree.
    QTextBlock block = doc->findBlock(int(from));
    qsizetype position = block.position();
    for (; block.isValid() && position < to; block = block.next()) {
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
                if (!f(Piece{s, std::min(end, to) - s, fragment.charFormat(), false, QChar()}))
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
            const QTextCharFormat format = next.charFormat();
            const QChar c = format.hasProperty(SeparatorCharacter) ? QChar(char16_t(format.intProperty(SeparatorCharacter)))
                                                                   : QChar(u'\n');
            if (!f(Piece{separator, 1, format, true, c}))
                return;
        }
    }
}

QTextCharFormat TextStorage::Private::firstCharacterFormat(const QTextBlock &block) const
{
    if (block.length() > 1)
        return block.begin().fragment().charFormat();
    const QTextBlock next = block.next();
    return next.isValid() ? next.charFormat() : block.charFormat();
}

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

void TextStorage::Private::insert(QTextCursor &cursor, const AttributedString &text)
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
            QTextCharFormat separator = format;
            if (c != u'\n')
                separator.setProperty(SeparatorCharacter, int(c));
            if (separator.objectType() == AttachmentObjectType) {
                // A separator is no object; its attachment is kept apart from typed text's.
                separator.setObjectType(QTextFormat::NoObject);
                separator.setProperty(SeparatorAttachmentId, separator.property(AttachmentId));
                separator.clearProperty(AttachmentId);
            }
            // The new paragraph shows the style of its first character.
            const qsizetype next = i + 1 < end || r + 1 == runs.size() ? r : r + 1;
            cursor.insertBlock(blockFormats.at(next), separator);
            start = i + 1;
        }
        if (end > start)
            cursor.insertText(s.mid(start, end - start), format);
    }
}

bool TextStorage::Private::lazyLayoutUnfinished() const
{
    if (!hasLayout)
        return false;
    const QTextLayout *layout = doc->lastBlock().layout();
    return layout && layout->lineCount() == 0;
}

void TextStorage::Private::restartLazyLayout()
{
    // A page size set again is a change of the whole text starting from nothing laid out, which
    // the layout takes in steps.
    doc->setPageSize(doc->pageSize());
}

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
                while (end < text.size() && (text.at(end) == QChar(0xFE0E) || text.at(end) == QChar(0xFE0F)))
                    ++end;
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

void TextStorage::Private::registerHandler()
{
    if (QAbstractTextDocumentLayout *layout = doc->documentLayout())
        layout->registerHandler(AttachmentObjectType, handler);
}

// ---- the object handler ----

AttachmentObjectHandler::AttachmentObjectHandler(TextStorage *storage) : QObject(storage), m_storage(storage) {}

namespace {

QString plainName(const TextAttachment &a)
{
    QString name = a.fileWrapper().preferredFilename();
    if (name.isEmpty())
        name = a.fileWrapper().filename();
    return name;
}

QSizeF plainSize(const TextAttachment &a, const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal width = std::min(metrics.horizontalAdvance(plainName(a)), PlainNameMaxWidth);
    return {PlainIconWidth + PlainIconGap + width, std::max(PlainIconHeight, metrics.height())};
}

// Height and drop of a cell in points: a cell raised above the baseline stands higher.
QSizeF cellLineSize(const TextAttachmentCell &cell)
{
    const QSizeF size = cell.cellSize();
    return {std::max<qreal>(size.width(), 0), std::max<qreal>(size.height(), 0) + std::max<qreal>(cell.cellBaselineOffset().y(), 0)};
}

} // namespace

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
        painter->scale(k, k);
        const QSizeF size = cell->cellSize();
        cell->drawWithFrame(*painter, QRectF(rect.x() / k, rect.y() / k, size.width(), size.height()));
    } else {
        // A page with a folded corner, and the file's name.
        const qreal top = rect.y() + (rect.height() - PlainIconHeight) / 2;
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
    d->q = this;
    d->doc = new QTextDocument(this);
    d->handler = new AttachmentObjectHandler(this);
    d->pixelsPerPoint = screenPixelsPerPoint();
    // The layout is made when a view first asks for it; register the handler then, and again
    // whenever the layout is replaced.
    connect(d->doc, &QTextDocument::documentLayoutChanged, this, [this] {
        d->hasLayout = true;
        d->skipLayoutChange = true;
        d->registerHandler();
    });
    connect(d->doc, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        // Before the layout hears of the change, so it lays the paragraphs out once.
        d->updateDisplayFormats(from, from + added);
        if (d->skipLayoutChange) {
            d->skipLayoutChange = false;
            return;
        }
        // The layout hears of the change after this; an edit that reaches the last paragraph
        // makes it lay out the whole text anyway.
        if (from + added < d->doc->lastBlock().position() && d->lazyLayoutUnfinished())
            d->lazyLayoutRestartPending = true;
        d->reportedByChange = true;
        if (d->ownEdit)
            return;
        const qsizetype newLength = d->length();
        const qsizetype location = std::clamp<qsizetype>(from, 0, newLength);
        const qsizetype delta = newLength - d->knownLength;
        const qsizetype add = std::clamp<qsizetype>(added, 0, newLength - location);
        const qsizetype remove = std::max<qsizetype>(add - delta, 0);
        d->knownLength = newLength;
        Q_UNUSED(removed);
        Q_EMIT charactersChanged(location, remove, add);
    });
    // Without a layout the document tells only that something changed.
    connect(d->doc, &QTextDocument::contentsChanged, this, [this] {
        if (d->lazyLayoutRestartPending) {
            d->lazyLayoutRestartPending = false;
            d->restartLazyLayout();
        }
        if (d->reportedByChange) {
            d->reportedByChange = false;
            return;
        }
        if (d->ownEdit)
            return;
        const qsizetype old = d->knownLength;
        d->knownLength = d->length();
        Q_EMIT charactersChanged(0, old, d->knownLength);
    });
}

TextStorage::~TextStorage()
{
    // The document goes first: its layout may still call the handler.
    delete d->doc;
    d->doc = nullptr;
}

QTextDocument *TextStorage::document() const { return d->doc; }
qsizetype TextStorage::length() const { return d->length(); }
double TextStorage::pixelsPerPoint() const { return d->pixelsPerPoint; }

QString TextStorage::string() const
{
    QString text = d->doc->toRawText();
    qsizetype position = 0;
    for (QTextBlock block = d->doc->begin(); block.isValid(); block = block.next()) {
        position += block.length();
        const QTextBlock next = block.next();
        if (!next.isValid())
            break;
        const QTextCharFormat format = next.charFormat();
        text[position - 1] = format.hasProperty(SeparatorCharacter) ? QChar(char16_t(format.intProperty(SeparatorCharacter)))
                                                                     : QChar(u'\n');
    }
    return text;
}

AttributedString TextStorage::attributedString() const
{
    return attributedSubstring(TextRange{0, length()});
}

AttributedString TextStorage::attributedSubstring(TextRange range) const
{
    const qsizetype total = length();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, total);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, total);
    QString text = d->doc->toRawText();
    if (from > 0 || to < total)
        text = text.mid(from, to - from);
    QList<AttributedString::Run> runs;
    QTextCharFormat last;
    d->walk(from, to, [&](const Private::Piece &piece) {
        if (piece.isSeparator)
            text[piece.position - from] = piece.separator;
        // Equal formats give equal attributes; skip the look-up.
        if (!runs.isEmpty() && piece.format == last) {
            runs.last().range.length += piece.length;
            return true;
        }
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

void TextStorage::setAttributedString(const AttributedString &text)
{
    const qsizetype oldLength = d->length();
    d->ownEdit = true;
    d->doc->setUndoRedoEnabled(false);
    d->attachments.clear();
    d->laidOutCellSizes.clear();
    // Clearing drops the text at once (deleting it would cost a step per paragraph) and the
    // root frame; the frame's format (the view's margins) is kept.
    // Clearing inside the edit block makes the new text one insertion of the whole document,
    // which the layout takes a step at a time instead of all at once.
    const QTextFrameFormat frameFormat = d->doc->rootFrame()->frameFormat();
    QTextCursor cursor(d->doc);
    cursor.beginEditBlock();
    d->doc->clear();
    d->mayHaveDisplayFormats = false;
    d->doc->rootFrame()->setFrameFormat(frameFormat);
    cursor.setPosition(0);
    d->insert(cursor, text);
    d->updateBlockFormats(cursor, 0, 0);
    if (!text.isEmpty()) {
        // What is typed into the emptied text takes the first character's attributes.
        cursor.setPosition(0);
        cursor.setBlockCharFormat(charFormat(text.runs().first().attributes));
    }
    cursor.endEditBlock();
    d->doc->setUndoRedoEnabled(true);
    d->ownEdit = false;
    d->reportedByChange = false;
    d->knownLength = d->length();
    Q_EMIT charactersChanged(0, oldLength, d->knownLength);
    Q_EMIT textReplaced();
}

void TextStorage::replaceCharacters(TextRange range, const AttributedString &text, bool joinPrevious)
{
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
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    d->insert(cursor, text);
    d->updateBlockFormats(cursor, from, from + text.length());
    cursor.endEditBlock();
    d->ownEdit = false;
    d->reportedByChange = false;
    d->knownLength = d->length();
    Q_EMIT charactersChanged(from, to - from, text.length());
}

void TextStorage::replaceCharacters(TextRange range, const QString &text, bool joinPrevious)
{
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

void TextStorage::setAttributes(const TextAttributes &attributes, TextRange range)
{
    const qsizetype total = d->length();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, total);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, total);
    if (from == to)
        return;
    d->ownEdit = true;
    QTextCursor cursor(d->doc);
    cursor.beginEditBlock();
    // Characters and separators alike; a separator keeps which character it is.
    const QTextCharFormat format = d->formatFor(attributes);
    struct Separator {
        qsizetype position;
        int character;
    };
    QList<Separator> separators;
    d->walk(from, to, [&](const Private::Piece &piece) {
        if (piece.isSeparator)
            separators.append({piece.position, piece.separator.unicode()});
        return true;
    });
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
    for (const Separator &s : separators) {
        QTextCharFormat sf = format;
        if (s.character != u'\n')
            sf.setProperty(SeparatorCharacter, s.character);
        if (sf.objectType() == AttachmentObjectType) {
            sf.setObjectType(QTextFormat::NoObject);
            sf.setProperty(SeparatorAttachmentId, sf.property(AttachmentId));
            sf.clearProperty(AttachmentId);
        }
        if (sf != format) {
            cursor.setPosition(int(s.position));
            cursor.setPosition(int(s.position + 1), QTextCursor::KeepAnchor);
            cursor.setCharFormat(sf);
        }
    }
    d->updateBlockFormats(cursor, from, to);
    cursor.endEditBlock();
    d->ownEdit = false;
    d->reportedByChange = false;
    Q_EMIT charactersChanged(from, to - from, to - from);
}

TextAttributes TextStorage::attributesAt(qsizetype index, TextRange *effectiveRange) const
{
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
        return false;
    });
    const TextAttributes attributes = d->attributesOf(format);
    if (!effectiveRange)
        return attributes;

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

std::optional<TextAttachment> TextStorage::attachmentAt(qsizetype index) const
{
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

QList<std::pair<qsizetype, TextAttachment>> TextStorage::attachmentsInRange(TextRange range) const
{
    QList<std::pair<qsizetype, TextAttachment>> result;
    int lastId = -1;
    qsizetype lastEnd = -1;
    d->walk(range.location, range.end(), [&](const Private::Piece &piece) {
        if (piece.isSeparator || piece.format.objectType() != AttachmentObjectType) {
            lastId = -1;
            return true;
        }
        const int id = piece.format.intProperty(AttachmentId);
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
            if (width > 0 && own > 0 && std::abs(own - width) > width / 1000) {
                format.setFontLetterSpacingType(QFont::PercentageSpacing);
                format.setFontLetterSpacing(100 * width / own);
            }
            d->displayFormats.insert(c, format);
        }
        d->displayLowestUnit = 0xFFFF;
        for (char32_t c : list)
            d->displayLowestUnit = std::min(d->displayLowestUnit, QChar::requiresSurrogates(c) ? QChar::highSurrogate(c) : char16_t(c));
    }
    if (d->updateDisplayFormats(0, d->length()) && d->hasLayout)
        d->doc->markContentsDirty(0, d->doc->characterCount());
}

void TextStorage::invalidateLayout()
{
    if (!d->hasLayout)
        return;
    if (d->lazyLayoutUnfinished()) {
        // Marking parts dirty now would stop the stepwise layout short; laying out again from
        // the top asks every cell for its size anyway.
        d->restartLazyLayout();
        return;
    }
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
