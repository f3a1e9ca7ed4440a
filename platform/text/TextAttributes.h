#pragma once

// The attributes of one run of attributed text. Implicitly shared: runs with the same attributes
// share one copy, and equality first compares the shared pointer. An attribute that is not set
// reads as its empty value (no font, no colour, 0, an empty link).

#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextColor.h"
#include "platform/text/TextFont.h"

#include <QSharedDataPointer>
#include <QString>

#include <optional>

namespace platform {

enum class TextAttribute {
    Font,
    ForegroundColor,
    BackgroundColor,
    UnderlineStyle,
    UnderlineColor,
    StrikethroughStyle,
    StrikethroughColor,
    BaselineOffset,
    Superscript,
    Kern,
    Link,
    ParagraphStyle,
    Attachment,
};

// Underline and strikethrough styles: a line kind, an optional pattern, an optional by-word flag.
namespace UnderlineStyle {
enum : int {
    None = 0x00,
    Single = 0x01,
    Thick = 0x02,
    Double = 0x09,
    PatternDot = 0x0100,
    PatternDash = 0x0200,
    PatternDashDot = 0x0300,
    PatternDashDotDot = 0x0400,
    ByWord = 0x8000,
};
}

class TextAttributesData;

class TextAttributes {
public:
    TextAttributes();
    TextAttributes(const TextAttributes &);
    TextAttributes &operator=(const TextAttributes &);
    ~TextAttributes();

    const std::optional<TextFont> &font() const;
    void setFont(const std::optional<TextFont> &font);
    const std::optional<TextColor> &foregroundColor() const;
    void setForegroundColor(const std::optional<TextColor> &color);
    const std::optional<TextColor> &backgroundColor() const;
    void setBackgroundColor(const std::optional<TextColor> &color);
    int underlineStyle() const;
    void setUnderlineStyle(int style);
    const std::optional<TextColor> &underlineColor() const;
    void setUnderlineColor(const std::optional<TextColor> &color);
    int strikethroughStyle() const;
    void setStrikethroughStyle(int style);
    const std::optional<TextColor> &strikethroughColor() const;
    void setStrikethroughColor(const std::optional<TextColor> &color);
    double baselineOffset() const;            // points, up is positive
    void setBaselineOffset(double points);
    int superscript() const;                  // 1 superscript, -1 subscript, 0 neither
    void setSuperscript(int level);
    double kern() const;                      // extra space after each character, points
    void setKern(double points);
    const QString &link() const;              // URL text
    void setLink(const QString &url);
    const std::optional<ParagraphStyle> &paragraphStyle() const;
    void setParagraphStyle(const std::optional<ParagraphStyle> &style);
    const std::optional<TextAttachment> &attachment() const;
    void setAttachment(const std::optional<TextAttachment> &attachment);

    bool has(TextAttribute key) const;
    void remove(TextAttribute key);
    bool isEmpty() const;
    // Every attribute that other has replaces this one's.
    void merge(const TextAttributes &other);

    // Runs compare attributes often: same shared data first, then field by field.
    bool operator==(const TextAttributes &other) const;
    bool operator!=(const TextAttributes &other) const { return !(*this == other); }
    bool sharesDataWith(const TextAttributes &other) const { return d == other.d; }
    // Identity of the shared data, for caches keyed by attribute sets.
    const void *identity() const { return d.constData(); }

private:
    QSharedDataPointer<TextAttributesData> d;
};

} // namespace platform
