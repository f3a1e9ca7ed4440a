#pragma once

// The note colours a text note can take: index 0 white (no colour), 1 to 6 the six colour
// sets. Only the built-in colours of the sets for now; the user's own sets come with the
// colour-set editor.

#include "framework/Color.h"

#include <QList>

namespace NoteBackgroundColors {

QList<Color> backgroundColors();

} // namespace NoteBackgroundColors
