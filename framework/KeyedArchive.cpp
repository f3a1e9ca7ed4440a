/*
 * Turns a QVariant tree into a keyed archive in binary property list form and back. For writing,
 * KeyedArchivePrivate::encode numbers the values as entries of "$objects", registered encoders add
 * their fields through KeyedArchiver, and finish serialises the result. For reading,
 * BinaryPlistReader checks the bytes, then KeyedUnarchivePrivate follows UIDs from the root and
 * passes classes it does not handle itself to registered decoders. Both directions share one
 * registry, so a type must be registered before its values are met. A UID is a position in
 * "$objects"; plist indexes are a separate numbering.
 */
#include "framework/KeyedArchive.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

namespace orvik {

namespace {

// The chain function names the classes of a value, the value's own class first, since classRecord
// takes the first entry as the class name. The encoder writes the fields.
struct EncoderEntry {
    KeyedArchive::ClassChain classChain;
    KeyedArchive::Encoder encoder;
};

// The two directions use different keys: decoders are found by the class name in the archive,
// encoders by the Qt meta type id of the value. Registering one does not register the other.
struct Registry {
    QHash<QString, KeyedArchive::Decoder> decoders;
    QHash<int, EncoderEntry> encoders;
};

// The local static is built on the first call, so registrations made by static initialisers of
// other files work in whatever order those run.
Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

// --- writing -----------------------------------------------------------------------------

// libplist 2.2 takes seconds to write an archive of a few hundred thousand objects, so the
// binary property list is written here, with equal strings and scalars stored once.
namespace {

// One node of the property list. `kind` decides which of the other fields count, and `refs` holds
// plist indexes, not archive UIDs.
struct PlistObject {
    enum Kind : quint8 { Bool, Int, Real, Data, String, Uid, Array, Dict };
    explicit PlistObject(Kind k) : kind(k) {}
    Kind kind;
    qint64 integer = 0; // Bool, Int, Uid
    double real = 0;
    QByteArray bytes;   // Data; String as UTF-16 or Latin-1 (see `wide`)
    bool wide = false;
    std::vector<quint32> refs; // Array: items; Dict: keys, then values
};

// Collects nodes in a flat list and writes them in that order. Nodes are only appended, so an
// index stays valid, and a node may refer to one that is added later.
class BinaryPlistWriter {
public:
    quint32 add(PlistObject object)
    {
        m_objects.push_back(std::move(object));
        return quint32(m_objects.size() - 1);
    }
    // Equal strings share one node. ASCII text takes one byte a character; a single character
    // above 0x7F switches the whole string to UTF-16.
    quint32 string(const QString &s)
    {
        if (auto it = m_strings.constFind(s); it != m_strings.constEnd())
            return *it;
        PlistObject o{PlistObject::String};
        bool ascii = true;
        for (QChar c : s)
            if (c.unicode() > 0x7F) {
                ascii = false;
                break;
            }
        if (ascii) {
            o.bytes = s.toLatin1();
        } else {
            o.wide = true;
            o.bytes.resize(s.size() * 2);
            // The format wants UTF-16 with the high byte first, whatever the machine's order:
            // U+00E9 is stored as 00 E9.
            for (qsizetype i = 0; i < s.size(); ++i) {
                o.bytes[2 * i] = char(s.at(i).unicode() >> 8);
                o.bytes[2 * i + 1] = char(s.at(i).unicode() & 0xFF);
            }
        }
        const quint32 index = add(std::move(o));
        m_strings.insert(s, index);
        return index;
    }
    quint32 scalar(PlistObject::Kind kind, qint64 integer, double real = 0)
    {
        // The kind is part of the key, so Bool 1, Int 1 and Uid 1 stay apart. Reals are compared
        // by their bits: 0.0 and -0.0 remain two values, and a NaN, which has no place in the
        // order of doubles, still finds itself.
        const auto key = std::make_tuple(int(kind), integer, kind == PlistObject::Real ? std::bit_cast<quint64>(real) : 0);
        if (auto it = m_scalars.find(key); it != m_scalars.end())
            return it->second;
        PlistObject o{kind};
        o.integer = integer;
        o.real = real;
        const quint32 index = add(std::move(o));
        m_scalars.emplace(key, index);
        return index;
    }
    // Bytes are not looked up first, so equal blobs are stored once for each call.
    quint32 data(const QByteArray &bytes)
    {
        PlistObject o{PlistObject::Data};
        o.bytes = bytes;
        return add(std::move(o));
    }
    // The reference holds until the next node is added, which may move the vector. Nodes must be
    // fetched anew after each call that can add one.
    PlistObject &at(quint32 index) { return m_objects[index]; }

    QByteArray finish(quint32 top) const;

private:
    std::vector<PlistObject> m_objects;
    QHash<QString, quint32> m_strings;
    std::map<std::tuple<int, qint64, quint64>, quint32> m_scalars;
};

// The smallest size the format allows for an unsigned value: 255 gives 1, 256 gives 2, 65536 gives
// 4.
int bytesFor(quint64 value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
}

// Writes the low `bytes` bytes, highest first: 0x1234 in two bytes is 12 34. Higher bits are
// dropped without notice, so the size has to fit the value, as one from bytesFor does.
void appendBigEndian(QByteArray &out, quint64 value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// A count below 15 fits in the low half of the marker. From 15 on, that half is 0x0F and the count
// follows as an integer object: an array of 20 items starts with AF 10 14.
void appendMarker(QByteArray &out, quint8 type, quint64 count)
{
    if (count < 15) {
        out.append(char((type << 4) | count));
        return;
    }
    out.append(char((type << 4) | 0x0F));
    const int n = bytesFor(count);
    out.append(char(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
    appendBigEndian(out, count, n);
}

// Writes the header, the nodes, the table of their offsets and a 32-byte trailer. Nodes go out in
// index order, so entry i of the table belongs to index i.
QByteArray BinaryPlistWriter::finish(quint32 top) const
{
    // One width serves all references in the file. It is taken from the node count, which is above
    // the highest index, so each index fits: 300 nodes give two bytes.
    const int refSize = bytesFor(m_objects.size());
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    offsets.reserve(m_objects.size());
    for (const PlistObject &o : m_objects) {
        offsets.push_back(quint64(out.size()));
        switch (o.kind) {
        case PlistObject::Bool:
            out.append(char(o.integer ? 0x09 : 0x08));
            break;
        case PlistObject::Int:
            // Negative numbers need the eight-byte form: -1 becomes 13 and eight FF bytes, while a
            // single FF byte would be read back as 255.
            if (o.integer < 0) {
                out.append(char(0x13));
                appendBigEndian(out, quint64(o.integer), 8);
            } else {
                const int n = bytesFor(quint64(o.integer));
                // One, two and four bytes are unsigned; eight bytes are signed.
                out.append(char(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
                appendBigEndian(out, quint64(o.integer), n);
            }
            break;
        case PlistObject::Real:
            // Four bytes are used when they lose nothing: 0.5 takes four, 0.1 takes eight. A NaN
            // is unequal to itself and would fail the comparison, hence the separate test.
            if (double(float(o.real)) == o.real || std::isnan(o.real)) {
                out.append(char(0x22));
                appendBigEndian(out, std::bit_cast<quint32>(float(o.real)), 4);
            } else {
                out.append(char(0x23));
                appendBigEndian(out, std::bit_cast<quint64>(o.real), 8);
            }
            break;
        case PlistObject::Data:
            appendMarker(out, 0x4, quint64(o.bytes.size()));
            out.append(o.bytes);
            break;
        case PlistObject::String:
            // The count is in UTF-16 units, half the number of bytes for wide text.
            appendMarker(out, o.wide ? 0x6 : 0x5, quint64(o.wide ? o.bytes.size() / 2 : o.bytes.size()));
            out.append(o.bytes);
            break;
        case PlistObject::Uid: {
            const int n = bytesFor(quint64(o.integer));
            // Unlike integers, a UID stores its size minus one in the marker and not a power of
            // two: two bytes give 0x81, where an integer has 0x11.
            out.append(char(0x80 | (n - 1)));
            appendBigEndian(out, quint64(o.integer), n);
            break;
        }
        case PlistObject::Array:
        case PlistObject::Dict:
            // A dictionary's count is its number of pairs, half of its references, because keys
            // and values share one list.
            appendMarker(out, o.kind == PlistObject::Array ? 0xA : 0xD,
                         o.kind == PlistObject::Array ? o.refs.size() : o.refs.size() / 2);
            for (quint32 ref : o.refs)
                appendBigEndian(out, ref, refSize);
            break;
        }
    }
    const quint64 tableOffset = quint64(out.size());
    // The table starts behind the last node, so its own position is larger than each node's offset
    // and a width that holds it holds them all.
    const int offsetSize = bytesFor(tableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // The trailer has a fixed layout: six zero bytes, two sizes and three eight-byte numbers make
    // 32 bytes. The reader finds it by counting back from the end.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, m_objects.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

PlistObject dictObject()
{
    return PlistObject{PlistObject::Dict};
}

} // namespace

// Objects of "$objects" are plist objects too; each archive object's index in "$objects" is
// kept apart from its plist index.
class KeyedArchivePrivate {
public:
    // "$null" takes index 0, so real objects start at 1 and UID 0 can stand for nil when reading.
    KeyedArchivePrivate() { m_objects.push_back(m_plist.string(QStringLiteral("$null"))); }

    // The index of the encoded value in "$objects"; none when it cannot be encoded.
    std::optional<quint64> encode(const QVariant &value, int depth);
    QByteArray finish(quint64 root);

    // Adds a field to the object dictionary at plist index `fields`.
    void setField(void *fields, const QString &key, quint32 value)
    {
        // The key is added before the dictionary is fetched, because string() may grow the node
        // list and leave an earlier reference dangling.
        const quint32 keyIndex = m_plist.string(key);
        PlistObject &o = m_plist.at(quint32(quintptr(fields)));
        // Keys fill the first half of `refs` and values the second, so a new key goes into the
        // middle: [k1, v1] becomes [k1, k2, v1] and then [k1, k2, v1, v2]. A key that is already
        // there is not replaced.
        o.refs.insert(o.refs.begin() + qsizetype(o.refs.size() / 2), keyIndex);
        o.refs.push_back(value);
    }
    // UIDs are interned like other scalars, so many references to one object share a single plist
    // node.
    quint32 uid(quint64 value) { return m_plist.scalar(PlistObject::Uid, qint64(value)); }
    BinaryPlistWriter &plist() { return m_plist; }

private:
    // Gives the node the next free archive index, which is what UIDs refer to.
    quint64 push(quint32 plistIndex)
    {
        m_objects.push_back(plistIndex);
        return m_objects.size() - 1;
    }
    // An archive object for a scalar, one per distinct value.
    quint64 shared(quint32 plistIndex)
    {
        // The plist index can serve as the key because scalar() has already merged equal values.
        if (auto it = m_scalarObjects.constFind(plistIndex); it != m_scalarObjects.constEnd())
            return *it;
        const quint64 index = push(plistIndex);
        m_scalarObjects.insert(plistIndex, index);
        return index;
    }
    quint64 classRecord(const QStringList &chain);
    // A dictionary (children: key, value, key, value...) or an array; equal ones are stored once.
    quint64 container(bool dictionary, const std::vector<quint64> &children);

    BinaryPlistWriter m_plist;
    // The flag is part of the key because an array [a, b] and a dictionary with the single pair a,
    // b have the same children.
    std::map<std::pair<bool, std::vector<quint64>>, quint64> m_containers;
    std::vector<quint32> m_objects;          // plist index of each archive object
    QHash<QString, quint64> m_strings;       // archive index of each string
    // Archive index of each class record, by class name.
    QHash<QString, quint64> m_classes;
    // Archive index by plist index, for scalars.
    QHash<quint32, quint64> m_scalarObjects;
};

// Objects of one class share a record. It is found by the first name of the chain alone, so the
// first chain seen for a name decides its list of base classes.
quint64 KeyedArchivePrivate::classRecord(const QStringList &chain)
{
    const QString name = chain.value(0);
    if (auto it = m_classes.constFind(name); it != m_classes.constEnd())
        return *it;
    PlistObject classes{PlistObject::Array};
    for (const QString &c : chain)
        classes.refs.push_back(m_plist.string(c));
    // The list of names is added to the plist but not to "$objects": the record refers to it
    // directly and not through a UID.
    const quint32 classesIndex = m_plist.add(std::move(classes));
    const quint32 record = m_plist.add(dictObject());
    setField(reinterpret_cast<void *>(quintptr(record)), QStringLiteral("$classname"), m_plist.string(name));
    setField(reinterpret_cast<void *>(quintptr(record)), QStringLiteral("$classes"), classesIndex);
    const quint64 index = push(record);
    m_classes.insert(name, index);
    return index;
}

// Children are archive indexes, so two containers are equal when they hold the same indexes in the
// same order. That works by value for strings, scalars and nested containers, which are merged
// themselves; each byte array or registered object has an index of its own and keeps its
// containers apart.
quint64 KeyedArchivePrivate::container(bool dictionary, const std::vector<quint64> &children)
{
    auto key = std::make_pair(dictionary, children);
    if (auto it = m_containers.find(key); it != m_containers.end())
        return it->second;
    const quint32 node = m_plist.add(dictObject());
    void *fields = reinterpret_cast<void *>(quintptr(node));
    if (dictionary) {
        PlistObject keys{PlistObject::Array}, objects{PlistObject::Array};
        // Children alternate, while the archive wants two parallel arrays: [3, 5, 4, 6] gives the
        // keys 3, 4 and the objects 5, 6. The bound ignores a key left without a value.
        for (size_t i = 0; i + 1 < children.size(); i += 2) {
            keys.refs.push_back(uid(children[i]));
            objects.refs.push_back(uid(children[i + 1]));
        }
        const quint32 keysIndex = m_plist.add(std::move(keys));
        const quint32 objectsIndex = m_plist.add(std::move(objects));
        setField(fields, QStringLiteral("NS.keys"), keysIndex);
        setField(fields, QStringLiteral("NS.objects"), objectsIndex);
        setField(fields, QStringLiteral("$class"),
                 uid(classRecord({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")})));
    } else {
        PlistObject objects{PlistObject::Array};
        for (quint64 child : children)
            objects.refs.push_back(uid(child));
        const quint32 objectsIndex = m_plist.add(std::move(objects));
        setField(fields, QStringLiteral("NS.objects"), objectsIndex);
        setField(fields, QStringLiteral("$class"),
                 uid(classRecord({QStringLiteral("NSArray"), QStringLiteral("NSObject")})));
    }
    // The container is numbered after its children, whose indexes are needed for the lookup above.
    const quint64 index = push(node);
    m_containers.emplace(std::move(key), index);
    return index;
}

// Returns the archive index of a value and encodes nested ones on the way. An invalid value, too
// deep a nesting of maps and lists or an unregistered type gives no index; the calling container
// or field then leaves the entry out instead of giving up the archive.
std::optional<quint64> KeyedArchivePrivate::encode(const QVariant &value, int depth)
{
    if (!value.isValid() || depth > 256)
        return std::nullopt;
    const int type = value.typeId();
    switch (type) {
    case QMetaType::QString: {
        const QString s = value.toString();
        // This table is separate from the plist's strings because a field name such as
        // "NS.objects" has a plist node without being an archive object. It also keeps a text
        // "$null" apart from nil: the text is not found here and gets an index above 0.
        if (auto it = m_strings.constFind(s); it != m_strings.constEnd())
            return *it;
        const quint64 index = push(m_plist.string(s));
        m_strings.insert(s, index);
        return index;
    }
    case QMetaType::Bool:
        return shared(m_plist.scalar(PlistObject::Bool, value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return shared(m_plist.scalar(PlistObject::Int, value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Integers are held as signed 64-bit numbers, so a larger value would turn negative. It
        // counts as not encodable instead.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return shared(m_plist.scalar(PlistObject::Int, qint64(value.toULongLong())));
    case QMetaType::Float:
        // Widening a float to double is exact, so the writer can narrow it to four bytes again.
        return shared(m_plist.scalar(PlistObject::Real, 0, double(value.toFloat())));
    case QMetaType::Double:
        return shared(m_plist.scalar(PlistObject::Real, 0, value.toDouble()));
    case QMetaType::QByteArray:
        return push(m_plist.data(value.toByteArray()));
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        std::vector<quint64> children;
        children.reserve(size_t(map.size()) * 2);
        // A QVariantMap runs in key order, so equal maps yield equal child lists and can be
        // merged.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // The value is encoded before its key, so that an entry without a usable value leaves
            // no key behind.
            const std::optional<quint64> v = encode(it.value(), depth + 1);
            if (!v)
                continue;
            // The optional can be read without a test: a string at this depth can be encoded, as
            // the value at the same depth was just accepted.
            children.push_back(*encode(it.key(), depth + 1));
            children.push_back(*v);
        }
        return container(true, children);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        std::vector<quint64> children;
        for (const QVariant &item : value.toList()) {
            // Items that cannot be encoded are dropped and the later ones move up, so positions
            // may change. An ArchiveNull does have an encoding and keeps its place.
            if (const std::optional<quint64> v = encode(item, depth + 1))
                children.push_back(*v);
        }
        return container(false, children);
    }
    default:
        break;
    }
    // An explicit null is an object of its own class, unlike an invalid value, which is left out.
    if (type == qMetaTypeId<ArchiveNull>()) {
        const quint32 classIndex = uid(classRecord({QStringLiteral("NSNull"), QStringLiteral("NSObject")}));
        const quint32 node = m_plist.add(dictObject());
        setField(reinterpret_cast<void *>(quintptr(node)), QStringLiteral("$class"), classIndex);
        return push(node);
    }
    const auto entry = registry().encoders.constFind(type);
    if (entry == registry().encoders.constEnd())
        return std::nullopt;
    const QStringList chain = entry->classChain(value);
    // An encoder without a class name for this value makes it count as not encodable; the test
    // comes before an index is taken.
    if (chain.isEmpty())
        return std::nullopt;
    // The index is taken before the encoder runs, so the object comes ahead of the new objects its
    // fields add. The 0 is a placeholder, replaced below before the encoder can add to the
    // archive.
    const quint64 index = push(0);
    const quint32 node = m_plist.add(dictObject());
    m_objects[index] = node;
    // The pointer carries the plist index and not an address: encoding nested objects can move the
    // nodes, so setField looks the dictionary up each time.
    KeyedArchiver fields(*this, reinterpret_cast<void *>(quintptr(node)));
    entry->encoder(value, fields);
    const quint32 classIndex = uid(classRecord(chain));
    setField(reinterpret_cast<void *>(quintptr(node)), QStringLiteral("$class"), classIndex);
    return index;
}

// Comes after encode, as the object list is copied here and later additions would be absent from
// it. The steps below add plist nodes but no archive objects.
QByteArray KeyedArchivePrivate::finish(quint64 root)
{
    PlistObject objects{PlistObject::Array};
    // Archive order is kept, so UID n is item n of "$objects".
    objects.refs = m_objects;
    const quint32 objectsIndex = m_plist.add(std::move(objects));
    const quint32 topEntry = m_plist.add(dictObject());
    setField(reinterpret_cast<void *>(quintptr(topEntry)), QStringLiteral("root"), uid(root));
    const quint32 top = m_plist.add(dictObject());
    void *fields = reinterpret_cast<void *>(quintptr(top));
    setField(fields, QStringLiteral("$archiver"), m_plist.string(QStringLiteral("NSKeyedArchiver")));
    setField(fields, QStringLiteral("$version"), m_plist.scalar(PlistObject::Int, 100000));
    setField(fields, QStringLiteral("$top"), topEntry);
    setField(fields, QStringLiteral("$objects"), objectsIndex);
    return m_plist.finish(top);
}

// Numbers, flags and bytes written through KeyedArchiver sit directly in the field dictionary,
// without an entry in "$objects" or a UID. encodeObject is the one that adds a reference.
void KeyedArchiver::encodeFloat(const QString &key, float value)
{
    m_archive.setField(m_fields, key, m_archive.plist().scalar(PlistObject::Real, 0, double(value)));
}

void KeyedArchiver::encodeDouble(const QString &key, double value)
{
    m_archive.setField(m_fields, key, m_archive.plist().scalar(PlistObject::Real, 0, value));
}

void KeyedArchiver::encodeBool(const QString &key, bool value)
{
    m_archive.setField(m_fields, key, m_archive.plist().scalar(PlistObject::Bool, value ? 1 : 0));
}

void KeyedArchiver::encodeInt(const QString &key, qint64 value)
{
    m_archive.setField(m_fields, key, m_archive.plist().scalar(PlistObject::Int, value));
}

void KeyedArchiver::encodeBytes(const QString &key, const QByteArray &bytes)
{
    m_archive.setField(m_fields, key, m_archive.plist().data(bytes));
}

// A value that cannot be encoded leaves the key out, so a decoder sees it as missing.
void KeyedArchiver::encodeObject(const QString &key, const QVariant &value)
{
    if (const std::optional<quint64> index = m_archive.encode(value, 1))
        m_archive.setField(m_fields, key, m_archive.uid(*index));
}

// --- reading -----------------------------------------------------------------------------

namespace {

// A binary property list read in place: objects are found through the offset table when
// asked for, and every offset, length and reference is checked against the bytes.
class BinaryPlistReader {
public:
    // The order matters: object() tests for Data, Ascii and Utf16 as one range.
    enum Type : quint8 { Bool, Int, Real, Data, Ascii, Utf16, Uid, Array, Dict, Other };
    // Describes where an object lies in the bytes without copying its contents. For integers,
    // reals and UIDs `count` is the payload size in bytes.
    struct Object {
        Type type = Other;
        quint64 count = 0; // bytes, characters or references
        quint64 pos = 0;   // start of the payload
        // Low half of the marker byte. For a Bool it is the value itself: 8 is false, 9 is true.
        quint8 low = 0;
    };

    // Checks the header and trailer and remembers where things are. The bytes are not copied, so
    // they must outlive the reader.
    bool open(const QByteArray &bytes)
    {
        m_d = reinterpret_cast<const uchar *>(bytes.constData());
        m_size = quint64(bytes.size());
        // The smallest file has the 8-byte header, one byte of object and the 32-byte trailer.
        if (m_size < 8 + 1 + 32 || memcmp(m_d, "bplist00", 8) != 0)
            return false;
        const uchar *t = m_d + m_size - 32;
        m_offsetSize = t[6];
        m_refSize = t[7];
        m_count = be(t + 8, 8);
        m_top = be(t + 16, 8);
        m_table = be(t + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return false;
        const quint64 tableEnd = m_size - 32;
        // The table must lie between the objects and the trailer with room for all its entries.
        // Dividing the room avoids a product that could overflow: 100 bytes of table at two bytes
        // each allow 50 objects. object() relies on this when it multiplies the index by the
        // offset size.
        return m_count > 0 && m_top < m_count && m_table >= 9 && m_table <= tableEnd
               && m_count <= (tableEnd - m_table) / m_offsetSize;
    }
    quint64 top() const { return m_top; }
    quint64 count() const { return m_count; }

    // Finds an object through the offset table and checks that its whole payload ends before that
    // table. The accessors below rely on this and do not check again, so they must be given
    // objects that come from here.
    std::optional<Object> object(quint64 index) const
    {
        if (index >= m_count)
            return std::nullopt;
        quint64 pos = be(m_d + m_table + index * m_offsetSize, m_offsetSize);
        if (pos < 8 || pos >= m_table)
            return std::nullopt;
        const uchar marker = m_d[pos++];
        Object o;
        o.low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (o.low != 0x8 && o.low != 0x9)
                return std::nullopt;
            o.type = Bool;
            break;
        case 0x1:
            if (o.low > 3)
                return std::nullopt;
            o.type = Int;
            // The low half is a power of two: 3 means 1 << 3, eight bytes.
            o.count = 1u << o.low;
            break;
        case 0x2:
            if (o.low != 2 && o.low != 3)
                return std::nullopt;
            o.type = Real;
            o.count = 1u << o.low;
            break;
        case 0x4: o.type = Data; break;
        case 0x5: o.type = Ascii; break;
        case 0x6: o.type = Utf16; break;
        case 0x8:
            o.type = Uid;
            // UIDs store the size minus one. More than eight bytes would not fit the 64-bit
            // result.
            o.count = quint64(o.low) + 1;
            if (o.count > 8)
                return std::nullopt;
            break;
        case 0xA: o.type = Array; break;
        case 0xD: o.type = Dict; break;
        // Other kinds are valid but not read. Their `pos` stays 0, so callers have to look at the
        // type before they use a payload.
        default: o.type = Other; return o;
        }
        if ((o.type >= Data && o.type <= Utf16) || o.type == Array || o.type == Dict) {
            o.count = o.low;
            // 0x0F says that the count follows as an integer object: AF 10 14 is an array of 20.
            if (o.low == 0x0F) {
                if (pos >= m_table)
                    return std::nullopt;
                const uchar intMarker = m_d[pos++];
                if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
                    return std::nullopt;
                const quint64 n = 1u << (intMarker & 0x0F);
                if (m_table - pos < n)
                    return std::nullopt;
                o.count = be(m_d + pos, int(n));
                pos += n;
            }
        }
        // An element takes two bytes in UTF-16, one reference in an array and two in a dictionary.
        // A number or UID is treated as a single element as wide as its payload.
        const quint64 unit = o.type == Utf16 ? 2 : o.type == Array ? m_refSize : o.type == Dict ? 2 * m_refSize : 1;
        const quint64 extent = o.type == Int || o.type == Real || o.type == Uid ? 1 : o.count;
        const quint64 width = o.type == Int || o.type == Real || o.type == Uid ? o.count : unit;
        // Dividing the room keeps a huge count from wrapping around: 2^63 dictionary pairs with
        // one-byte references would need 2^64 bytes, which a 64-bit product turns into 0.
        if (extent > (m_table - pos) / width)
            return std::nullopt;
        o.pos = pos;
        return o;
    }

    // `i` must be below the count, or below twice the count for a dictionary, whose values follow
    // its keys.
    quint64 ref(const Object &container, quint64 i) const { return be(m_d + container.pos + i * m_refSize, m_refSize); }
    quint64 unsignedValue(const Object &o) const { return be(m_d + o.pos, int(o.count)); }
    // No sign extension is needed: shorter forms are unsigned, so a byte FF is 255, and eight
    // bytes already hold the full signed pattern.
    qint64 integer(const Object &o) const { return qint64(unsignedValue(o)); }
    double real(const Object &o) const
    {
        if (o.count == 4)
            return double(std::bit_cast<float>(quint32(unsignedValue(o))));
        return std::bit_cast<double>(unsignedValue(o));
    }
    // Whatever is not Ascii is read as UTF-16, so the caller must have checked the type.
    QString string(const Object &o) const
    {
        if (o.type == Ascii)
            return QString::fromLatin1(reinterpret_cast<const char *>(m_d + o.pos), qsizetype(o.count));
        QString s(qsizetype(o.count), Qt::Uninitialized);
        for (quint64 i = 0; i < o.count; ++i)
            s[qsizetype(i)] = QChar(char16_t((m_d[o.pos + 2 * i] << 8) | m_d[o.pos + 2 * i + 1]));
        return s;
    }
    // The bytes are copied, so the result does not depend on the input buffer.
    QByteArray data(const Object &o) const { return QByteArray(reinterpret_cast<const char *>(m_d + o.pos), qsizetype(o.count)); }

    // Whether the string object holds exactly the ASCII `key`.
    bool isKey(const Object &o, const char *key, size_t length) const
    {
        if (o.type == Ascii)
            return o.count == length && memcmp(m_d + o.pos, key, length) == 0;
        if (o.type != Utf16 || o.count != length)
            return false;
        // Each unit must have a zero high byte: "ab" matches 00 61 00 62. Comparing in place
        // avoids building a string for each key of a dictionary.
        for (size_t i = 0; i < length; ++i)
            if (m_d[o.pos + 2 * i] != 0 || m_d[o.pos + 2 * i + 1] != uchar(key[i]))
                return false;
        return true;
    }
    // The value of a dict's entry under `key`, of `type` (Other: any type).
    std::optional<Object> entry(const Object &dict, const QByteArray &key, Type type = Other) const
    {
        if (dict.type != Dict)
            return std::nullopt;
        for (quint64 i = 0; i < dict.count; ++i) {
            const std::optional<Object> k = object(ref(dict, i));
            if (!k || !isKey(*k, key.constData(), size_t(key.size())))
                continue;
            // Values start behind all the keys, so the value of key i is reference count + i. The
            // first matching key decides: when its value is of another type the result is none,
            // even if the same key comes again.
            std::optional<Object> v = object(ref(dict, dict.count + i));
            if (v && (type == Other || v->type == type))
                return v;
            return std::nullopt;
        }
        return std::nullopt;
    }

private:
    // Reads `n` bytes, highest first: 12 34 gives 0x1234. `n` may be at most 8, or the first bytes
    // are shifted out.
    static quint64 be(const uchar *p, int n)
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    const uchar *m_d = nullptr;
    quint64 m_size = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    // Offset of the offset table, which is also the end of the area where objects may lie.
    quint64 m_table = 0;
};

using Object = BinaryPlistReader::Object;

// Archive fields are handed to decoders as pointers to the field dictionary's object.
const Object &fieldsOf(const void *fields)
{
    return *static_cast<const Object *>(fields);
}

} // namespace

// Decodes archive objects when a reference first reaches them and keeps the results by UID. Any
// failure sets one flag that stays set and makes the whole archive fail.
class KeyedUnarchivePrivate {
public:
    // The two vectors get a slot for each archive object at once, so the caller has to limit the
    // object count beforehand.
    KeyedUnarchivePrivate(const BinaryPlistReader &plist, const Object &objects, const KeyedArchiveLimits &limits)
        : m_plist(plist), m_objects(objects), m_count(objects.count), m_limits(limits), m_values(m_count),
          m_states(m_count, Unvisited)
    {
    }

    // The object of `uid`; an invalid value for nil and for classes that are not allowed.
    QVariant decode(quint64 uid, int depth);
    // The object a UID refers to.
    QVariant decodeReference(const std::optional<Object> &uidObject, int depth);
    bool failed() const { return m_failed; }
    const BinaryPlistReader &plist() const { return m_plist; }

private:
    // InProgress marks an object whose contents are still being decoded, which is how a cycle is
    // noticed.
    enum State : quint8 { Unvisited, InProgress, Done };

    // An invalid value alone can also mean nil or an unknown class, so the flag is what tells a
    // broken archive apart.
    QVariant fail()
    {
        m_failed = true;
        return {};
    }
    QVariant decodeObject(const Object &object, int depth);
    QString className(const Object &object);
    // `uid` must be below m_count; decode and className check that first.
    std::optional<Object> archiveObject(quint64 uid) const { return m_plist.object(m_plist.ref(m_objects, uid)); }

    // Held by reference: the reader, and the bytes it points to, must outlive this object.
    const BinaryPlistReader &m_plist;
    Object m_objects;
    // Has to be declared before m_values and m_states, because members are initialised in this
    // order and both are sized from it.
    quint64 m_count;
    KeyedArchiveLimits m_limits;
    std::vector<QVariant> m_values;
    std::vector<State> m_states;
    bool m_failed = false;
};

// Follows "$class" to the class record. An empty name makes the object decode to an invalid value;
// a UID of 0 or out of range fails the archive as well.
QString KeyedUnarchivePrivate::className(const Object &object)
{
    const std::optional<Object> classRef = m_plist.entry(object, QByteArrayLiteral("$class"), BinaryPlistReader::Uid);
    if (!classRef)
        return {};
    const quint64 uid = m_plist.unsignedValue(*classRef);
    if (uid == 0 || uid >= m_count) {
        m_failed = true;
        return {};
    }
    const std::optional<Object> record = archiveObject(uid);
    if (!record)
        return {};
    const std::optional<Object> name = m_plist.entry(*record, QByteArrayLiteral("$classname"));
    return name && (name->type == BinaryPlistReader::Ascii || name->type == BinaryPlistReader::Utf16)
               ? m_plist.string(*name)
               : QString();
}

// Anything but a UID in a place that needs a reference fails the archive, including an object that
// could not be read.
QVariant KeyedUnarchivePrivate::decodeReference(const std::optional<Object> &uidObject, int depth)
{
    if (!uidObject || uidObject->type != BinaryPlistReader::Uid)
        return fail();
    return decode(m_plist.unsignedValue(*uidObject), depth);
}

// Yields the value of one archive object, decoding it on the first visit. Nil gives an invalid
// value without failure.
QVariant KeyedUnarchivePrivate::decode(quint64 uid, int depth)
{
    if (m_failed || uid == 0)
        return {};
    if (uid >= m_count || depth > m_limits.maxDepth)
        return fail();
    switch (m_states[uid]) {
    // An object with several references is decoded once, and each later reference gets the stored
    // result.
    case Done:
        return m_values[uid];
    // The object is reached again from within its own contents, such as an array at UID 5 that
    // lists UID 5. A QVariant tree cannot hold that, and following it would not end.
    case InProgress:
        return fail();
    case Unvisited:
        break;
    }
    m_states[uid] = InProgress;
    const std::optional<Object> node = archiveObject(uid);
    if (!node)
        return fail();
    QVariant value;
    switch (node->type) {
    case BinaryPlistReader::Ascii:
    case BinaryPlistReader::Utf16:
        value = m_plist.string(*node);
        break;
    case BinaryPlistReader::Bool:
        value = node->low == 0x9;
        break;
    case BinaryPlistReader::Int:
        value = m_plist.integer(*node);
        break;
    case BinaryPlistReader::Real:
        value = m_plist.real(*node);
        break;
    case BinaryPlistReader::Data:
        value = m_plist.data(*node);
        break;
    case BinaryPlistReader::Dict:
        value = decodeObject(*node, depth);
        break;
    default:
        break; // dates, raw arrays and the like are not archive objects
    }
    // A partial result is not stored. The mark stays InProgress, which does no harm, as the flag
    // ends each later call first.
    if (m_failed)
        return {};
    // Invalid results are stored too, so an object of an unknown class is looked up once.
    m_states[uid] = Done;
    m_values[uid] = value;
    return value;
}

// The class name picks the way to decode. The classes named here are tried before the registry, so
// a decoder registered under one of these names is not called. An unknown class gives an invalid
// value, not a failure.
QVariant KeyedUnarchivePrivate::decodeObject(const Object &node, int depth)
{
    const QString name = className(node);
    if (name.isEmpty())
        return {};
    if (name == u"NSDictionary" || name == u"NSMutableDictionary") {
        const std::optional<Object> keys = m_plist.entry(node, QByteArrayLiteral("NS.keys"), BinaryPlistReader::Array);
        const std::optional<Object> objects = m_plist.entry(node, QByteArrayLiteral("NS.objects"), BinaryPlistReader::Array);
        // Keys and objects are matched by position, so the arrays must have the same length.
        if (!keys || !objects || keys->count != objects->count)
            return fail();
        QVariantMap map;
        for (quint64 i = 0; i < keys->count && !m_failed; ++i) {
            const QVariant key = decodeReference(m_plist.object(m_plist.ref(*keys, i)), depth + 1);
            const QVariant v = decodeReference(m_plist.object(m_plist.ref(*objects, i)), depth + 1);
            // Entries with another kind of key or without a usable value are left out. For a
            // repeated key the last value stays.
            if (key.typeId() == QMetaType::QString && v.isValid())
                map.insert(key.toString(), v);
        }
        return map;
    }
    if (name == u"NSArray" || name == u"NSMutableArray") {
        const std::optional<Object> objects = m_plist.entry(node, QByteArrayLiteral("NS.objects"), BinaryPlistReader::Array);
        if (!objects)
            return fail();
        QVariantList list;
        // The count comes from the data, so no more than 1048576 items are reserved ahead; a
        // longer list grows as its items arrive.
        list.reserve(qsizetype(std::min<quint64>(objects->count, 1 << 20)));
        for (quint64 i = 0; i < objects->count && !m_failed; ++i) {
            const QVariant v = decodeReference(m_plist.object(m_plist.ref(*objects, i)), depth + 1);
            // Nil and unknown classes are skipped, so later items move up. A null object is valid
            // and keeps its place.
            if (v.isValid())
                list.append(v);
        }
        return list;
    }
    // A string wrapped in an object; plain ones are handled in decode.
    if (name == u"NSString" || name == u"NSMutableString") {
        const std::optional<Object> s = m_plist.entry(node, QByteArrayLiteral("NS.string"));
        return s && (s->type == BinaryPlistReader::Ascii || s->type == BinaryPlistReader::Utf16)
                   ? QVariant(m_plist.string(*s))
                   : QVariant();
    }
    if (name == u"NSData" || name == u"NSMutableData") {
        const std::optional<Object> d = m_plist.entry(node, QByteArrayLiteral("NS.data"), BinaryPlistReader::Data);
        return d ? QVariant(m_plist.data(*d)) : QVariant();
    }
    if (name == u"NSNull")
        return QVariant::fromValue(ArchiveNull{});
    const auto decoder = registry().decoders.constFind(name);
    if (decoder == registry().decoders.constEnd())
        return {};
    // `fields` points at `node`, so it is usable during this call and must not be kept by the
    // decoder. The depth is passed on so that nested objects count towards the same limit.
    KeyedUnarchiver fields(*this, &node, depth + 1);
    return (*decoder)(fields);
}

namespace {

std::optional<Object> field(const KeyedUnarchivePrivate &archive, const void *fields, const QString &key)
{
    return archive.plist().entry(fieldsOf(fields), key.toUtf8());
}

// Reals, integers and flags are interchangeable here, so a field written with encodeInt as 3 is
// read by decodeDouble as 3.0. A missing field or another type gives none, which the callers turn
// into 0.
std::optional<double> numberField(const KeyedUnarchivePrivate &archive, const void *fields, const QString &key)
{
    const std::optional<Object> o = field(archive, fields, key);
    if (!o)
        return std::nullopt;
    switch (o->type) {
    case BinaryPlistReader::Real:
        return archive.plist().real(*o);
    case BinaryPlistReader::Int:
        return double(archive.plist().integer(*o));
    case BinaryPlistReader::Bool:
        return o->low == 0x9 ? 1.0 : 0.0;
    default:
        return std::nullopt;
    }
}

} // namespace

// Tells a missing field from a stored 0, which the decode methods return alike. The type is not
// looked at, and a reference to nil counts as present.
bool KeyedUnarchiver::containsValue(const QString &key) const
{
    return field(m_archive, m_fields, key).has_value();
}

float KeyedUnarchiver::decodeFloat(const QString &key) const
{
    return float(numberField(m_archive, m_fields, key).value_or(0.0));
}

double KeyedUnarchiver::decodeDouble(const QString &key) const
{
    return numberField(m_archive, m_fields, key).value_or(0.0);
}

// A number other than 0 is true, so 0.5 and -2 are too.
bool KeyedUnarchiver::decodeBool(const QString &key) const
{
    return numberField(m_archive, m_fields, key).value_or(0.0) != 0.0;
}

qint64 KeyedUnarchiver::decodeInt(const QString &key) const
{
    const std::optional<Object> o = field(m_archive, m_fields, key);
    // Integers are read directly, because a double is exact only up to 2^53: 9007199254740993
    // would come back as 9007199254740992.
    if (o && o->type == BinaryPlistReader::Int)
        return m_archive.plist().integer(*o);
    const double d = numberField(m_archive, m_fields, key).value_or(0.0);
    // Converting a double outside the range of qint64 is undefined, so such values give 0. The
    // negated form also catches NaN, for which both comparisons are false.
    if (!(d > -9.2e18 && d < 9.2e18))
        return 0;
    // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
    return qint64(d);
}

QByteArray KeyedUnarchiver::decodeBytes(const QString &key) const
{
    const std::optional<Object> o = field(m_archive, m_fields, key);
    return o && o->type == BinaryPlistReader::Data ? m_archive.plist().data(*o) : QByteArray();
}

// A missing field or an inline value gives an invalid value and lets decoding go on; a reference
// to a broken object fails the archive.
QVariant KeyedUnarchiver::decodeObject(const QString &key) const
{
    const std::optional<Object> o = field(m_archive, m_fields, key);
    if (!o || o->type != BinaryPlistReader::Uid)
        return {};
    return m_archive.decodeReference(o, m_depth);
}

// --- the registry and the entry points ---------------------------------------------------

void KeyedArchive::registerDecoder(const QString &className, Decoder decoder)
{
    // A second registration under the same name replaces the first.
    registry().decoders.insert(className, std::move(decoder));
}

void KeyedArchive::registerEncoder(QMetaType type, ClassChain classChain, Encoder encoder)
{
    // Found by the exact type id of a value; a later registration for the same type replaces this
    // one.
    registry().encoders.insert(type.id(), EncoderEntry{std::move(classChain), std::move(encoder)});
}

bool KeyedArchive::isRegistered(const QString &className)
{
    return registry().decoders.contains(className);
}

// Empty when the root itself cannot be encoded. Nested values without an encoding are just left
// out.
QByteArray KeyedArchive::archivedData(const QVariant &root)
{
    KeyedArchivePrivate archive;
    const std::optional<quint64> uid = archive.encode(root, 0);
    if (!uid)
        return {};
    return archive.finish(*uid);
}

// No result means that the data is malformed or over a limit. A result holding an invalid QVariant
// means that the archive was read but its root is nil or of a class without a decoder.
std::optional<QVariant> KeyedArchive::unarchivedObject(const QByteArray &data, const KeyedArchiveLimits &limits)
{
    if (data.size() > limits.maxBytes)
        return std::nullopt;
    BinaryPlistReader plist;
    if (!plist.open(data))
        return std::nullopt;
    const std::optional<Object> top = plist.object(plist.top());
    if (!top || top->type != BinaryPlistReader::Dict)
        return std::nullopt;
    const std::optional<Object> archiver = plist.entry(*top, QByteArrayLiteral("$archiver"));
    const std::optional<Object> objects = plist.entry(*top, QByteArrayLiteral("$objects"), BinaryPlistReader::Array);
    const std::optional<Object> topEntry = plist.entry(*top, QByteArrayLiteral("$top"), BinaryPlistReader::Dict);
    if (!archiver || !plist.isKey(*archiver, "NSKeyedArchiver", 15) || !objects || !topEntry)
        return std::nullopt;
    const std::optional<Object> root = plist.entry(*topEntry, QByteArrayLiteral("root"), BinaryPlistReader::Uid);
    // The object count is checked before the next step, which allocates a slot for each object.
    if (!root || qsizetype(objects->count) > limits.maxObjects)
        return std::nullopt;
    KeyedUnarchivePrivate archive(plist, *objects, limits);
    QVariant value = archive.decodeReference(root, 0);
    // The flag is asked after decoding, because a failure and a nil root return the same invalid
    // value.
    if (archive.failed())
        return std::nullopt;
    return value;
}

} // namespace orvik
