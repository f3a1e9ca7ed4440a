/*
 * Writes and reads a flat sequence of fields without type tags, so a reader has to ask for the
 * fields in exactly the order they were written. Writer appends to a growing byte array; Reader
 * moves a position over bytes it does not own, and one failure makes its later reads fail too.
 */
#pragma once

// Little-endian binary fields for the note text's private clipboard form. The reader never
// trusts a length: every field is checked against what is left of the input and against the
// caller's bound before anything is allocated.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <cstring>

namespace textarchive {

class Writer {
public:
    void raw(QByteArrayView bytes) { m_bytes.append(bytes.data(), bytes.size()); }
    void u8(quint8 v) { m_bytes.append(char(v)); }
    void u16(quint16 v) { put(qToLittleEndian(v)); }
    void u32(quint32 v) { put(qToLittleEndian(v)); }
    void u64(quint64 v) { put(qToLittleEndian(v)); }
    void f32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    // The length goes first as 64 bits, so "abc" takes 8 + 3 = 11 bytes.
    void data(const QByteArray &bytes)
    {
        u64(quint64(bytes.size()));
        m_bytes.append(bytes);
    }
    void string(const QString &s) { data(s.toUtf8()); }
    const QByteArray &bytes() const { return m_bytes; }

private:
    template <typename T> void put(T v) { m_bytes.append(reinterpret_cast<const char *>(&v), sizeof v); }
    QByteArray m_bytes;
};

// Holds only a view: the input bytes must outlive the reader.
class Reader {
public:
    explicit Reader(QByteArrayView in) : m_in(in) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_in.size(); }
    qsizetype remaining() const { return m_in.size() - m_pos; }

    bool magic(QByteArrayView expected)
    {
        // take() has already moved the position, so the bytes to compare lie just behind it.
        if (!take(expected.size()) || std::memcmp(m_in.data() + m_pos - expected.size(), expected.data(), expected.size()) != 0)
            return fail();
        return true;
    }
    bool u8(quint8 &v) { return get(v); }
    bool u16(quint16 &v) { return get(v); }
    bool u32(quint32 &v) { return get(v); }
    bool u64(quint64 &v) { return get(v); }
    bool f32(float &v)
    {
        quint32 bits = 0;
        if (!u32(bits))
            return false;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool data(QByteArray &out, qsizetype maxBytes)
    {
        quint64 size = 0;
        // Compared while still unsigned: a length of 2^63 or more would turn negative as qsizetype
        // and pass the upper bounds.
        if (!u64(size) || size > quint64(maxBytes) || size > quint64(remaining()))
            return fail();
        out = QByteArray(m_in.data() + m_pos, qsizetype(size));
        m_pos += qsizetype(size);
        return true;
    }
    // Valid UTF-8 without NUL.
    bool string(QString &out, qsizetype maxBytes)
    {
        QByteArray bytes;
        if (!data(bytes, maxBytes))
            return false;
        out = QString::fromUtf8(bytes);
        // Decoding turns malformed bytes into U+FFFD. Finding it without its own encoding, EF BF
        // BD, in the input means the input was malformed.
        if (out.contains(QChar(0xFFFD)) && !bytes.contains("\xef\xbf\xbd"))
            return fail();
        if (out.contains(QChar(0)))
            return fail();
        return true;
    }

private:
    bool fail()
    {
        m_ok = false;
        return false;
    }
    // Advances only when all n bytes are there, so a short read leaves the position alone.
    bool take(qsizetype n)
    {
        if (!m_ok || n > remaining())
            return fail();
        m_pos += n;
        return true;
    }
    template <typename T> bool get(T &v)
    {
        if (!take(sizeof(T)))
            return false;
        T raw;
        // Copied rather than cast, because a field may start at an address not aligned for T.
        std::memcpy(&raw, m_in.data() + m_pos - sizeof(T), sizeof(T));
        v = qFromLittleEndian(raw);
        return true;
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

} // namespace textarchive
