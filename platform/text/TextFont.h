#pragma once

// The font of a run: the PostScript name as the file gives it, so a round trip keeps it, the
// family derived from it, the size in points and the traits the text asks for.

#include <QString>

namespace platform {

struct TextFont {
    // The font table's family class (\fnil, \froman, \fswiss, \fmodern, \fscript, \fdecor, \ftech).
    enum class FamilyClass { Nil, Roman, Swiss, Modern, Script, Decor, Tech };

    QString postScriptName;   // "Helvetica-Bold", "Menlo-Regular", ".AppleSystemUIFont"
    double pointSize = 12;
    bool bold = false;
    bool italic = false;
    FamilyClass familyClass = FamilyClass::Nil;
    int charset = 0;          // the font table's \fcharset

    // "Helvetica" for "Helvetica-Bold", "Arial" for "ArialMT", "Times New Roman" unchanged.
    QString familyName() const;

    bool operator==(const TextFont &) const = default;
};

} // namespace platform
