/*
 * Takes the platform's general interface font and changes its point size.
 */
#include "framework/UIFont.h"

#include <QFontDatabase>

UIFont UIFont::systemFontOfSize(qreal size)
{
    UIFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    font.setPointSizeF(size);
    return font;
}
