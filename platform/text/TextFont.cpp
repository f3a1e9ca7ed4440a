/*
 * Derives a family name from a PostScript name by trimming the string, without consulting
 * installed fonts.
 */
#include "platform/text/TextFont.h"

namespace platform {

QString TextFont::familyName() const
{
    QString name = postScriptName;
    if (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash > 0)
        name.truncate(dash);
    // The longer suffix goes first: "TimesNewRomanPSMT" ends with both.
    for (const QLatin1StringView suffix : {QLatin1StringView("PSMT"), QLatin1StringView("MT")}) {
        if (name.size() > suffix.size() && name.endsWith(suffix)) {
            name.chop(suffix.size());
            break;
        }
    }
    return name;
}

} // namespace platform
