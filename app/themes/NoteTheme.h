#pragma once

#include "app/themes/Theme.h"

// The tab of a text note showing one character of a theme collection.
class NoteTheme : public Theme {
public:
    NoteTheme() = default;
    std::unique_ptr<Theme> copy() const override { return std::unique_ptr<Theme>(new NoteTheme(*this)); }

private:
    NoteTheme(const NoteTheme &) = default;
};
