#pragma once

#include "framework/OrvikGlobal.h"

#include <QFont>

// A font under its mobile name: the platform font and nothing more. Sizes count in points,
// which the drawing context takes as user-space units.
class ORVIK_EXPORT UIFont : public QFont {
public:
    using QFont::QFont;
    UIFont(const QFont &font) : QFont(font) {}

    // The user-interface font at the size.
    static UIFont systemFontOfSize(qreal size);
};
