#pragma once

#include "framework/OrvikGlobal.h"

#include <QString>

#include <limits>

// Old-style emoji and composed character sequences (user-perceived characters).
namespace LionEmoji {

// The index returned when there is no such composed character.
inline constexpr quint64 NotFound = quint64(std::numeric_limits<qint64>::max());

// A copy with every old-style emoji of the "Emoji" table's four collections replaced by its
// current counterpart. Without the table (or a collection) the text is copied unchanged.
ORVIK_EXPORT QString convertedToLionEmoji(const QString &s);

// The number of composed character sequences.
ORVIK_EXPORT quint64 rb_composedLength(const QString &s);

// The UTF-16 index at which the n-th composed character sequence (from 0) starts; 0 for n = 0
// even in an empty string, NotFound past the last one.
ORVIK_EXPORT quint64 rb_indexOfComposedStringAtIndex(const QString &s, quint64 n);

} // namespace LionEmoji
