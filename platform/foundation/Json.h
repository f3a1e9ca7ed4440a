#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace platform::Json {

// Objects become QVariantMap, arrays QVariantList, integers that fit qint64, other numbers
// double, true/false bool, null a null QVariant of type std::nullptr_t.
std::optional<QVariant> parse(const QByteArray &json, Error *error = nullptr);

// Compact UTF-8 JSON. Fails for a tree holding a non-finite number or a value JSON cannot hold.
std::optional<QByteArray> writeCompact(const QVariant &value, Error *error = nullptr);

} // namespace platform::Json
