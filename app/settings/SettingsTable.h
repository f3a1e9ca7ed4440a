#pragma once

// The table of the settings: every key with its type and default, and for the numeric
// settings their kind, the range a value must lie in and the value read in place of one that
// cannot serve. Checked reads give the fallback for a stored value that is out of range, NaN or
// infinite, zero where zero is unusable, or not a number. Integers and reals both count as
// numbers (a real is truncated for an integer setting), and so does a string that is wholly a
// number (" 50 ", "0.3"), as the typed reads of the user defaults parse such strings; any other
// string ("abc", "12abc"), a bool, data, a date, an array or a dictionary does not.

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace SettingsTable {

// Notes on edges and windows (General pane).
inline const QString KeyFloatOnTop = QStringLiteral("RBFloatOnTop");
inline const QString KeyEdgeBelowMenuBar = QStringLiteral("RBEdgeBelowMenuBar");
inline const QString KeyMiniMenuIcon = QStringLiteral("RBMiniMenuIcon");
inline const QString KeyAutoHide = QStringLiteral("RBAutoHide");
inline const QString KeyCanJoinAllSpaces = QStringLiteral("RBCanJoinAllSpaces");
inline const QString KeyShowInMissionControl = QStringLiteral("RBShowInMissionControl");
inline const QString KeyLaunchOnStartup = QStringLiteral("RBLaunchOnStartup");
inline const QString KeyEdgeClickWindowFormat = QStringLiteral("RBEdgeClickWindow-%1");
inline const QString KeyExpandWithMouseOver = QStringLiteral("RBExpandWithMouseOver");
inline const QString KeyBubblePreview = QStringLiteral("RBBubblePreview");
inline const QString KeyFoldingEffect = QStringLiteral("RBFoldingEffect");
inline const QString KeyCloseWhenInactive = QStringLiteral("RBCloseWhenInactive");

// Text notes.
inline const QString KeyDefaultFontFamilyName = QStringLiteral("RBDefaultFontFamilyName");
inline const QString KeyDefaultFontName = QStringLiteral("RBDefaultFontName");
inline const QString KeyDefaultFontColor = QStringLiteral("RBDefaultFontColor");
inline const QString KeyDefaultUsesICloud = QStringLiteral("RBDefaultUsesICloud");
inline const QString KeyForcePlainText = QStringLiteral("forcePlainText");
inline const QString KeyColorSetFormat = QStringLiteral("BGColorSet%1");
inline const QString KeyColorSetTitleFormat = QStringLiteral("BGColorSetTitle%1");
inline const QString KeyContinuousSpellCheckingEnabled = QStringLiteral("RBTextViewWindow-ContinuousSpellCheckingEnabled");
inline const QString KeyAutomaticSpellingCorrectionEnabled = QStringLiteral("RBTextViewWindow-AutomaticSpellingCorrectionEnabled");
inline const QString KeyGrammarCheckingEnabled = QStringLiteral("RBTextViewWindow-GrammarCheckingEnabled");
inline const QString KeyAutomaticLinkDetectionEnabled = QStringLiteral("RBTextViewWindow-AutomaticLinkDetectionEnabled");
inline const QString KeyAutomaticQuoteSubstitutionEnabled = QStringLiteral("RBTextViewWindow-AutomaticQuoteSubstitutionEnabled");
inline const QString KeyAutomaticDashSubstitutionEnabled = QStringLiteral("RBTextViewWindow-AutomaticDashSubstitutionEnabled");
inline const QString KeyAutomaticDataDetectionEnabled = QStringLiteral("RBTextViewWindow-AutomaticDataDetectionEnabled");
inline const QString KeyAutomaticTextReplacementEnabled = QStringLiteral("RBTextViewWindow-AutomaticTextReplacementEnabled");
inline const QString KeySmartInsertDeleteEnabled = QStringLiteral("RBTextViewWindow-SmartInsertDeleteEnabled");
inline const QString KeyIsContinuousSpellChecking = QStringLiteral("isContinuousSpellChecking");
inline const QString KeyTextNoteWindowSize = QStringLiteral("DataModelWindowSizeRTFDocumentType");
inline const QString KeyWindowSize = QStringLiteral("DataModelWindowSize");

// Folder notes and the browser (Veltrin pane).
inline const QString KeyListSize = QStringLiteral("VLTListSize");
inline const QString KeyMiniVLT = QStringLiteral("RBMiniVLT");
inline const QString KeyGetOriginalIcon = QStringLiteral("RBGetOriginalIcon");
inline const QString KeyVLTThemeSelectedTag = QStringLiteral("RBVLTThemeSelectedTag");
inline const QString KeyIncludeRevealInFinder = QStringLiteral("RBIncludeRevealInFinder");
inline const QString KeyOpenFolderAliasInFinder = QStringLiteral("RBOpenFolderAliasInFinder");
inline const QString KeyDimSmartFolderIcon = QStringLiteral("RBDimSmartFolderIcon");
inline const QString KeySortKey = QStringLiteral("RBSortKey");
inline const QString KeySortInAscending = QStringLiteral("RBSortInAscending");

// Shortcuts and new notes (Key Binding pane).
inline const QString KeyShortcutFormat = QStringLiteral("RBShortcut-%1");
inline const QString KeyDisableNotes = QStringLiteral("RBDisableNotes");

// Storage, access and themes.
inline const QString KeyDocumentsFolderPath = QStringLiteral("RBDocumentControllerDocumentsFolderPath");
inline const QString KeyAliasSolverBookmarks = QStringLiteral("RBAliasSolverWindowControllerBookmarks");
inline const QString KeyFinderTagBookmark = QStringLiteral("FinderTagBookmark");
inline const QString KeyFinderPreferences = QStringLiteral("FinderPreferences");
inline const QString KeyThemeIdentifierOrder = QStringLiteral("ThemeIdentifierOrder");
inline const QString KeyDisabledCollectionPaths = QStringLiteral("disabledCollectionPaths");
inline const QString KeyThemeManagerRecents = QStringLiteral("ThemeManagerRecents");
inline const QString KeyDefaultThemeIdentifier = QStringLiteral("RBDefaultThemeIdentifier");
inline const QString KeyRemoteFolderModificationDate = QStringLiteral("RemoteFolderModificationDate");
inline const QString KeyFirstRun = QStringLiteral("FirstRun");
inline const QString KeyCompatibilityWarning = QStringLiteral("CompatibilityWarning");
inline const QString KeyDoubleClickWarning = QStringLiteral("DoubleClickWarning");
inline const QString KeyDownloadedIOSVersion = QStringLiteral("DownloadedIOSVersion");
inline const QString KeyPreferenceAlertFormat = QStringLiteral("PreferenceAlert_%1");
inline const QString KeyAppLastVersion = QStringLiteral("RBAppLastVersion");
inline const QString KeyAppLaunchCountForVersion = QStringLiteral("RBAppLaunchCountForVersion");
inline const QString KeyAppRatingDisplayed = QStringLiteral("RBAppRatingDisplayed");
inline const QString KeyNumberPagesWhenPrinting = QStringLiteral("NumberPagesWhenPrinting");
inline const QString KeyWrapToFitWhenPrinting = QStringLiteral("WrapToFitWhenPrinting");

// Keys made from a number or a name.
QString edgeClickWindowKey(long screenIndex);      // "RBEdgeClickWindow-0"
QString colorSetKey(int n);                        // "BGColorSet0" ... "BGColorSet5"
QString colorSetTitleKey(int n);                   // "BGColorSetTitle0" ...
QString shortcutKey(int n);                        // "RBShortcut-1" ... "RBShortcut-4"
QString preferenceAlertKey(const QString &notice); // "PreferenceAlert_NAME"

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

// The number a stored value stands for (integers, reals, wholly numeric strings); nothing for
// anything else.
std::optional<double> numberOf(const QVariant &stored);

// The value a stored value reads as under an entry (an invalid QVariant: nothing stored).
double checkedValue(const Entry &entry, const QVariant &stored);

// Checked reads of platform::UserDefaults::standard(). A key outside the table is read unchecked.
qint64 checkedInteger(const QString &key);
float checkedFloat(const QString &key);

// Every key of the settings: the type its value is stored with and the value it has when the
// user never changed it. A key made from a number or name is listed by its format ("%1").
enum class Type {
    Bool,
    Integer,
    Float,        // a real, written in single precision
    String,
    ColorString,  // "#rrggbb", lower case
    Data,
    Date,
    Array,
    Dictionary,
};

struct Key {
    QString key;
    Type type;
    // The value of the "UserDefaults" resource; invalid when the resource has none, so that a
    // read gives the reader's own fallback (or the zero value).
    QVariant defaultValue;
    // A zero value cannot serve (tab size, durations, click delay, the folding effect): the
    // resource must give something else.
    bool zeroHarmful = false;
};

const std::vector<Key> &keys();
// Nothing for a key outside the table; a key made from a format is found by its format.
const Key *key(const QString &name);
// The QMetaType a value of the type is stored as.
int metaTypeOf(Type type);

// The tab size: a stored number below 0 or above 100 is first written back as 100; then the
// checked read.
qint64 headerWindowSize();

} // namespace SettingsTable
