#pragma once

#include "framework/OrvikGlobal.h"

#include <QString>

// Look-ups in the string tables of the framework's resource bundle "OrvikResources.bundle":
// the string of the key, the key itself when the table lacks it, and a null string when the
// bundle is missing.

// The framework's user-visible texts, table "OrvikLocalizable".
ORVIK_EXPORT QString OrvikLocalizable(const QString &key);

// The emoji conversion data, table "Emoji".
ORVIK_EXPORT QString OrvikEmojiLocalizable(const QString &key);
