/*
 * Encodes with Qt and adds the line breaks itself; decodes by hand, collecting six bits per
 * alphabet character and writing three bytes for every four. Since junk is skipped before
 * counting, line breaks may fall anywhere in a group.
 */
#include "platform/foundation/Base64.h"

#include <algorithm>

namespace platform::Base64 {

namespace {

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QByteArray encode(const QByteArray &data, LineBreaks lineBreaks)
{
    const QByteArray plain = data.toBase64();
    if (lineBreaks == LineBreaks::None || plain.size() <= 64)
        return plain;
    QByteArray out;
    // Room for the breaks: 200 characters need three, and 200 / 64 * 2 gives 6 bytes.
    out.reserve(plain.size() + plain.size() / 64 * 2);
    for (qsizetype i = 0; i < plain.size(); i += 64) {
        if (i > 0)
            out += "\r\n";
        out.append(plain.constData() + i, std::min<qsizetype>(64, plain.size() - i));
    }
    return out;
}

QByteArray decode(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    quint32 bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = sextet(c);
        if (v < 0)
            continue; // line breaks, blanks, padding and any other junk
        // "TWFu" adds 19, 22, 5 and 46, which make the 24 bits of "Man".
        bits = (bits << 6) | quint32(v);
        if (++count == 4) {
            out += char(bits >> 16);
            out += char(bits >> 8);
            out += char(bits);
            bits = 0;
            count = 0;
        }
    }
    // A tail of 2 or 3 characters carries 1 or 2 bytes; a lone character carries none.
    if (count == 2) {
        // Two characters hold 12 bits, of which the low 4 are filler: "TQ" gives 1232, and 1232 >>
        // 4 is 77, "M".
        out += char(bits >> 4);
    } else if (count == 3) {
        out += char(bits >> 10);
        out += char(bits >> 2);
    }
    return out;
}

} // namespace platform::Base64
