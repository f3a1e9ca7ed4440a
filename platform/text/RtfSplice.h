#pragma once

// Changes the document-level groups of an RTF file in its own bytes: the comment of the {\info}
// group and the background shape. Every other byte of the file stays as it was, so a note whose
// text did not change is written back exactly as its author's program wrote it.

#include "platform/text/TextColor.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

struct RtfSpliceChange {
    QString comment;                                        // the new {\doccomm} text
    bool changeBackground = false;                          // whether to touch the background
    std::optional<TextColor> background;                    // its colour; none removes it
};

// The file with its comment replaced (an {\info} group is added where the file has none, a
// {\doccomm} where its {\info} has none) and, when asked, its background shape replaced, added or
// removed. No result when the bytes are not RTF whose groups can be followed.
std::optional<QByteArray> spliceRtfDocumentGroups(const QByteArray &rtf, const RtfSpliceChange &change);

// The background shape group as the writer writes it for a document background colour.
QByteArray rtfBackgroundGroup(const TextColor &color);

} // namespace platform
