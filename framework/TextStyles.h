#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/RichString.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace orvik {

// The fixed attribute sets of the framework's drawn labels, the user's plain-text style, and
// one-point font steps within 6 to 60 points.
//
// Unless noted, a set holds exactly a Core Text font (the system font or the bold system font
// at a size) and a Core Text foreground colour (a generic RGB grey, alpha 1).
namespace TextStyles {

ORVIK_EXPORT AttributeDictionary standardDetailedAttributes();     // system 12, grey 0.5
ORVIK_EXPORT AttributeDictionary checkboxDetailedAttributes();     // bold 14, grey 0.5
ORVIK_EXPORT AttributeDictionary ubiquitousAttributes();           // bold 16, grey 0.233
ORVIK_EXPORT AttributeDictionary folderAttributes();               // bold 16, grey 0.333
ORVIK_EXPORT AttributeDictionary whiteFolderAttributes();          // bold 22, grey 0.333
ORVIK_EXPORT AttributeDictionary folderDetailedAttributes();       // bold 16, white
ORVIK_EXPORT AttributeDictionary navigationBarAttributes();        // bold 18, white
ORVIK_EXPORT AttributeDictionary alarmDateAttributes();            // bold 11, white
ORVIK_EXPORT AttributeDictionary alarmTimeAttributes();            // bold 20, black
ORVIK_EXPORT AttributeDictionary alarmAMPMAttributes();            // bold 13, grey 0.5
ORVIK_EXPORT AttributeDictionary iCloudStatusDetailedAttributes(); // bold 12, grey 0.5
// Desktop form: the bold system font at 14 and calibrated white.
ORVIK_EXPORT AttributeDictionary timeStampAttributes();

// The key of the user's plain-text style: data in the serialised rich-text form.
inline const QString PlainTextStyleDefaultsKey = QStringLiteral("PlainTextStyleViewControllerTextAttributes");

// Where plainTextAttributes() reads the user defaults: the value stored under a key, invalid
// when there is none. Unset, nothing is stored. The application sets it at start-up.
using DefaultsLookup = std::function<QVariant(const QString &key)>;
ORVIK_EXPORT void setDefaultsLookup(DefaultsLookup lookup);

// The first character's attributes (desktop form) of the stored style; when none is stored,
// or it cannot be read or holds no text, the system font at 18 points in black, Core Text form.
ORVIK_EXPORT AttributeDictionary plainTextAttributes();

inline constexpr double kMinimumFontSize = 6;
inline constexpr double kMaximumFontSize = 60;

// Every font of the range above 6 points one point smaller (below 60, one point bigger);
// characters without a font are skipped. True when some font changed. No undo registration.
ORVIK_EXPORT bool makeSmallerInRange(RichString &text, Range range);
ORVIK_EXPORT bool makeBiggerInRange(RichString &text, Range range);

} // namespace TextStyles

} // namespace orvik
