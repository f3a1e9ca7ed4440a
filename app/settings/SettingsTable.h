#pragma once

// The numeric settings: their kind, the range a value must lie in and the value read in place
// of one that cannot serve. Checked reads give the fallback for a stored value that is out of
// range, NaN or infinite, zero where zero is unusable, or not a number. Integers and reals both
// count as numbers (a real is truncated for an integer setting), and so does a string that is
// wholly a number (" 50 ", "0.3"), as the typed reads of the user defaults parse such strings;
// any other string ("abc", "12abc"), a bool, data, a date, an array or a dictionary does not.

#include <QString>
#include <QVariant>

#include <vector>

namespace SettingsTable {

inline const QString KeyHeaderWindowSize = QStringLiteral("HeaderWindowSize");
inline const QString KeyHideAnimationSpeed = QStringLiteral("RBHideAnimationSpeed");
inline const QString KeyFoldAnimationSpeed = QStringLiteral("RBFoldAnimationSpeed");
inline const QString KeyClickDelay = QStringLiteral("RBClickDelay");
inline const QString KeyNotesTransparency = QStringLiteral("RBNotesTransparency");
inline const QString KeyNotesTransparencyCollapsed = QStringLiteral("RBNotesTransparencyCollapsed");
inline const QString KeyDefaultFontPointSize = QStringLiteral("RBDefaultFontPointSize");
inline const QString KeyDefaultZoomFactor = QStringLiteral("ZoomTextView_DefaultZoomFactor");
inline const QString KeyDefaultBackgroundColor = QStringLiteral("RBDefaultBackgroundColor");
inline const QString KeyDefaultNewNoteAnchor = QStringLiteral("RBDefaultNewNoteAnchor");
inline const QString KeyFolderStackType = QStringLiteral("RBFolderStackType");
inline const QString KeyIconSize = QStringLiteral("VLTIconSize");
inline const QString KeyIconSpacing = QStringLiteral("VLTIconSpacing");
inline const QString KeyGridFontSize = QStringLiteral("RBVLTGridFontSize");
inline const QString KeyListFontSize = QStringLiteral("RBVLTListFontSize");
inline const QString KeyBrowserOpacity = QStringLiteral("RBVLTOpacity");

enum class Kind {
    Integer,
    Float,   // read in single precision, as the settings are stored by the panes
};

enum Flag : unsigned {
    ZeroUnusable = 1,   // 0 reads as the fallback although it lies in the range
    Clamps = 2,         // a finite number out of range is brought into it instead
    NotInResource = 4,  // the fallback is not a value of the "UserDefaults" resource
};

struct Entry {
    QString key;
    Kind kind;
    double minimum;
    double maximum;
    double fallback;
    unsigned flags;

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

const std::vector<Entry> &entries();
// Nothing for a key outside the table.
const Entry *entry(const QString &key);

// The value a stored value reads as under an entry (an invalid QVariant: nothing stored).
double checkedValue(const Entry &entry, const QVariant &stored);

// Checked reads of platform::UserDefaults::standard(). A key outside the table is read unchecked.
qint64 checkedInteger(const QString &key);
float checkedFloat(const QString &key);

// The tab size: a stored number below 0 or above 100 is first written back as 100; then the
// checked read.
qint64 headerWindowSize();

} // namespace SettingsTable
