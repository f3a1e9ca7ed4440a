#pragma once

#include <QByteArray>

namespace platform::Base64 {

enum class LineBreaks { None, Every64WithCRLF };

// Standard alphabet with "=" padding; optionally broken into lines of 64 characters separated
// by CR LF, with no line break after the last line.
QByteArray encode(const QByteArray &data, LineBreaks lineBreaks = LineBreaks::None);

// Lenient: every character outside the alphabet (line breaks, spaces, ...) is skipped.
QByteArray decode(const QByteArray &text);

} // namespace platform::Base64
