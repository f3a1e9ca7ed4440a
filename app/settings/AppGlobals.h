#pragma once

// Process-wide switches.

// Text notes are offered everywhere while this is on; only the application delegate's note
// option changes it.
inline bool notesFeatureEnabled = true;

// Colour look of folder notes: 1 the white look, any other value the black one.
inline long vltSelectedThemeTag = 0;
