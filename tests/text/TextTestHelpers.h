#pragma once

// Readable failure messages for attributed strings.

#include "platform/text/AttributedString.h"

#include <string>

namespace platform {
// gtest prints values through these.
void PrintTo(const AttributedString &text, std::ostream *os);
void PrintTo(const TextAttributes &attributes, std::ostream *os);
} // namespace platform

// Where two attributed strings first differ, in words.
std::string firstDifference(const platform::AttributedString &a, const platform::AttributedString &b);
// Where two texts first differ, with some context.
std::string firstTextDifference(const QString &a, const QString &b);
std::string describe(const platform::TextAttributes &attributes);

#include <ostream>
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
