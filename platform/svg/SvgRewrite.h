#pragma once

// The one pass every SVG document goes through before it is rendered. QtSvg has no colour hook
// and reads local files named by <image> and friends, so the text is rewritten first:
//   - every paint colour (fill, stroke, stop-color, color, flood-color, lighting-color,
//     solid-color) in attributes, style="..." properties and <style> rules, written as a
//     named colour, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() or rgba() with numbers or
//     percentages, is handed to one conversion function and written back;
//   - currentColor follows the root's color, which is converted as well (black when absent);
//   - <image> and <use> whose href is not a fragment (#id) are removed with their content,
//     other non-fragment hrefs, the DOCTYPE (entities), processing instructions (external
//     style sheets), @import and @font-face rules are dropped.
// Embedded data: images are removed too: QtSvg hands them to content-sniffing image readers,
// and an embedded SVG would be drawn without this pass.

#include "platform/foundation/Error.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace platform {

// A colour as four bytes: red in the lowest byte, then green, blue and alpha.
constexpr quint32 svgColorWord(quint32 red, quint32 green, quint32 blue, quint32 alpha = 255)
{
    return (red & 0xff) | (green & 0xff) << 8 | (blue & 0xff) << 16 | (alpha & 0xff) << 24;
}
constexpr quint32 svgRed(quint32 word) { return word & 0xff; }
constexpr quint32 svgGreen(quint32 word) { return (word >> 8) & 0xff; }
constexpr quint32 svgBlue(quint32 word) { return (word >> 16) & 0xff; }
constexpr quint32 svgAlpha(quint32 word) { return word >> 24; }

using SvgColorConversion = std::function<quint32(quint32 word)>;

struct SvgLimits {
    qsizetype maxBytes = 8 * 1024 * 1024;  // document text, before and after the rewrite
    int maxDepth = 256;                    // element nesting
    qint64 maxPixels = 4096 * 4096;        // of a rendered image
};

class SvgRewrite {
public:
    SvgRewrite() = delete;

    // The rewritten document, or nothing (and *error set) when the text is not well-formed XML
    // or exceeds the limits.
    static std::optional<QByteArray> rewrite(const QByteArray &svg, const SvgColorConversion &convert,
                                             Error *error = nullptr, const SvgLimits &limits = {});

    // One paint or colour value ("#fef38b", "url(#g) red", "none"): the value with its colour
    // converted, or the value itself when it names no colour.
    static QString rewriteColorValue(const QString &value, const SvgColorConversion &convert);

    // Declarations "a: b; c: d" as in a style attribute, with the colour properties converted.
    static QString rewriteDeclarations(const QString &declarations, const SvgColorConversion &convert);

    // The text of a <style> element: rules converted, @import and @font-face removed.
    static QString rewriteStyleSheet(const QString &css, const SvgColorConversion &convert);
};

} // namespace platform
