/*
 * Writes a tag as text: "Work" with colour 6 is stored as "Work\n6".
 */
#include "app/settings/XattrTag.h"

QString XattrTag::description() const
{
    return QStringLiteral("%1 (%2)").arg(name_).arg(colorIndex_);
}

QString XattrTag::plistRepresentation() const
{
    return name_ + QLatin1Char('\n') + QString::number(colorIndex_);
}
