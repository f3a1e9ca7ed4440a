// A single pass over the bytes, without recursion: containers under construction are kept on a
// stack of their own. The grammar is the lenient one property-list files are written in by the
// programs that share them with us: control characters in text are kept, malformed UTF-8 turns
// into U+FFFD, attributes must be quoted but are not used, and a '<' inside a tag is refused.
// Declared entities are never expanded.

#include "platform/foundation/PlistXml_p.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/PlistBinaryCheck_p.h"
#include "platform/foundation/PlistValue.h"

#include <QByteArrayView>
#include <QDateTime>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <vector>

namespace platform::plist_detail {

namespace {

// A dict holding only this key and an integer below 2^32 is a keyed-archive UID.
constexpr quint64 kMaxUid = 0xFFFFFFFFu;

// Narrower than isspace(), which also takes vertical tab and form feed.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Days from 2001-01-01 to y-m-d in the proleptic Gregorian calendar. A day past the end of its
// month carries into the next one.
qint64 daysSince2001(qint64 y, int m, int d)
{
    // Counted in years that start on March 1, so the leap day ends a year.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years. January of year 0 has
    // become y = -1 here, which gives era -1 and yearOfEra 399 instead of a negative year.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    // Months are numbered from March = 0 to February = 11, and the fraction yields the days before
    // the month: for February (153 * 11 + 2) / 5 = 337. No table of month lengths is needed.
    const qint64 dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // One leap day for every four years, less one for every hundred. The leap day of the 400th
    // year is the last day of the era, so it needs no term of its own.
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr qint64 marchFirstYear0To2001 = 719468 + 11323; // to 1970-01-01, then to 2001
    // An era of 400 years has 146097 days. For 2001-01-01, y is 2000, era 5, yearOfEra 0 and
    // dayOfYear 306, so 730485 + 306 - 730791 = 0.
    return era * 146097 + dayOfEra - marchFirstYear0To2001;
}

// Must stay the same instant that daysSince2001() counts from, because scalar() adds the seconds
// from parseDate() to it.
QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

// Expects a code point up to U+10FFFF that is no surrogate; appendDecoded() sees to both. U+00E9
// takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// "#65" or "#x41": the code point, or 0 when it is malformed, NUL or beyond Unicode.
char32_t characterReference(QByteArrayView name)
{
    // Only a lowercase 'x' marks hexadecimal. In "#X41" the 'X' is taken for a decimal digit and
    // refused.
    const bool hex = name.size() > 1 && name[1] == 'x';
    const qsizetype start = hex ? 2 : 1;
    // Catches "#" and "#x", which have no digits.
    if (name.size() <= start)
        return 0;
    char32_t value = 0;
    for (qsizetype i = start; i < name.size(); ++i) {
        const char c = name[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return 0;
        // For "#x41" this gives 4, then 4 * 16 + 1 = 65. The limit is tested after each digit, so
        // the next multiplication cannot overflow 32 bits, however many digits follow.
        value = value * (hex ? 16 : 10) + char32_t(digit);
        if (value > 0x10FFFF)
            return 0;
    }
    return value;
}

// Appends character data with its references resolved; false on an unknown or broken one.
bool appendDecoded(const char *p, const char *end, QByteArray &out)
{
    // Counts the '&' and the ';' too, so a name may have up to 30 bytes. The limit keeps a stray
    // '&' from starting a search through the rest of a long text.
    constexpr qsizetype longestReference = 32;
    while (p < end) {
        const char *amp = static_cast<const char *>(memchr(p, '&', size_t(end - p)));
        if (!amp) {
            out.append(p, end - p);
            return true;
        }
        // The plain text before the reference goes out first, to keep the order.
        out.append(p, amp - p);
        const qsizetype window = std::min<qsizetype>(end - amp, longestReference);
        const char *semi = static_cast<const char *>(memchr(amp, ';', size_t(window)));
        if (!semi)
            return false;
        const QByteArrayView name(amp + 1, semi - amp - 1);
        if (name == "amp") {
            out += '&';
        } else if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "quot") {
            out += '"';
        } else if (name == "apos") {
            out += '\'';
        } else if (name.startsWith('#')) {
            const char32_t c = characterReference(name);
            if (c == 0)
                return false;
            // A surrogate has no UTF-8 form of its own, so a reference to one becomes U+FFFD. A
            // pair of such references is not joined into one character.
            appendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? char32_t(0xFFFD) : c);
        } else {
            return false;
        }
        // Scanning goes on behind the ';', so replaced text is not decoded a second time:
        // "&amp;lt;" yields "&lt;".
        p = semi + 1;
    }
    return true;
}

// t must not be empty, because the first byte is read unchecked; scalar() makes sure of that.
std::optional<qint64> parseInteger(QByteArrayView t)
{
    const char *b = t.data(), *e = t.data() + t.size();
    bool negative = false;
    if (*b == '-' || *b == '+')
        negative = *b++ == '-';
    int base = 10;
    // The prefix may follow a sign, so "-0x10" gives -16. A bare "0x" is too short for this branch
    // and fails below, where decimal parsing stops at the 'x'.
    if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        base = 16;
        b += 2;
    }
    // Reached with nothing left when the text was a sign alone.
    if (b == e)
        return std::nullopt;
    quint64 v = 0;
    // Parsing into an unsigned type refuses a second sign, as in "+-5", and covers values up to
    // 2^64 - 1. Trailing characters leave r.ptr short of e.
    const auto r = std::from_chars(b, e, v, base);
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    // 64 bits are kept: a negative value must fit int64; a positive one above int64 wraps.
    if (negative && v > 9223372036854775808ull)
        return std::nullopt;
    // The subtraction is done unsigned, so the lowest int64 needs no special case: 0 - 2^63 is
    // again 2^63, which converts to -2^63. A positive 18446744073709551615 becomes -1.
    return qint64(negative ? 0 - v : v);
}

// t must not be empty. The words for NaN and infinity are matched first and in any letter case;
// everything else goes through from_chars, which does not depend on the locale.
std::optional<double> parseReal(QByteArrayView t)
{
    const QByteArray lower = t.toByteArray().toLower();
    if (lower == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
        return std::numeric_limits<double>::infinity();
    if (lower == "-inf" || lower == "-infinity")
        return -std::numeric_limits<double>::infinity();
    const char *b = t.data(), *e = t.data() + t.size();
    // from_chars knows no leading '+', so it is dropped here. What follows must not be a '-', or
    // "+-5" would be read as -5.
    if (*b == '+' && ++b < e && *b == '-')
        return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(b, e, v);
    if (!(r.ec == std::errc() || r.ec == std::errc::result_out_of_range) || r.ptr != e)
        return std::nullopt;
    // For a result out of range from_chars leaves v untouched, so v may be used only when there
    // was no error.
    if (r.ec == std::errc())
        return v;
    // Out of range: what strtod gives, an infinity or zero of the right sign.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // The locale is created once and kept for the life of the process. If that failed, the number
    // is reported as malformed.
    if (!c)
        return std::nullopt;
    // strtod_l needs a terminating NUL, which the view into the input does not have. For 1e999 it
    // returns infinity, for -1e-999 a negative zero.
    const QByteArray terminated(b, e - b);
    return strtod_l(terminated.constData(), nullptr, c);
}

// YYYY-MM-DDTHH:MM:SSZ with a year of one to four digits and an optional fraction, which the
// XML form does not keep.
std::optional<double> parseDate(QByteArrayView t)
{
    const char *p = t.data(), *e = t.data() + t.size();
    // Stops after max digits, so a fifth year digit is left over and then fails the test for '-'.
    // At most nine digits are read, which fits an int.
    const auto digits = [&](int min, int max, int &out) {
        int n = 0;
        out = 0;
        while (p < e && n < max && *p >= '0' && *p <= '9') {
            out = out * 10 + (*p++ - '0');
            ++n;
        }
        return n >= min;
    };
    const auto lit = [&](char c) { return p < e && *p++ == c; };
    int y, mo, d, h, mi, s;
    if (!digits(1, 4, y) || !lit('-') || !digits(2, 2, mo) || !lit('-') || !digits(2, 2, d) || !lit('T')
        || !digits(2, 2, h) || !lit(':') || !digits(2, 2, mi) || !lit(':') || !digits(2, 2, s))
        return std::nullopt;
    // The fraction must be well formed, but its value is dropped.
    if (p < e && *p == '.') {
        ++p;
        int fraction;
        if (!digits(1, 9, fraction))
            return std::nullopt;
    }
    // p must have reached the end, so nothing may follow the 'Z'.
    if (!lit('Z') || p != e)
        return std::nullopt;
    // The day is checked only against 31. daysSince2001() carries the excess over: February 31 of
    // 2001 counts as March 3.
    if (!(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 60))
        return std::nullopt;
    // Seconds from the start of 2001, negative before it. 2001-01-02T00:00:01Z gives 86401, and a
    // second of 60 runs on into the next minute.
    return double(daysSince2001(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}

// Builds the tree from the inside out. step() reads one tag; a finished value goes through
// deliver() into the container on top of stack_, and close() pops a finished container and
// delivers it in turn. The value that finds no container, or the content of <plist>, becomes
// result_ and ends the loop.
class XmlPlistReader {
public:
    // Keeps pointers into bytes, not a copy, so the array must stay alive and unchanged until
    // run() returns.
    XmlPlistReader(const QByteArray &bytes, int maxDepth, qsizetype maxObjects)
        : p_(bytes.constData()), end_(bytes.constData() + bytes.size()), maxDepth_(maxDepth),
          maxObjects_(maxObjects)
    {
    }

    // The result is moved out and the position is not reset, so an object can be run only once.
    // failure may be null and is written only when parsing fails.
    std::optional<QVariant> run(QString *failure)
    {
        if (!parse()) {
            if (failure)
                *failure = failure_;
            return std::nullopt;
        }
        return std::move(result_);
    }

private:
    enum class Kind { Plist, Array, Dict };
    // A container under construction. Which of the members are in use depends on kind; they live
    // here until the closing tag, when close() moves them into a value.
    struct Open {
        explicit Open(Kind k) : kind(k) {}
        Kind kind;
        QVariantList list;        // array
        QVariantMap map;          // dict
        QString key;              // dict: the key whose value comes next
        bool expectValue = false; // dict: a key was read
        bool hasValue = false;    // plist
        QVariant value;           // plist
    };

    bool parse()
    {
        if (p_ == end_)
            return fail(QStringLiteral("empty input"));
        // Looks at the whole input up front, so a NUL is refused wherever it stands, even behind
        // the value.
        if (memchr(p_, '\0', size_t(end_ - p_)))
            return fail(QStringLiteral("NUL byte in XML"));
        // Skips the UTF-8 byte order mark, which would otherwise be refused as text outside an
        // element.
        if (end_ - p_ >= 3 && uchar(p_[0]) == 0xEF && uchar(p_[1]) == 0xBB && uchar(p_[2]) == 0xBF)
            p_ += 3;
        // Whatever follows the one value is not looked at.
        while (p_ < end_ && !result_) {
            // step() consumes the text of scalars itself, so what arrives here lies between
            // elements.
            if (*p_ != '<') {
                // Text is only meaningful inside scalar elements; elsewhere it must be blank.
                if (!isSpace(*p_))
                    return fail(QStringLiteral("text outside an element"));
                ++p_;
                continue;
            }
            if (!step())
                return false;
        }
        // An empty stack_ means no value was begun; otherwise the input ended inside an open
        // element.
        if (!result_)
            return fail(stack_.empty() ? QStringLiteral("no value") : QStringLiteral("unterminated element"));
        return true;
    }

    // Keeps the first reason given. It returns false so that callers can fail and return in one
    // statement.
    bool fail(const QString &why)
    {
        if (failure_.isEmpty())
            failure_ = why;
        return false;
    }

    bool startsWith(QByteArrayView s) const
    {
        return end_ - p_ >= s.size() && memcmp(p_, s.data(), size_t(s.size())) == 0;
    }

    // p_ moves only when the terminator is found. The search begins at p_, so callers that must
    // not match inside the opening mark move past it first.
    bool skipPast(QByteArrayView terminator)
    {
        const qsizetype at = QByteArrayView(p_, end_ - p_).indexOf(terminator);
        if (at < 0)
            return fail(QStringLiteral("unterminated markup"));
        p_ += at + terminator.size();
        return true;
    }

    // The cast matters: isalnum() is undefined for negative values, which bytes above 0x7F have
    // where char is signed.
    static bool isNameChar(char c)
    {
        return isalnum(uchar(c)) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    void skipSpace()
    {
        while (p_ < end_ && isSpace(*p_))
            ++p_;
    }

    // Reads "<name attrs>", "<name/>" or "</name>" at p_.
    bool readTag(QByteArrayView &name, bool &closing, bool &selfClosing)
    {
        ++p_; // '<'
        closing = p_ < end_ && *p_ == '/';
        if (closing)
            ++p_;
        const char *nameStart = p_;
        while (p_ < end_ && isNameChar(*p_))
            ++p_;
        // A view into the input, not a copy. It stays valid while p_ moves on.
        name = QByteArrayView(nameStart, p_ - nameStart);
        selfClosing = false;
        if (name.isEmpty())
            return fail(QStringLiteral("bad tag"));
        if (!closing)
            return readAttributes(&selfClosing);
        // A closing tag may have blanks before its '>' but no attributes, and "</a/>" is refused.
        skipSpace();
        if (p_ >= end_)
            return fail(QStringLiteral("unterminated tag"));
        if (*p_ != '>')
            return fail(QStringLiteral("malformed </%1>").arg(QString::fromLatin1(name)));
        ++p_;
        return true;
    }

    // The attributes of a start tag up to its end: name="value" or name='value', each after a
    // blank. They are checked, not kept.
    bool readAttributes(bool *selfClosing)
    {
        // Each round either ends the tag or consumes one whole attribute, so the loop always moves
        // forward.
        for (;;) {
            const char *before = p_;
            skipSpace();
            if (p_ >= end_)
                return fail(QStringLiteral("unterminated tag"));
            if (*p_ == '>') {
                ++p_;
                return true;
            } else if (startsWith("/>")) {
                *selfClosing = true;
                p_ += 2;
                return true;
            }
            if (*p_ == '<')
                return fail(QStringLiteral("'<' inside a tag"));
            const char *nameStart = p_;
            while (p_ < end_ && isNameChar(*p_))
                ++p_;
            if (p_ == before || p_ == nameStart)
                return fail(QStringLiteral("malformed tag"));
            skipSpace();
            if (p_ >= end_ || *p_ != '=')
                return fail(QStringLiteral("malformed attribute"));
            ++p_;
            skipSpace();
            if (p_ >= end_ || (*p_ != '"' && *p_ != '\''))
                return fail(QStringLiteral("malformed attribute"));
            const char quote = *p_++;
            // Only the matching quote ends the value, so a '>' or the other kind of quote may
            // stand inside it.
            const char *close = static_cast<const char *>(memchr(p_, quote, size_t(end_ - p_)));
            if (!close)
                return fail(QStringLiteral("unterminated tag"));
            if (memchr(p_, '<', size_t(close - p_)))
                return fail(QStringLiteral("'<' inside a tag"));
            p_ = close + 1;
        }
    }

    // <!DOCTYPE ...>: quoted literals are skipped as wholes, and so is an internal subset, of
    // which nothing is used. Markup elsewhere in it is refused.
    bool skipDoctype()
    {
        // 9 is the length of "<!DOCTYPE", which step() has already matched.
        p_ += 9;
        while (p_ < end_) {
            const char c = *p_++;
            if (c == '>')
                return true;
            if (c == '<')
                return fail(QStringLiteral("'<' inside <!DOCTYPE>"));
            // Literals are stepped over in one go, so that a '>' or '[' inside one is not taken
            // for the end or for a subset.
            if (c == '"' || c == '\'') {
                const char *close = static_cast<const char *>(memchr(p_, c, size_t(end_ - p_)));
                if (!close)
                    break;
                if (memchr(p_, '<', size_t(close - p_)))
                    return fail(QStringLiteral("'<' inside <!DOCTYPE>"));
                p_ = close + 1;
            } else if (c == '[') {
                // The subset ends at its first ']'. The loop then goes on to the '>' that closes
                // the declaration.
                if (!skipPast("]"))
                    return false;
            }
        }
        return fail(QStringLiteral("unterminated <!DOCTYPE>"));
    }

    // Collects the character data up to the closing tag of a scalar, skipping comments and
    // taking CDATA sections as they are. With decode, references are resolved.
    bool readText(QByteArrayView name, QByteArray &text, bool decode)
    {
        // Both are reset for each element, so cdata_ speaks only of the text just read.
        text.clear();
        cdata_ = false;
        while (p_ < end_) {
            if (*p_ != '<') {
                const char *lt = static_cast<const char *>(memchr(p_, '<', size_t(end_ - p_)));
                // Decoding works on one run of text at a time, so a reference cannot continue
                // across a comment or a CDATA section.
                const char *stop = lt ? lt : end_;
                if (!decode)
                    text.append(p_, stop - p_);
                else if (!appendDecoded(p_, stop, text))
                    return fail(QStringLiteral("unknown or malformed entity in <%1>").arg(QString::fromLatin1(name)));
                p_ = stop;
                continue;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
                continue;
            }
            if (startsWith("<![CDATA[")) {
                const char *start = p_ + 9;
                // Moves past the nine bytes of the opening mark, so that the terminator is
                // searched for in the content only.
                p_ = start;
                if (!skipPast("]]>"))
                    return false;
                // p_ now stands behind "]]>", hence the 3. The content bypasses appendDecoded(),
                // so "&amp;" in a CDATA section stays five characters.
                text.append(start, p_ - 3 - start);
                cdata_ = true;
                continue;
            }
            QByteArrayView closeName;
            bool closing = false, selfClosing = false;
            if (!readTag(closeName, closing, selfClosing))
                return false;
            // Any start tag, or a closing tag of another name, ends the reading with an error:
            // scalars hold no elements.
            if (!closing || closeName != name)
                return fail(QStringLiteral("element inside <%1>").arg(QString::fromLatin1(name)));
            return true;
        }
        return fail(QStringLiteral("unterminated <%1>").arg(QString::fromLatin1(name)));
    }

    // Consumes one piece of markup at p_, a scalar together with its text and closing tag. The
    // comment and DOCTYPE tests must stay ahead of the general "<!" refusal.
    bool step()
    {
        if (startsWith("<?"))
            return skipPast("?>");
        if (startsWith("<!--"))
            return skipPast("-->");
        // Accepted only before the first element. Later on it falls through to the "<!" test and
        // is refused.
        if (startsWith("<!DOCTYPE") && stack_.empty() && !sawPlist_)
            return skipDoctype();
        if (startsWith("<!"))
            return fail(QStringLiteral("unexpected markup"));

        QByteArrayView name;
        bool closing = false, selfClosing = false;
        if (!readTag(name, closing, selfClosing))
            return false;
        if (closing)
            return close(name);

        if (name == "plist") {
            if (sawPlist_ || !stack_.empty())
                return fail(QStringLiteral("nested <plist>"));
            sawPlist_ = true;
            if (selfClosing)
                return fail(QStringLiteral("no value"));
            stack_.emplace_back(Kind::Plist);
            return true;
        }

        if (name == "key") {
            // A key is allowed only directly in a dict and only when the previous key has had its
            // value.
            if (stack_.empty() || stack_.back().kind != Kind::Dict || stack_.back().expectValue)
                return fail(QStringLiteral("<key> out of place"));
            // "<key/>" skips readText(), so the buffer is emptied here and the key becomes the
            // empty string.
            text_.clear();
            if (!selfClosing && !readText(name, text_, true))
                return false;
            Open &top = stack_.back();
            top.key = QString::fromUtf8(text_);
            top.expectValue = true;
            return true;
        }

        // Runs before the content is read, so a misplaced or surplus value is refused without
        // collecting its text.
        if (!beginValue())
            return false;

        // With maxDepth_ 2 inside <plist>, the first container compares 1 - 1 = 0, the second 1,
        // and the third 2, which is refused.
        if (name == "array" || name == "dict") {
            // The nesting is bounded for empty containers too, and for dicts that are UIDs.
            if (int(stack_.size()) - plistLevel() >= maxDepth_)
                return fail(QStringLiteral("nesting deeper than %1").arg(maxDepth_));
            const Kind kind = name == "array" ? Kind::Array : Kind::Dict;
            // An empty container never goes onto stack_. With no key it cannot be a UID, so
            // dictValue() is not needed.
            if (selfClosing)
                return deliver(kind == Kind::Array ? QVariant(QVariantList()) : QVariant(QVariantMap()));
            stack_.emplace_back(kind);
            return true;
        }
        if (name == "true" || name == "false") {
            if (!selfClosing) {
                if (!readText(name, text_, false))
                    return false;
                // Blanks and comments are accepted between the tags: "<true> </true>" is true.
                if (!QByteArrayView(text_).trimmed().isEmpty())
                    return fail(QStringLiteral("text in <%1>").arg(QString::fromLatin1(name)));
            }
            return deliver(QVariant(name == "true"));
        }
        // Strings are not trimmed, so blanks and line breaks at either end are part of the value.
        if (name == "string") {
            text_.clear();
            if (!selfClosing && !readText(name, text_, true))
                return false;
            return deliver(QVariant(QString::fromUtf8(text_)));
        }
        if (name == "integer" || name == "real" || name == "date" || name == "data") {
            text_.clear();
            // A self-closed element does not reach readText(), so the flag of an earlier element
            // has to be cleared here.
            cdata_ = false;
            // References are left undecoded, which lets scalar() see the '&' and refuse it in
            // numbers and dates.
            if (!selfClosing && !readText(name, text_, false))
                return false;
            return scalar(name, text_);
        }
        return fail(QStringLiteral("unknown element <%1>").arg(QString::fromLatin1(name)));
    }

    // <plist> takes a place on stack_ but is no level of nesting, so the depth test subtracts it.
    // A bare value has no such entry.
    int plistLevel() const { return !stack_.empty() && stack_.front().kind == Kind::Plist ? 1 : 0; }

    bool beginValue()
    {
        // Arrays, dicts and scalars each count once; keys do not.
        if (++objects_ > maxObjects_)
            return fail(QStringLiteral("more than %1 values").arg(maxObjects_));
        if (stack_.empty())
            return true; // a bare value without <plist>
        const Open &top = stack_.back();
        if (top.kind == Kind::Dict && !top.expectValue)
            return fail(QStringLiteral("dict value without a key"));
        if (top.kind == Kind::Plist && top.hasValue)
            return fail(QStringLiteral("more than one value in <plist>"));
        return true;
    }

    // Hands a finished value to the container it is in, or makes it the result.
    bool deliver(QVariant value)
    {
        if (stack_.empty()) {
            result_ = std::move(value);
            return true;
        }
        // Relies on beginValue() having accepted the value: a dict on top has its key set, and
        // <plist> is still empty.
        Open &top = stack_.back();
        switch (top.kind) {
        case Kind::Plist:
            top.value = std::move(value);
            top.hasValue = true;
            break;
        case Kind::Array:
            top.list.append(std::move(value));
            break;
        // The end of the map is passed as a position hint, which makes insertion cheap for sorted
        // keys. For other keys the map finds the right place itself.
        case Kind::Dict:
            // A key given twice keeps its last value. Keys written in order go in at the end.
            top.map.insert(top.map.cend(), top.key, value);
            top.expectValue = false;
            break;
        }
        return true;
    }

    bool close(QByteArrayView name)
    {
        if (stack_.empty())
            return fail(QStringLiteral("unbalanced </%1>").arg(QString::fromLatin1(name)));
        Open &top = stack_.back();
        const char *expected = top.kind == Kind::Plist ? "plist" : top.kind == Kind::Array ? "array" : "dict";
        if (name != expected)
            return fail(QStringLiteral("</%1> closes <%2>").arg(QString::fromLatin1(name), QLatin1String(expected)));
        if (top.kind == Kind::Dict && top.expectValue)
            return fail(QStringLiteral("dict key without a value"));
        if (top.kind == Kind::Plist && !top.hasValue)
            return fail(QStringLiteral("no value"));
        // Moved out before the pop, because deliver() must find the parent on top of stack_. After
        // pop_back() the reference top is no longer valid.
        Open done = std::move(top);
        stack_.pop_back();
        switch (done.kind) {
        case Kind::Plist:
            // Setting result_ ends the loop in parse().
            result_ = std::move(done.value);
            return true;
        case Kind::Array:
            return deliver(QVariant(std::move(done.list)));
        case Kind::Dict:
            return deliver(dictValue(std::move(done.map)));
        }
        return false;
    }

    // In XML a keyed-archive UID is written as a dict holding only "CF$UID".
    static QVariant dictValue(QVariantMap map)
    {
        if (map.size() == 1) {
            const auto it = map.cbegin();
            // The type test leaves a dict alone when the value is, say, a string or a boolean.
            // Integers arrive as LongLong because parseInteger() yields qint64.
            if (it.key() == QLatin1String("CF$UID") && it.value().typeId() == QMetaType::LongLong) {
                // Integers above 2^63 - 1 have wrapped to negative values by now, so the test for
                // v >= 0 keeps them from becoming UIDs. A dict with a value outside the range
                // stays a dict.
                const qint64 v = it.value().toLongLong();
                if (v >= 0 && quint64(v) <= kMaxUid)
                    return QVariant::fromValue(PlistUid{quint64(v)});
            }
        }
        return QVariant(std::move(map));
    }

    // Turns the text of a data, integer, real or date element into its value and delivers it. The
    // element is refused when its text does not fit its kind.
    bool scalar(QByteArrayView name, const QByteArray &raw)
    {
        const auto bad = [&] { return fail(QStringLiteral("malformed <%1>").arg(QString::fromLatin1(name))); };
        // Works on the untrimmed text, as blanks may stand anywhere in it. Empty data is accepted,
        // and so are CDATA sections.
        if (name == "data") {
            for (char c : raw)
                if (!(isalnum(uchar(c)) || c == '+' || c == '/' || c == '=' || isSpace(c)))
                    return bad();
            return deliver(QVariant(Base64::decode(raw)));
        }
        const QByteArrayView text = QByteArrayView(raw).trimmed();
        // The empty test also protects parseInteger() and parseReal(), which read the first byte
        // unchecked. It is what refuses "<integer/>".
        if (text.isEmpty() || text.contains('&') || cdata_)
            return bad();
        if (name == "integer") {
            const std::optional<qint64> v = parseInteger(text);
            return v ? deliver(QVariant(*v)) : bad();
        }
        if (name == "real") {
            const std::optional<double> v = parseReal(text);
            return v ? deliver(QVariant(*v)) : bad();
        }
        const std::optional<double> seconds = parseDate(text);
        if (!seconds)
            return bad();
        // parseDate() limits each field by itself; this limits the resulting instant.
        if (!(*seconds >= kMinPlistDate && *seconds <= kMaxPlistDate))
            return fail(QStringLiteral("date out of range"));
        // parseDate() counts whole seconds, so the conversion to qint64 loses nothing.
        return deliver(QVariant(referenceDate().addSecs(qint64(*seconds))));
    }

    const char *p_;
    const char *end_;
    int maxDepth_;
    qsizetype maxObjects_;
    qsizetype objects_ = 0;
    std::vector<Open> stack_;
    bool sawPlist_ = false;
    bool cdata_ = false;
    // Holds the text of the element being read. It is shared by all scalars and keys, so its
    // content lasts only until the next one.
    QByteArray text_;
    // Whether it holds a value is what tells parse() to stop, so it must be set only when the
    // outermost value is complete.
    std::optional<QVariant> result_;
    QString failure_;
};

} // namespace

// Returns nothing on failure and then puts the reason into failure, if that is not null. Both
// limits are inclusive: maxObjects values and maxDepth levels are still accepted.
std::optional<QVariant> readXmlPlist(const QByteArray &bytes, int maxDepth, qsizetype maxObjects, QString *failure)
{
    return XmlPlistReader(bytes, maxDepth, maxObjects).run(failure);
}

} // namespace platform::plist_detail
