#pragma once

// The six note colour sets, each a colour and a name, and the seven-entry note colour list
// built from them. A set lives under "BGColorSet<n>" (a "#rrggbb" string) and
// "BGColorSetTitle<n>" both in the key-value store and in the user defaults. Reads take the
// store first, then the defaults, then the built-in value; writes go to the defaults, then
// to the store. Nothing is cached: every call reads the stores anew. Main thread only.

#include "framework/Color.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace NoteColorSets {

inline constexpr int Count = 6;

QString colorKey(int n);
QString titleKey(int n);

// Built-in colour and English name of set n (0 to 5).
Color builtInColor(int n);
QString builtInTitle(int n);

// Colour of set n. A value in the store that does not read as a colour gives the built-in
// colour; the defaults are consulted only when the store holds nothing. Out of range: white.
Color color(int n);
// Writes the colour without its alpha. Colours without an RGB form and indexes out of range
// are ignored.
void setColor(int n, const Color &color);

// Stored name of set n, else the built-in English name (the popover's form).
QString colorTitle(int n);
// A null string is ignored; anything else, the empty string included, is written.
void setColorTitle(int n, const QString &title);

// The note colour list: entry 0 white, entries 1 to 6 the six sets.
QList<Color> backgroundColors();
// Its labels: localized "None", then each set's stored name, else its localized built-in name.
QStringList backgroundColorLabels();

} // namespace NoteColorSets
