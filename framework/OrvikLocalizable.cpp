/*
 * Looks strings up by table; the bundle is tested first because lookUp gives nothing for a missing
 * bundle and a missing key alike.
 */
#include "framework/OrvikLocalizable.h"

#include "framework/OrvikResources_p.h"

namespace {

QString localizedString(const QString &table, const QString &key)
{
    if (OrvikResources::bundlePath().isEmpty())
        return {};
    return OrvikResources::lookUp(table, key).value_or(key);
}

} // namespace

QString OrvikLocalizable(const QString &key)
{
    return localizedString(QStringLiteral("OrvikLocalizable"), key);
}

QString OrvikEmojiLocalizable(const QString &key)
{
    return localizedString(QStringLiteral("Emoji"), key);
}
