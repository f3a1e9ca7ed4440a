#pragma once

// What an RTF file says about the document as a whole. Lengths are in points; a value the file
// does not give stays unset, and the writer writes only what is set.

#include "platform/text/TextColor.h"

#include <QSizeF>
#include <QString>

#include <optional>

namespace platform {

struct DocumentAttributes {
    // The {\info} group. The note's settings JSON lives in the comment.
    std::optional<QString> comment;
    std::optional<QString> title;
    std::optional<QString> subject;
    std::optional<QString> author;
    std::optional<QString> keywords;
    std::optional<QString> company;
    std::optional<QString> copyright;

    std::optional<QSizeF> paperSize;          // \paperw \paperh
    std::optional<double> leftMargin;         // \margl ...
    std::optional<double> rightMargin;
    std::optional<double> topMargin;
    std::optional<double> bottomMargin;
    std::optional<QSizeF> viewSize;           // \vieww \viewh
    std::optional<int> viewKind;              // \viewkind: 0 none, 1 page layout, ...
    std::optional<int> viewZoom;              // \viewscale, percent
    std::optional<double> defaultTabInterval; // \deftab
    std::optional<TextColor> backgroundColor; // the background shape's fill colour

    std::optional<int> textScaling;           // \cocoatextscaling
    std::optional<int> platformCode;          // \cocoaplatform

    bool operator==(const DocumentAttributes &) const = default;
};

} // namespace platform
