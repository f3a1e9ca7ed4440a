/*
 * Keeps a set of text attributes in one reference-counted block that copies share until one of
 * them is written to. The getters read through the block without copying it, while a setter
 * reaches it from a non-const method, which first gives the object a block of its own if others
 * share it. A value counts as set when its optional is filled, its number is not zero or its link
 * is not empty, and has(), remove() and merge() follow that rule.
 */
#include "platform/text/TextAttributes.h"

namespace platform {

// A field added here also needs a place in operator==, has(), remove() and merge(), or comparison,
// and so isEmpty(), would ignore it and a merge would lose it.
class TextAttributesData : public QSharedData {
public:
    std::optional<TextFont> font;
    std::optional<TextColor> foregroundColor;
    std::optional<TextColor> backgroundColor;
    std::optional<TextColor> underlineColor;
    std::optional<TextColor> strikethroughColor;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<TextAttachment> attachment;
    // From here on there is no optional: an empty link or a 0 means not set, so an explicit 0
    // cannot be told from no value.
    QString link;
    double baselineOffset = 0;
    double kern = 0;
    int underlineStyle = 0;
    int strikethroughStyle = 0;
    int superscript = 0;

    bool operator==(const TextAttributesData &o) const
    {
        // The numbers go first as the cheapest test; the attachment goes last, since comparing it
        // can read through whole file contents.
        return underlineStyle == o.underlineStyle && strikethroughStyle == o.strikethroughStyle
               && superscript == o.superscript && baselineOffset == o.baselineOffset && kern == o.kern
               && font == o.font && foregroundColor == o.foregroundColor
               && backgroundColor == o.backgroundColor && underlineColor == o.underlineColor
               && strikethroughColor == o.strikethroughColor && link == o.link
               && paragraphStyle == o.paragraphStyle && attachment == o.attachment;
    }
};

namespace {
// All empty attribute sets share one data block, so fresh runs compare by pointer.
const QSharedDataPointer<TextAttributesData> &emptyData()
{
    // This static holds a reference of its own, so a set that starts on the block is never its
    // sole owner: its first setter copies the block, and the shared one stays empty.
    static const QSharedDataPointer<TextAttributesData> empty(new TextAttributesData);
    return empty;
}
} // namespace

TextAttributes::TextAttributes() : d(emptyData()) {}
// Defaulted here, where TextAttributesData is complete, because QSharedDataPointer needs the full
// type to count references and delete the block.
TextAttributes::TextAttributes(const TextAttributes &) = default;
TextAttributes &TextAttributes::operator=(const TextAttributes &) = default;
TextAttributes::~TextAttributes() = default;

const std::optional<TextFont> &TextAttributes::font() const { return d->font; }
// Writing through d detaches even if the new value equals the old one, so the set stops sharing
// its block either way.
void TextAttributes::setFont(const std::optional<TextFont> &font) { d->font = font; }
const std::optional<TextColor> &TextAttributes::foregroundColor() const { return d->foregroundColor; }
void TextAttributes::setForegroundColor(const std::optional<TextColor> &c) { d->foregroundColor = c; }
const std::optional<TextColor> &TextAttributes::backgroundColor() const { return d->backgroundColor; }
void TextAttributes::setBackgroundColor(const std::optional<TextColor> &c) { d->backgroundColor = c; }
int TextAttributes::underlineStyle() const { return d->underlineStyle; }
void TextAttributes::setUnderlineStyle(int style) { d->underlineStyle = style; }
const std::optional<TextColor> &TextAttributes::underlineColor() const { return d->underlineColor; }
void TextAttributes::setUnderlineColor(const std::optional<TextColor> &c) { d->underlineColor = c; }
int TextAttributes::strikethroughStyle() const { return d->strikethroughStyle; }
void TextAttributes::setStrikethroughStyle(int style) { d->strikethroughStyle = style; }
const std::optional<TextColor> &TextAttributes::strikethroughColor() const { return d->strikethroughColor; }
void TextAttributes::setStrikethroughColor(const std::optional<TextColor> &c) { d->strikethroughColor = c; }
double TextAttributes::baselineOffset() const { return d->baselineOffset; }
void TextAttributes::setBaselineOffset(double points) { d->baselineOffset = points; }
int TextAttributes::superscript() const { return d->superscript; }
void TextAttributes::setSuperscript(int level) { d->superscript = level; }
double TextAttributes::kern() const { return d->kern; }
void TextAttributes::setKern(double points) { d->kern = points; }
const QString &TextAttributes::link() const { return d->link; }
void TextAttributes::setLink(const QString &url) { d->link = url; }
const std::optional<ParagraphStyle> &TextAttributes::paragraphStyle() const { return d->paragraphStyle; }
void TextAttributes::setParagraphStyle(const std::optional<ParagraphStyle> &s) { d->paragraphStyle = s; }
const std::optional<TextAttachment> &TextAttributes::attachment() const { return d->attachment; }
void TextAttributes::setAttachment(const std::optional<TextAttachment> &a) { d->attachment = a; }

bool TextAttributes::has(TextAttribute key) const
{
    switch (key) {
    case TextAttribute::Font: return d->font.has_value();
    case TextAttribute::ForegroundColor: return d->foregroundColor.has_value();
    case TextAttribute::BackgroundColor: return d->backgroundColor.has_value();
    case TextAttribute::UnderlineStyle: return d->underlineStyle != 0;
    case TextAttribute::UnderlineColor: return d->underlineColor.has_value();
    case TextAttribute::StrikethroughStyle: return d->strikethroughStyle != 0;
    case TextAttribute::StrikethroughColor: return d->strikethroughColor.has_value();
    case TextAttribute::BaselineOffset: return d->baselineOffset != 0;
    case TextAttribute::Superscript: return d->superscript != 0;
    case TextAttribute::Kern: return d->kern != 0;
    case TextAttribute::Link: return !d->link.isEmpty();
    case TextAttribute::ParagraphStyle: return d->paragraphStyle.has_value();
    case TextAttribute::Attachment: return d->attachment.has_value();
    }
    return false;
}

void TextAttributes::remove(TextAttribute key)
{
    // has() is const and does not detach, so removing an attribute that is not set leaves the
    // block shared.
    if (!has(key))
        return;
    switch (key) {
    case TextAttribute::Font: d->font.reset(); break;
    case TextAttribute::ForegroundColor: d->foregroundColor.reset(); break;
    case TextAttribute::BackgroundColor: d->backgroundColor.reset(); break;
    case TextAttribute::UnderlineStyle: d->underlineStyle = 0; break;
    case TextAttribute::UnderlineColor: d->underlineColor.reset(); break;
    case TextAttribute::StrikethroughStyle: d->strikethroughStyle = 0; break;
    case TextAttribute::StrikethroughColor: d->strikethroughColor.reset(); break;
    case TextAttribute::BaselineOffset: d->baselineOffset = 0; break;
    case TextAttribute::Superscript: d->superscript = 0; break;
    case TextAttribute::Kern: d->kern = 0; break;
    case TextAttribute::Link: d->link.clear(); break;
    case TextAttribute::ParagraphStyle: d->paragraphStyle.reset(); break;
    case TextAttribute::Attachment: d->attachment.reset(); break;
    }
}

bool TextAttributes::isEmpty() const
{
    // Values are compared when the pointers differ, so a set emptied by remove() counts as empty
    // although it has a block of its own.
    return *this == TextAttributes();
}

// Lays the set values of o over this set, each replacing the old one whole; what o leaves unset
// stays. With underline 1 and kern 2 here, and underline 0 and kern 3 in o, the result has
// underline 1 and kern 3. A merge therefore cannot clear an attribute; remove() does that.
void TextAttributes::merge(const TextAttributes &o)
{
    // With the same block on both sides, the setters would only write back equal values and detach
    // it for nothing.
    if (o.d == d || o.isEmpty())
        return;
    if (o.d->font) setFont(o.d->font);
    if (o.d->foregroundColor) setForegroundColor(o.d->foregroundColor);
    if (o.d->backgroundColor) setBackgroundColor(o.d->backgroundColor);
    if (o.d->underlineStyle) setUnderlineStyle(o.d->underlineStyle);
    if (o.d->underlineColor) setUnderlineColor(o.d->underlineColor);
    if (o.d->strikethroughStyle) setStrikethroughStyle(o.d->strikethroughStyle);
    if (o.d->strikethroughColor) setStrikethroughColor(o.d->strikethroughColor);
    if (o.d->baselineOffset != 0) setBaselineOffset(o.d->baselineOffset);
    if (o.d->superscript) setSuperscript(o.d->superscript);
    if (o.d->kern != 0) setKern(o.d->kern);
    if (!o.d->link.isEmpty()) setLink(o.d->link);
    if (o.d->paragraphStyle) setParagraphStyle(o.d->paragraphStyle);
    if (o.d->attachment) setAttachment(o.d->attachment);
}

bool TextAttributes::operator==(const TextAttributes &other) const
{
    // The method is const, so reading through d does not detach either side.
    return d == other.d || *d == *other.d;
}

} // namespace platform
