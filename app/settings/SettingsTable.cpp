#include "app/settings/SettingsTable.h"

#include "platform/defaults/UserDefaults.h"

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <optional>

namespace SettingsTable {

namespace {

// The number a stored value stands for; nothing when it is not a number.
std::optional<double> numberIn(const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::LongLong:
        return double(stored.toLongLong());
    case QMetaType::Double:
        return stored.toDouble();
    case QMetaType::QString: {
        // QString::toDouble never follows the locale and takes only a whole number.
        bool ok = false;
        const double value = stored.toString().toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

const std::vector<Entry> &entries()
{
    // Fallbacks are the values of resources/UserDefaults.plist, except for NotInResource.
    static const std::vector<Entry> table = {
        {KeyHeaderWindowSize, Kind::Integer, 0, 100, 50, ZeroUnusable},
        {KeyHideAnimationSpeed, Kind::Float, 0, 0.5, 0.2, ZeroUnusable},
        {KeyFoldAnimationSpeed, Kind::Float, 0, 0.5, 0.3, ZeroUnusable},
        {KeyClickDelay, Kind::Float, 0, 5, 0.5, ZeroUnusable},
        {KeyNotesTransparency, Kind::Float, 0, 1, 1.0, 0},
        {KeyNotesTransparencyCollapsed, Kind::Float, 0, 1, 1.0, 0},
        // An unusable size reads as an absent one.
        {KeyDefaultFontPointSize, Kind::Integer, 1, 512, 0, NotInResource},
        {KeyDefaultZoomFactor, Kind::Float, 0.25, 2, 1.0, 0},
        {KeyDefaultBackgroundColor, Kind::Integer, 0, 6, 0, 0},
        {KeyDefaultNewNoteAnchor, Kind::Integer, 0, 3, 0, 0},
        {KeyFolderStackType, Kind::Integer, 0, 1, 0, 0},
        {KeyIconSize, Kind::Integer, 60, 256, 60, Clamps},
        {KeyIconSpacing, Kind::Integer, 0, 100, 0, Clamps},
        {KeyGridFontSize, Kind::Integer, 3, 16, 13, 0},
        {KeyListFontSize, Kind::Integer, 3, 16, 14, 0},
        {KeyBrowserOpacity, Kind::Float, 0.2, 1, 1.0, 0},
    };
    return table;
}

const Entry *entry(const QString &key)
{
    for (const Entry &e : entries()) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

double checkedValue(const Entry &entry, const QVariant &stored)
{
    const std::optional<double> number = numberIn(stored);
    if (!number || !std::isfinite(*number))
        return entry.fallback;
    double value = *number;
    if (entry.kind == Kind::Integer) {
        value = std::trunc(value);
    } else if (std::fabs(value) <= double(std::numeric_limits<float>::max())) {
        value = double(float(value));
    }
    if (entry.has(ZeroUnusable) && value == 0.0)
        return entry.fallback;
    if (value < entry.minimum || value > entry.maximum) {
        if (!entry.has(Clamps))
            return entry.fallback;
        value = qBound(entry.minimum, value, entry.maximum);
    }
    return value;
}

qint64 checkedInteger(const QString &key)
{
    const platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const Entry *e = entry(key);
    Q_ASSERT(e);
    if (!e)
        return defaults.integerForKey(key);
    return qint64(std::trunc(checkedValue(*e, defaults.objectForKey(key))));
}

float checkedFloat(const QString &key)
{
    const platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const Entry *e = entry(key);
    Q_ASSERT(e);
    if (!e)
        return defaults.floatForKey(key);
    return float(checkedValue(*e, defaults.objectForKey(key)));
}

qint64 headerWindowSize()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const qint64 stored = defaults.integerForKey(KeyHeaderWindowSize);
    if (stored < 0 || stored > 100)
        defaults.setInteger(KeyHeaderWindowSize, 100);
    return checkedInteger(KeyHeaderWindowSize);
}

} // namespace SettingsTable
