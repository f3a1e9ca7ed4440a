#pragma once

// The single colour label of a file (0 none, 1 to 7 a colour), with the label names and colours
// the file manager shows for them. The number is kept where a Mac keeps it, in the colour bits
// of the Finder information attribute ("com.apple.FinderInfo", 32 bytes, bits 1-3 of byte 9),
// so that a file copied from a Mac with its attributes keeps its label.

#include "platform/foundation/Error.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

class FileLabels {
public:
    static constexpr int LabelCount = 8;

    // 0 when the file has no label or no Finder information. Fails when the attribute cannot
    // be read.
    static std::optional<int> labelNumber(const QString &path, Error *error = nullptr);

    // Sets the colour bits and keeps the rest of the Finder information; removes the attribute
    // when nothing else is left in it. Refuses numbers outside 0 to 7 and a Finder information
    // attribute that is not 32 bytes long (it is not ours to rewrite).
    static bool setLabelNumber(const QString &path, int number, Error *error = nullptr);

    // "None", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange", by number.
    static QStringList labelNames();
    // Opaque colours by number; number 0 is white. A number outside 0 to 7 gives colour 0.
    static QColor labelColor(qint64 number);
};

} // namespace platform
