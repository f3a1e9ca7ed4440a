/*
 * Holds two lookup tables and the reads built on them. keys() describes the settings with stored
 * type and default, while entries() gives ranges and fallbacks for some of the numeric ones. A
 * checked read finds its row with entry(), fetches the raw value from the standard user defaults
 * and passes both to checkedValue(), which uses numberOf() to get a number. Both tables are
 * function-local statics that stay unchanged once built, so the pointers key() and entry() return
 * remain valid. headerWindowSize() is the one function here that writes to the store.
 */
#include "app/settings/SettingsTable.h"

#include "platform/defaults/UserDefaults.h"

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <optional>

namespace SettingsTable {

// Passes 64-bit integers, doubles and strings. A QVariant made from a plain int has another type
// id and gives nothing, so integer defaults in keys() are written as qint64(50), not 50.
std::optional<double> numberOf(const QVariant &stored)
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

QString edgeClickWindowKey(long screenIndex)
{
    return KeyEdgeClickWindowFormat.arg(screenIndex);
}

// n is not checked. keys() lists 0 to 5 by name, so colorSetKey(6) yields a name that key() does
// not find.
QString colorSetKey(int n)
{
    return KeyColorSetFormat.arg(n);
}

QString colorSetTitleKey(int n)
{
    return KeyColorSetTitleFormat.arg(n);
}

QString shortcutKey(int n)
{
    return KeyShortcutFormat.arg(n);
}

QString preferenceAlertKey(const QString &notice)
{
    return KeyPreferenceAlertFormat.arg(notice);
}

const std::vector<Key> &keys()
{
    const QVariant none;
    const QVariant no(false);
    const QVariant zero(qint64(0));
    // A default is either invalid or of the type metaTypeOf() gives for its row. Where a setting
    // with a default here also has a row in entries(), the two numbers must agree, such as 50 for
    // KeyHeaderWindowSize, or a checked read of an absent value would differ from this table.
    static const std::vector<Key> table = {
        // Notes on edges and windows.
        {KeyFloatOnTop, Type::Integer, zero},
        {KeyEdgeBelowMenuBar, Type::Bool, no},
        {KeyMiniMenuIcon, Type::Bool, no},
        {KeyAutoHide, Type::Bool, no},
        {KeyCanJoinAllSpaces, Type::Bool, no},
        {KeyShowInMissionControl, Type::Bool, no},
        {KeyLaunchOnStartup, Type::Bool, no},
        {KeyEdgeClickWindowFormat, Type::Integer, none},
        {KeyHideAnimationSpeed, Type::Float, 0.2, true},
        {KeyFoldAnimationSpeed, Type::Float, 0.3, true},
        {KeyExpandWithMouseOver, Type::Bool, no},
        {KeyBubblePreview, Type::Bool, no},
        {KeyFoldingEffect, Type::Bool, true, true},
        {KeyCloseWhenInactive, Type::Bool, no},
        // Text notes.
        {KeyHeaderWindowSize, Type::Integer, qint64(50), true},
        {KeyNotesTransparency, Type::Float, 1.0},
        {KeyNotesTransparencyCollapsed, Type::Float, 1.0},
        {KeyDefaultFontFamilyName, Type::String, none},
        {KeyDefaultFontName, Type::String, none},
        {KeyDefaultFontPointSize, Type::Integer, none},
        {KeyDefaultFontColor, Type::ColorString, none},
        // Absent until the user has answered where the notes live.
        {KeyDefaultUsesICloud, Type::Bool, none},
        {KeyForcePlainText, Type::Bool, no},
        {colorSetKey(0), Type::ColorString, QStringLiteral("#fef38b")},
        {colorSetKey(1), Type::ColorString, QStringLiteral("#a0f2fe")},
        {colorSetKey(2), Type::ColorString, QStringLiteral("#a6ff90")},
        {colorSetKey(3), Type::ColorString, QStringLiteral("#fdbabb")},
        {colorSetKey(4), Type::ColorString, QStringLiteral("#a7bdff")},
        {colorSetKey(5), Type::ColorString, QStringLiteral("#eaeaea")},
        {colorSetTitleKey(0), Type::String, QStringLiteral("Yellow")},
        {colorSetTitleKey(1), Type::String, QStringLiteral("Blue")},
        {colorSetTitleKey(2), Type::String, QStringLiteral("Green")},
        {colorSetTitleKey(3), Type::String, QStringLiteral("Pink")},
        {colorSetTitleKey(4), Type::String, QStringLiteral("Purple")},
        {colorSetTitleKey(5), Type::String, QStringLiteral("Gray")},
        {KeyDefaultBackgroundColor, Type::Integer, zero},
        // Absent: a text view keeps its own setting.
        {KeyContinuousSpellCheckingEnabled, Type::Bool, none},
        {KeyAutomaticSpellingCorrectionEnabled, Type::Bool, none},
        {KeyGrammarCheckingEnabled, Type::Bool, none},
        {KeyAutomaticLinkDetectionEnabled, Type::Bool, none},
        {KeyAutomaticQuoteSubstitutionEnabled, Type::Bool, none},
        {KeyAutomaticDashSubstitutionEnabled, Type::Bool, none},
        {KeyAutomaticDataDetectionEnabled, Type::Bool, none},
        {KeyAutomaticTextReplacementEnabled, Type::Bool, none},
        {KeySmartInsertDeleteEnabled, Type::Bool, none},
        {KeyDefaultZoomFactor, Type::Float, 1.0},
        {KeyIsContinuousSpellChecking, Type::Bool, no},
        // Absent: 250 x 337.
        {KeyTextNoteWindowSize, Type::String, none},
        {KeyWindowSize, Type::String, none},
        // Folder notes and the browser.
        {KeyIconSize, Type::Integer, qint64(60)},
        {KeyIconSpacing, Type::Integer, zero},
        {KeyListSize, Type::Integer, zero},
        {KeyMiniVLT, Type::Bool, no},
        {KeyGetOriginalIcon, Type::Bool, no},
        {KeyVLTThemeSelectedTag, Type::Integer, zero},
        {KeyGridFontSize, Type::Integer, qint64(13)},
        {KeyListFontSize, Type::Integer, qint64(14)},
        {KeyBrowserOpacity, Type::Float, 1.0},
        {KeyIncludeRevealInFinder, Type::Bool, no},
        {KeyOpenFolderAliasInFinder, Type::Bool, no},
        {KeyDimSmartFolderIcon, Type::Bool, no},
        {KeySortKey, Type::String, none},
        {KeySortInAscending, Type::Bool, no},
        {KeyFolderStackType, Type::Integer, zero},
        // Shortcuts and new notes.
        {KeyShortcutFormat, Type::Dictionary, none},
        {KeyDefaultNewNoteAnchor, Type::Integer, zero},
        {KeyDisableNotes, Type::Bool, no},
        {KeyClickDelay, Type::Float, 0.5, true},
        // Storage, access and themes.
        {KeyDocumentsFolderPath, Type::Data, none},
        // The whole list as one binary property list.
        {KeyAliasSolverBookmarks, Type::Data, none},
        {KeyFinderTagBookmark, Type::Data, none},
        {KeyFinderPreferences, Type::Data, none},
        {KeyThemeIdentifierOrder, Type::Array, none},
        {KeyDisabledCollectionPaths, Type::Array, none},
        {KeyThemeManagerRecents, Type::Array, none},
        {KeyDefaultThemeIdentifier, Type::String, none},
        {KeyRemoteFolderModificationDate, Type::Date, none},
        {KeyFirstRun, Type::Bool, no},
        {KeyCompatibilityWarning, Type::Bool, no},
        {KeyDoubleClickWarning, Type::Bool, no},
        {KeyDownloadedIOSVersion, Type::Bool, no},
        {KeyPreferenceAlertFormat, Type::Bool, none},
        {KeyAppLastVersion, Type::String, none},
        {KeyAppLaunchCountForVersion, Type::Integer, zero},
        {KeyAppRatingDisplayed, Type::Bool, no},
        {KeyNumberPagesWhenPrinting, Type::Bool, none},
        {KeyWrapToFitWhenPrinting, Type::Bool, none},
    };
    return table;
}

const Key *key(const QString &name)
{
    for (const Key &k : keys()) {
        if (k.key == name)
            return &k;
        // For RBShortcut-%1 the hole is at 11 and the fixed part is 11 characters long. A name
        // must be longer than that, so RBShortcut-1 matches and a bare RBShortcut- does not. What
        // fills the hole is not checked: RBShortcut-abc is found too.
        const qsizetype hole = k.key.indexOf(QLatin1String("%1"));
        if (hole >= 0 && name.size() > k.key.size() - 2 && name.startsWith(QStringView(k.key).left(hole))
            && name.endsWith(QStringView(k.key).mid(hole + 2)))
            return &k;
    }
    return nullptr;
}

int metaTypeOf(Type type)
{
    switch (type) {
    case Type::Bool:
        return QMetaType::Bool;
    case Type::Integer:
        return QMetaType::LongLong;
    case Type::Float:
        return QMetaType::Double;
    case Type::String:
    case Type::ColorString:
        return QMetaType::QString;
    case Type::Data:
        return QMetaType::QByteArray;
    case Type::Date:
        return QMetaType::QDateTime;
    case Type::Array:
        return QMetaType::QVariantList;
    case Type::Dictionary:
        return QMetaType::QVariantMap;
    }
    return QMetaType::UnknownType;
}

// Columns are key, kind, lowest, highest, fallback and flags; both bounds are allowed values. The
// fallback is returned without a range test, so KeyDefaultFontPointSize can answer 0 although its
// range starts at 1, and callers can tell that from a usable size.
const std::vector<Entry> &entries()
{
    // Fallbacks are the values of resources/UserDefaults.plist, except for NotInResource.
    static const std::vector<Entry> table = {
        {KeyHeaderWindowSize, Kind::Integer, 0, 100, 50, ZeroUnusable},
        // A duration of 0 is a choice of the pane: the animation ends at once.
        {KeyHideAnimationSpeed, Kind::Float, 0, 0.5, 0.2, 0},
        {KeyFoldAnimationSpeed, Kind::Float, 0, 0.5, 0.3, 0},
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
    const std::optional<double> number = numberOf(stored);
    if (!number || !std::isfinite(*number))
        return entry.fallback;
    double value = *number;
    if (entry.kind == Kind::Integer) {
        // Truncation comes before the range test, so 100.7 under a maximum of 100 becomes 100 and
        // is accepted.
        value = std::trunc(value);
    } else if (std::fabs(value) <= double(std::numeric_limits<float>::max())) {
        // Narrowing also comes before the tests: 1.00000001 rounds to 1 and passes a maximum of 1,
        // and 1e-50 becomes 0. Magnitudes beyond the float range skip the cast, whose result would
        // be undefined, and go to the range test as they are.
        value = double(float(value));
    }
    // Tested apart from the range, which includes 0 in the rows with this flag: a stored click
    // delay of 0 reads as 0.5.
    if (entry.has(ZeroUnusable) && value == 0.0)
        return entry.fallback;
    if (value < entry.minimum || value > entry.maximum) {
        // KeyIconSize clamps, so 20 reads as 60 and 300 as 256. KeyGridFontSize does not, so 20
        // reads as its fallback, 13.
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
    // A key with no row stops a debug build here; with assertions off it goes to the plain typed
    // read below.
    Q_ASSERT(e);
    if (!e)
        return defaults.integerForKey(key);
    // For a row of Kind::Float the fraction is dropped here: a zoom factor of 1.5 reads as 1.
    return qint64(std::trunc(checkedValue(*e, defaults.objectForKey(key))));
}

float checkedFloat(const QString &key)
{
    const platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const Entry *e = entry(key);
    Q_ASSERT(e);
    if (!e)
        return defaults.floatForKey(key);
    // A stored number in range was already narrowed by checkedValue(); a fallback such as 0.2 is
    // narrowed here for the first time.
    return float(checkedValue(*e, defaults.objectForKey(key)));
}

qint64 headerWindowSize()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const qint64 stored = defaults.integerForKey(KeyHeaderWindowSize);
    // The write has to precede the checked read. This row has no Clamps flag, so a stored 250
    // would read as 50; once rewritten it reads as 100. A stored 0 passes this test, stays in the
    // store and reads as 50.
    if (stored < 0 || stored > 100)
        defaults.setInteger(KeyHeaderWindowSize, 100);
    return checkedInteger(KeyHeaderWindowSize);
}

} // namespace SettingsTable
