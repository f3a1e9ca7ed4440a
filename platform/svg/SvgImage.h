#pragma once

// Rendering SVG documents from memory. The text always goes through SvgRewrite first, so no
// colour escapes the conversion and nothing outside the document is read.

#include "platform/foundation/Error.h"
#include "platform/svg/SvgRewrite.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace platform {

class SvgImage {
public:
    SvgImage() = delete;

    // The document drawn anti-aliased into a transparent ARGB32 premultiplied image of its
    // document size x scale pixels (each truncated). Nothing when the text is not an SVG
    // document, its size is empty, or the image would exceed limits.maxPixels.
    static std::optional<QImage> render(const QByteArray &svg, double scale, const SvgColorConversion &convert,
                                        Error *error = nullptr, const SvgLimits &limits = {});
};

} // namespace platform
