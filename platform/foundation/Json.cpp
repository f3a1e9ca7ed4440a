/*
 * Converts between JSON text and trees of QVariant, with Qt's JSON classes in between. Reading
 * turns the parsed document straight into variants; writing first converts the tree through a
 * recursive check that refuses what JSON cannot hold. Both directions accept a bare scalar at the
 * top level by putting it into an array of one. Failures come back as an empty optional, with the
 * reason in the error if the caller gave one.
 */
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

namespace platform::Json {

namespace {

Error parseError(const QString &why, qsizetype offset)
{
    return Error::make(CocoaErrorDomain, PropertyListReadCorruptError,
                       QStringLiteral("The data is not valid JSON: %1 at offset %2.").arg(why).arg(offset));
}

// Looks only at the first byte that is not JSON white space. Empty or blank input gives false, is
// then wrapped as an empty array and ends up as "no value" in parse.
bool isContainerStart(const QByteArray &json)
{
    for (char c : json) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        return c == '{' || c == '[';
    }
    return false;
}

// Calls itself for lists and maps. The first item that fails ends the whole conversion, and
// failure keeps the reason set at the deepest level.
std::optional<QJsonValue> toJson(const QVariant &value, QString &failure)
{
    switch (value.metaType().id()) {
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULongLong:
        // 9223372036854775807 still passes; one more would turn negative in the signed conversion
        // below.
        if (value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max())) {
            failure = QStringLiteral("integer beyond 64 signed bits");
            return std::nullopt;
        }
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no form for NaN or infinity.
        if (!std::isfinite(d)) {
            failure = QStringLiteral("non-finite number");
            return std::nullopt;
        }
        return QJsonValue(d);
    }
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant &item : value.toList()) {
            std::optional<QJsonValue> v = toJson(item, failure);
            if (!v)
                return std::nullopt;
            array.append(*v);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            std::optional<QJsonValue> v = toJson(it.value(), failure);
            if (!v)
                return std::nullopt;
            object.insert(it.key(), *v);
        }
        return QJsonValue(object);
    }
    // Types not listed above, QVariantHash and QByteArray among them, are refused and not turned
    // into text.
    default:
        failure = value.isValid() ? QStringLiteral("unsupported type %1").arg(QLatin1String(value.typeName()))
                                  : QStringLiteral("invalid value");
        return std::nullopt;
    }
}

} // namespace

std::optional<QVariant> parse(const QByteArray &json, Error *error)
{
    // QJsonDocument holds only an object or an array; a bare scalar is parsed as the one item
    // of an array around it.
    const bool wrapped = !isContainerStart(json);
    QJsonParseError result;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped ? '[' + json + ']' : json, &result);
    if (result.error != QJsonParseError::NoError) {
        // The added bracket shifts positions by one: offset 4 in the wrapped text is 3 in the
        // caller's. An error at the bracket itself is held at 0.
        if (error)
            *error = parseError(result.errorString(), std::max(0, result.offset - (wrapped ? 1 : 0)));
        return std::nullopt;
    }
    if (wrapped) {
        const QJsonArray array = doc.array();
        // Wrapping would let "1, 2" pass as a list of two, so anything but exactly one item is
        // refused.
        if (array.size() != 1) {
            if (error)
                *error = parseError(array.isEmpty() ? QStringLiteral("no value") : QStringLiteral("more than one value"), 0);
            return std::nullopt;
        }
        return array.first().toVariant();
    }
    return doc.isObject() ? QVariant(doc.object().toVariantMap()) : QVariant(doc.array().toVariantList());
}

std::optional<QByteArray> writeCompact(const QVariant &value, Error *error)
{
    QString failure;
    const std::optional<QJsonValue> json = toJson(value, failure);
    if (!json) {
        if (error)
            *error = Error::make(CocoaErrorDomain, PropertyListWriteInvalidError,
                                 QStringLiteral("The value cannot be written as JSON: %1.").arg(failure));
        return std::nullopt;
    }
    if (json->isObject())
        return QJsonDocument(json->toObject()).toJson(QJsonDocument::Compact);
    if (json->isArray())
        return QJsonDocument(json->toArray()).toJson(QJsonDocument::Compact);
    // A scalar is written as the one item of an array, without the brackets.
    const QByteArray inArray = QJsonDocument(QJsonArray{*json}).toJson(QJsonDocument::Compact);
    // Cuts the first and last byte: "[5]" has size 3, and mid(1, 1) leaves "5".
    return inArray.mid(1, inArray.size() - 2);
}

} // namespace platform::Json
