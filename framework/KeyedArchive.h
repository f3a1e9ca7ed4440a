#pragma once

#include "framework/OrvikGlobal.h"

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace orvik {

// The null object of an archive.
struct ArchiveNull {
    bool operator==(const ArchiveNull &) const { return true; }
};

struct KeyedArchiveLimits {
    qsizetype maxBytes = 64 * 1024 * 1024;   // the archive's size
    int maxDepth = 64;                       // nesting of objects below the root
    qsizetype maxObjects = 1024 * 1024;      // entries of "$objects"
};

class KeyedArchivePrivate;
class KeyedUnarchivePrivate;

// The fields of one object being archived (given to a registered class's encoder).
class ORVIK_EXPORT KeyedArchiver {
public:
    void encodeFloat(const QString &key, float value);
    void encodeDouble(const QString &key, double value);
    void encodeBool(const QString &key, bool value);
    void encodeInt(const QString &key, qint64 value);
    void encodeBytes(const QString &key, const QByteArray &bytes);
    // Any value the archive takes; one it cannot take is left out.
    void encodeObject(const QString &key, const QVariant &value);

private:
    friend class KeyedArchivePrivate;
    KeyedArchiver(KeyedArchivePrivate &archive, void *fields) : m_archive(archive), m_fields(fields) {}
    KeyedArchivePrivate &m_archive;
    void *m_fields;
};

// The fields of one archived object (given to a registered class's decoder). Every read checks
// the type: a missing field or one of another type gives the default value.
class ORVIK_EXPORT KeyedUnarchiver {
public:
    bool containsValue(const QString &key) const;
    float decodeFloat(const QString &key) const;
    double decodeDouble(const QString &key) const;
    bool decodeBool(const QString &key) const;
    qint64 decodeInt(const QString &key) const;
    QByteArray decodeBytes(const QString &key) const;
    // The object the field refers to, decoded under the same rules as the archive; invalid
    // when it is missing or cannot be decoded.
    QVariant decodeObject(const QString &key) const;

private:
    friend class KeyedUnarchivePrivate;
    KeyedUnarchiver(KeyedUnarchivePrivate &archive, const void *fields, int depth)
        : m_archive(archive), m_fields(fields), m_depth(depth) {}
    KeyedUnarchivePrivate &m_archive;
    const void *m_fields;
    int m_depth;
};

// Keyed archives: binary property lists with "$archiver" "NSKeyedArchiver", "$version" 100000,
// "$top" {"root": UID} and "$objects" ("$null" first). The property list is read in place and
// written here; equal strings, numbers, dictionaries and arrays are stored once.
//
// Values: QVariantMap (NSDictionary, string keys), QVariantList (NSArray), QString, numbers
// and booleans, QByteArray (data), ArchiveNull, and the values of registered classes. Reading
// constructs only those: a class the registry does not hold decodes to an invalid QVariant,
// which containers leave out. Every reference is checked against "$objects"; a cycle, a
// nesting deeper than the limit or a malformed archive fails the whole read.
class ORVIK_EXPORT KeyedArchive {
public:
    KeyedArchive() = delete;

    using Decoder = std::function<QVariant(const KeyedUnarchiver &fields)>;
    // The class chain to store ("$classes", the class itself first), then the fields.
    using ClassChain = std::function<QStringList(const QVariant &value)>;
    using Encoder = std::function<void(const QVariant &value, KeyedArchiver &fields)>;

    static void registerDecoder(const QString &className, Decoder decoder);
    static void registerEncoder(QMetaType type, ClassChain classChain, Encoder encoder);
    static bool isRegistered(const QString &className);

    // Empty when the root cannot be archived.
    static QByteArray archivedData(const QVariant &root);
    static std::optional<QVariant> unarchivedObject(const QByteArray &data,
                                                    const KeyedArchiveLimits &limits = {});
};

} // namespace orvik

Q_DECLARE_METATYPE(orvik::ArchiveNull)
