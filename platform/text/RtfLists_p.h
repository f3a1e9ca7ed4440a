#pragma once

// List levels in RTF's list table. macOS names each level's marker format in {\*\levelmarker};
// other readers draw the marker from \levelnfc (the number's style) and \leveltext (the marker's
// characters, where a character below 9 stands for the number of that level). These map a marker
// format to the two, and the two back to a format for files that give no \levelmarker.

#include "platform/text/TextList.h"

#include <QList>
#include <QString>

#include <optional>

namespace platform::rtflists {

constexpr int BulletNumberFormat = 23;
constexpr int NoNumberFormat = 255;
constexpr int MaxLevelPlaceholder = 8;   // \leveltext names levels 0 to 8

struct LevelText {
    int numberFormat = BulletNumberFormat;
    QString text;
};

// What \levelnfc and \leveltext say for levels[level], with the enclosing levels' markers in
// front when it prepends them.
LevelText levelText(const QList<TextList> &levels, qsizetype level);

// The marker format that \levelnfc and \leveltext (none when the level has no \leveltext) mean
// for a level; *prepend tells whether the text names enclosing levels.
QString markerFormat(int numberFormat, const std::optional<QString> &text, int level, bool *prepend);

} // namespace platform::rtflists
