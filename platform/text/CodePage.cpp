#include "platform/text/CodePage_p.h"

#include <iconv.h>

#include <cerrno>
#include <unordered_map>

namespace platform::textcodec {

int codePageForCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;   // Mac Roman
    case 78: return 10001;   // Mac Japanese
    case 79: return 10003;   // Mac Korean
    case 80: return 10008;   // Mac simplified Chinese
    case 81: return 10002;   // Mac traditional Chinese
    case 84: return 10004;   // Mac Arabic
    case 85: return 10006;   // Mac Greek
    case 86: return 10081;   // Mac Turkish
    case 88: return 10029;   // Mac Central European
    case 89: return 10007;   // Mac Cyrillic
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;       // 0 ANSI, 1 default, 2 symbol and the rest: the document's
    }
}

namespace {

const char *iconvName(int codePage)
{
    switch (codePage) {
    case 932: case 10001: return "CP932";
    case 936: case 10008: return "GBK";
    case 949: case 10003: return "CP949";
    case 950: case 10002: return "CP950";
    case 1361: return "JOHAB";
    default: return nullptr;
    }
}

// iconv descriptors are costly to open and not thread-safe in use: one per thread and code page,
// closed when the thread ends.
struct Converters {
    std::unordered_map<int, iconv_t> byCodePage;
    ~Converters()
    {
        for (const auto &entry : byCodePage) {
            if (entry.second != iconv_t(-1))
                iconv_close(entry.second);
        }
    }
};

iconv_t converterFor(int codePage)
{
    thread_local Converters converters;
    auto it = converters.byCodePage.find(codePage);
    if (it != converters.byCodePage.end())
        return it->second;
    iconv_t cd = iconv_open("UTF-16LE", iconvName(codePage));
    converters.byCodePage.emplace(codePage, cd);
    return cd;
}

char16_t loneByte(int codePage, unsigned char b)
{
    if (codePage == 10001) {
        switch (b) {
        case 0x80: return u'\\';
        case 0xA0: return 0x00A0;
        case 0xFD: return 0x00A9;
        case 0xFE: return 0x2122;
        case 0xFF: return 0x2026;
        default: break;
        }
    }
    if (b < 0x80)
        return b;
    return singleByteHighHalf(1252)[b - 0x80];
}

void decodeWithIconv(int codePage, const char *bytes, qsizetype size, QString &out)
{
    iconv_t cd = converterFor(codePage);
    if (cd == iconv_t(-1)) {
        decode(1252, bytes, size, out);
        return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t buffer[512];
    char *in = const_cast<char *>(bytes);
    size_t inLeft = size_t(size);
    while (inLeft > 0) {
        char *dst = reinterpret_cast<char *>(buffer);
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(reinterpret_cast<const QChar *>(buffer), qsizetype((sizeof buffer - dstLeft) / 2));
        if (rc == size_t(-1) && errno != E2BIG) {
            // A byte that starts no character of the code page: macOS writes lone Western
            // bytes (\'a9 for the copyright sign) into CJK documents, so such a byte is read as
            // Windows-1252, or as the single-byte characters Mac Japanese adds.
            out.append(QChar(loneByte(codePage, static_cast<unsigned char>(*in))));
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

} // namespace

bool isMultiByte(int codePage)
{
    return codePage == 65001 || iconvName(codePage) != nullptr;
}

bool isKnown(int codePage)
{
    return isMultiByte(codePage) || singleByteHighHalf(codePage) != nullptr;
}

void decode(int codePage, const char *bytes, qsizetype size, QString &out)
{
    if (codePage == 65001) {
        out.append(QString::fromUtf8(bytes, size));
        return;
    }
    if (iconvName(codePage)) {
        const qsizetype start = out.size();
        decodeWithIconv(codePage, bytes, size, out);
        // iconv's Johab reads the ASCII backslash as a won sign; Windows, where RTF files in
        // this code page come from, keeps it a backslash.
        if (codePage == 1361) {
            for (qsizetype i = start; i < out.size(); ++i) {
                if (out.at(i) == QChar(0x20A9))
                    out[i] = QLatin1Char('\\');
            }
        }
        return;
    }
    const char16_t *high = singleByteHighHalf(codePage);
    if (!high)
        high = singleByteHighHalf(1252);
    const qsizetype start = out.size();
    out.resize(start + size);
    QChar *dst = out.data() + start;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        dst[i] = b < 0x80 ? QChar(b) : QChar(high[b - 0x80]);
    }
}

int windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    const char16_t *high = singleByteHighHalf(1252);
    for (int b = 0; b < 0x20; ++b) {
        if (high[b] == c && c != 0xFFFD)
            return 0x80 + b;
    }
    return -1;
}

} // namespace platform::textcodec
