/*
 * Turns a set number into two keys, looks each up in the stores and ends at the built-in table.
 * The lookups differ: a colour takes the first value present, whatever its type, while a name
 * passes over values that are not text and searches on. The list functions put a fixed entry in
 * front, so list position n + 1 belongs to set n.
 */
#include "app/settings/NoteColorSets.h"

#include "framework/CGColorAdditions.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/KeyValueStore.h"

#include <optional>

namespace NoteColorSets {
namespace {

struct BuiltIn {
    int red, green, blue;
    const char *title;
};

// The row number is the n in the stored keys, so reordering the rows would pair stored values with
// other built-in ones. The titles also serve as localization keys in backgroundColorLabels.
constexpr BuiltIn BuiltIns[Count] = {
    {254, 243, 139, "Yellow"},
    {160, 242, 254, "Blue"},
    {166, 255, 144, "Green"},
    {253, 186, 187, "Pink"},
    {167, 189, 255, "Purple"},
    {234, 234, 234, "Gray"},
};

bool inRange(int n)
{
    return n >= 0 && n < Count;
}

// The first place that holds the key: the store, then the defaults. Invalid when neither does.
QVariant storedValue(const QString &key)
{
    const QVariant inStore = platform::KeyValueStore::defaultStore().objectForKey(key);
    if (inStore.isValid())
        return inStore;
    return platform::UserDefaults::standard().objectForKey(key);
}

// The optional keeps a stored empty name apart from no name at all; only the latter leads to the
// built-in title.
std::optional<QString> storedTitle(int n)
{
    const QString key = titleKey(n);
    for (const QVariant &value : {platform::KeyValueStore::defaultStore().objectForKey(key),
                                  platform::UserDefaults::standard().objectForKey(key)}) {
        // A name must be text; anything else is passed over.
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return std::nullopt;
}

void writeBoth(const QString &key, const QString &value)
{
    platform::UserDefaults::standard().setObject(key, value);
    platform::KeyValueStore::defaultStore().setObject(key, value);
}

} // namespace

QString colorKey(int n)
{
    return QStringLiteral("BGColorSet") + QString::number(n);
}

QString titleKey(int n)
{
    return QStringLiteral("BGColorSetTitle") + QString::number(n);
}

Color builtInColor(int n)
{
    if (!inRange(n))
        return Color::calibratedRGB(1, 1, 1, 1);
    const BuiltIn &b = BuiltIns[n];
    // Scales 0 to 255 down to 0 to 1: the 139 of Yellow becomes about 0.545.
    return Color::calibratedRGB(b.red / 255.0, b.green / 255.0, b.blue / 255.0, 1.0);
}

QString builtInTitle(int n)
{
    return inRange(n) ? QString::fromLatin1(BuiltIns[n].title) : QString();
}

Color color(int n)
{
    if (!inRange(n))
        return Color::calibratedRGB(1, 1, 1, 1);
    // A value that is found but does not read as a colour falls back to the built-in colour,
    // not to the next place.
    const QVariant value = storedValue(colorKey(n));
    if (value.typeId() == QMetaType::QString) {
        if (const std::optional<Color> stored = CGColorAdditions::colorWithHexString(value.toString()))
            return *stored;
    }
    return builtInColor(n);
}

void setColor(int n, const Color &color)
{
    if (!inRange(n))
        return;
    const QString hex = CGColorAdditions::hexadecimalValueOfAnNSColor(color);
    // A null string means the colour has no RGB form; both stored copies then keep their old
    // value.
    if (hex.isNull())
        return;
    writeBoth(colorKey(n), hex);
}

QString colorTitle(int n)
{
    if (!inRange(n))
        return QString();
    return storedTitle(n).value_or(builtInTitle(n));
}

void setColorTitle(int n, const QString &title)
{
    if (!inRange(n) || title.isNull())
        return;
    writeBoth(titleKey(n), title);
}

QList<Color> backgroundColors()
{
    QList<Color> colors{Color::calibratedRGB(1, 1, 1, 1)};
    for (int n = 0; n < Count; ++n)
        colors.append(color(n));
    return colors;
}

QStringList backgroundColorLabels()
{
    QStringList labels{platform::localized(QStringLiteral("None"))};
    for (int n = 0; n < Count; ++n) {
        // colorTitle would not do here: it returns stored and built-in names alike, and only the
        // built-in ones may be translated.
        if (std::optional<QString> stored = storedTitle(n))
            labels.append(*stored);
        else
            labels.append(platform::localized(builtInTitle(n)));
    }
    return labels;
}

} // namespace NoteColorSets
