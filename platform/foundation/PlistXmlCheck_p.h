/*
 * Decides in one forward walk whether the bytes form a single well-built value, without building
 * that value. run() moves p_ along and hands each '<' to step(), which reads the tag and, for a
 * value, calls beginValue() before its content and endValue() after it. Open containers wait on
 * stack_, whose top decides what may come next; close() pops it and reports the container to its
 * parent as a finished value. A failure travels up as false, with the reason already in result_.
 * The position and counts are not reset, so an instance serves one run().
 */
#pragma once

// Structural check of an XML property list, run before the bytes reach libplist. libplist's XML
// reader accepts a dict key without a value, reads "abc" as the integer 0 and garbage as a date,
// and builds any nesting depth, which its recursive writer and free then overflow the stack on.
// This scanner rejects all of that without recursion, and counts depth and values on the way.

#include <QByteArray>
#include <QString>

#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

namespace platform::plist_detail {

// ok is false by default, so a result nobody filled in reads as a refusal.
struct XmlCheckResult {
    bool ok = false;
    QString reason;
};

// The helpers share p_ as the one read position: each starts there and, on success, leaves it just
// past what it consumed. After a failure its place means nothing and the scan has to stop.
class XmlPlistCheck {
public:
    // Only pointers into bytes are kept, so the array must outlive this object and stay unchanged
    // while it runs.
    XmlPlistCheck(const QByteArray &bytes, int maxDepth, qsizetype maxObjects)
        : p_(bytes.constData()), end_(bytes.constData() + bytes.size()), maxDepth_(maxDepth),
          maxObjects_(maxObjects)
    {
    }

    // Bytes after the end of the value are not examined: for "<true/>junk", step() sets finished_
    // at the tag and the loop stops.
    XmlCheckResult run()
    {
        if (p_ == end_)
            return fail("empty input");
        // The search covers the whole input before the scan starts, so a NUL inside a comment or
        // after the value is refused as well. UTF-16 input fails here too.
        if (memchr(p_, '\0', size_t(end_ - p_)))
            return fail("NUL byte in XML");
        // The UTF-8 byte order mark has to be stepped over, or its first byte would count as text
        // outside an element.
        if (end_ - p_ >= 3 && uchar(p_[0]) == 0xEF && uchar(p_[1]) == 0xBB && uchar(p_[2]) == 0xBF)
            p_ += 3;
        bool sawPlist = false;
        while (p_ < end_ && !finished_) {
            if (*p_ != '<') {
                // Text is only meaningful inside scalar elements; elsewhere it must be blank.
                if (!isSpace(*p_))
                    return fail("text outside an element");
                ++p_;
                continue;
            }
            // step() returns false only after fail() has filled result_; a new failure path in it
            // must do the same.
            if (!step(sawPlist))
                return result_;
        }
        // The input ran out first. An empty stack_ then means that no value was begun, because
        // closing the outermost element would have set finished_.
        if (!finished_)
            return fail(stack_.empty() ? "no value" : "unterminated element");
        return {true, {}};
    }

private:
    enum class Kind { Plist, Array, Dict };
    // An element whose closing tag is still to come. Scalars are never pushed, as step() reads
    // them to their end in one go.
    struct Open {
        Kind kind;
        bool expectValue = false; // dict: a key was read, its value must follow
        // Stays 0 or 1, because beginValue() refuses a second value.
        int values = 0;           // plist: values seen
    };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // run() returns this result directly. The bool helpers write "fail(...), false", where the
    // comma operator drops the result and yields false.
    XmlCheckResult fail(const QString &why)
    {
        result_ = {false, why};
        return result_;
    }

    // The search starts at p_ itself, and p_ moves only on a match. With fewer than n bytes left
    // the loop body never runs and the markup counts as unterminated.
    bool skipPast(const char *terminator)
    {
        const size_t n = strlen(terminator);
        for (const char *q = p_; q + n <= end_; ++q) {
            if (memcmp(q, terminator, n) == 0) {
                p_ = q + n;
                return true;
            }
        }
        fail(QStringLiteral("unterminated markup"));
        return false;
    }

    bool startsWith(const char *s) const
    {
        const size_t n = strlen(s);
        return size_t(end_ - p_) >= n && memcmp(p_, s, n) == 0;
    }

    // Reads "<name attrs>" or "<name/>" or "</name>" at p_.
    bool readTag(QByteArray &name, bool &closing, bool &selfClosing)
    {
        // The caller has already seen the '<' at p_, so it is skipped unchecked.
        ++p_; // '<'
        closing = p_ < end_ && *p_ == '/';
        if (closing)
            ++p_;
        const char *nameStart = p_;
        while (p_ < end_ && (isalnum(uchar(*p_)) || *p_ == '_' || *p_ == '-' || *p_ == ':' || *p_ == '.'))
            ++p_;
        name = QByteArray(nameStart, p_ - nameStart);
        // A blank or other foreign character right after '<' or '</' leaves the name empty.
        if (name.isEmpty()) {
            fail(QStringLiteral("bad tag"));
            return false;
        }
        // A tag ends at the first '>', quotes or not, as libplist reads it; a '<' inside a tag
        // is refused, so both readers always agree on where elements start.
        while (p_ < end_) {
            if (*p_ == '<') {
                fail(QStringLiteral("'<' inside a tag"));
                return false;
            }
            if (*p_ == '>') {
                // In "<array/>" the byte before '>' is the slash, so attributes need no parsing.
                // The name has at least one character, so p_[-1] lies inside the tag.
                selfClosing = p_[-1] == '/';
                ++p_;
                return true;
            }
            ++p_;
        }
        fail(QStringLiteral("unterminated tag"));
        return false;
    }

    // Collects character data up to the closing tag of a scalar, allowing comments and CDATA.
    bool readText(const QByteArray &name, QByteArray *text)
    {
        while (p_ < end_) {
            if (*p_ != '<') {
                // Text up to the next '<' is taken in one piece. If there is none, p_ becomes
                // end_, the loop ends and the element is reported as unterminated.
                const char *lt = static_cast<const char *>(memchr(p_, '<', size_t(end_ - p_)));
                const char *stop = lt ? lt : end_;
                if (text)
                    text->append(p_, stop - p_);
                p_ = stop;
                continue;
            }
            if (startsWith("<!--")) {
                // A comment adds nothing and does not split the text: "1<!-- x -->2" collects
                // "12".
                if (!skipPast("-->"))
                    return false;
                continue;
            }
            if (startsWith("<![CDATA[")) {
                // 9 is the length of "<![CDATA[". p_ moves past it first, so the search for "]]>"
                // sees only the content.
                const char *start = p_ + 9;
                p_ = start;
                if (!skipPast("]]>"))
                    return false;
                // skipPast() left p_ behind the three bytes of "]]>", so the content ends at p_ -
                // 3.
                if (text)
                    text->append(start, p_ - 3 - start);
                // Kept for checkScalar(), which refuses CDATA in numbers and dates; step() clears
                // it before each scalar.
                cdata_ = true;
                continue;
            }
            QByteArray closeName;
            bool closing = false, selfClosing = false;
            if (!readTag(closeName, closing, selfClosing))
                return false;
            if (!closing || closeName != name) {
                fail(QStringLiteral("element inside <%1>").arg(QString::fromLatin1(name)));
                return false;
            }
            return true;
        }
        fail(QStringLiteral("unterminated <%1>").arg(QString::fromLatin1(name)));
        return false;
    }

    // Handles one piece of markup at p_. The general "<!" refusal must come after the comment and
    // DOCTYPE tests, since those begin with the same two characters.
    bool step(bool &sawPlist)
    {
        if (startsWith("<?"))
            return skipPast("?>");
        if (startsWith("<!--"))
            return skipPast("-->");
        if (startsWith("<!DOCTYPE")) {
            // An internal subset is skipped as a whole; libplist expands no declared entities.
            const char *bracket = static_cast<const char *>(memchr(p_, '[', size_t(end_ - p_)));
            // Both searches run over the whole rest of the input. A '[' beyond the first '>'
            // belongs to later content, such as a CDATA section, and does not open an internal
            // subset.
            const char *close = static_cast<const char *>(memchr(p_, '>', size_t(end_ - p_)));
            if (bracket && close && bracket < close)
                return skipPast("]>");
            return skipPast(">");
        }
        if (startsWith("<!"))
            return fail(QStringLiteral("unexpected markup")), false;

        QByteArray name;
        bool closing = false, selfClosing = false;
        if (!readTag(name, closing, selfClosing))
            return false;

        if (closing)
            return close(name);

        if (name == "plist") {
            if (sawPlist || !stack_.empty())
                return fail(QStringLiteral("nested <plist>")), false;
            sawPlist = true;
            if (selfClosing)
                return fail(QStringLiteral("no value")), false;
            stack_.push_back({Kind::Plist});
            return true;
        }

        // A key is no value: it is not counted in objects_ and only sets expectValue. While that
        // is set, a second key in a row is refused.
        if (name == "key") {
            if (stack_.empty() || stack_.back().kind != Kind::Dict || stack_.back().expectValue)
                return fail(QStringLiteral("<key> out of place")), false;
            if (!selfClosing && !readText(name, nullptr))
                return false;
            stack_.back().expectValue = true;
            return true;
        }

        if (!beginValue())
            return false;

        if (name == "array" || name == "dict") {
            if (selfClosing)
                return endValue();
            // With maxDepth_ 2 inside <plist>, the first container sees 1 - 1 = 0, the second 1,
            // and the third 2, which is refused.
            if (int(stack_.size()) - plistLevel() >= maxDepth_)
                return fail(QStringLiteral("nesting deeper than %1").arg(maxDepth_)), false;
            stack_.push_back({name == "array" ? Kind::Array : Kind::Dict});
            return true;
        }
        if (name == "true" || name == "false") {
            if (!selfClosing) {
                QByteArray text;
                if (!readText(name, &text))
                    return false;
                if (!text.trimmed().isEmpty())
                    return fail(QStringLiteral("text in <%1>").arg(QString::fromLatin1(name))), false;
            }
            return endValue();
        }
        if (name == "string" || name == "integer" || name == "real" || name == "date" || name == "data") {
            QByteArray text;
            cdata_ = false;
            // String text is not collected because nothing in it is checked; the other kinds need
            // theirs for checkScalar().
            if (!selfClosing && !readText(name, name == "string" ? nullptr : &text))
                return false;
            if (name != "string" && !checkScalar(name, text))
                return false;
            return endValue();
        }
        return fail(QStringLiteral("unknown element <%1>").arg(QString::fromLatin1(name))), false;
    }

    // The <plist> wrapper occupies a place on stack_ but is not a level of arrays and dicts, so
    // the depth test subtracts it.
    int plistLevel() const { return !stack_.empty() && stack_.front().kind == Kind::Plist ? 1 : 0; }

    // Called before a value's content is read. Containers and scalars each count once towards
    // maxObjects_.
    bool beginValue()
    {
        if (++objects_ > maxObjects_)
            return fail(QStringLiteral("more than %1 values").arg(maxObjects_)), false;
        if (stack_.empty())
            return true; // a bare value without <plist>
        Open &top = stack_.back();
        if (top.kind == Kind::Dict && !top.expectValue)
            return fail(QStringLiteral("dict value without a key")), false;
        if (top.kind == Kind::Plist && top.values > 0)
            return fail(QStringLiteral("more than one value in <plist>")), false;
        return true;
    }

    // Tells the parent that a value is complete: a dict may take its next key, and <plist> is
    // full. Without a parent, the whole scan is finished.
    bool endValue()
    {
        if (stack_.empty()) {
            finished_ = true;
            return true;
        }
        Open &top = stack_.back();
        if (top.kind == Kind::Dict)
            top.expectValue = false;
        else if (top.kind == Kind::Plist)
            ++top.values;
        return true;
    }

    bool close(const QByteArray &name)
    {
        if (stack_.empty())
            return fail(QStringLiteral("unbalanced </%1>").arg(QString::fromLatin1(name))), false;
        // A copy, because pop_back() destroys the element while its kind is still needed.
        const Open top = stack_.back();
        const char *expected = top.kind == Kind::Plist ? "plist" : top.kind == Kind::Array ? "array" : "dict";
        if (name != expected)
            return fail(QStringLiteral("</%1> closes <%2>").arg(QString::fromLatin1(name), QLatin1String(expected))), false;
        if (top.kind == Kind::Dict && top.expectValue)
            return fail(QStringLiteral("dict key without a value")), false;
        if (top.kind == Kind::Plist && top.values == 0)
            return fail(QStringLiteral("no value")), false;
        stack_.pop_back();
        if (top.kind == Kind::Plist) {
            finished_ = true;
            return true;
        }
        // The closed container is itself a value of the element now on top.
        return endValue();
    }

    bool checkScalar(const QByteArray &name, const QByteArray &raw)
    {
        const QByteArray text = raw.trimmed();
        const auto bad = [&] {
            return fail(QStringLiteral("malformed <%1>").arg(QString::fromLatin1(name))), false;
        };
        // Only the alphabet is tested here, not grouping or padding. Empty data is accepted.
        if (name == "data") {
            for (char c : raw)
                if (!(isalnum(uchar(c)) || c == '+' || c == '/' || c == '=' || isSpace(c)))
                    return bad();
            return true;
        }
        // Empty text has to be turned away here, since isInteger() and isReal() read the first
        // byte unchecked.
        if (text.isEmpty() || text.contains('&') || cdata_)
            return bad();
        if (name == "integer")
            return isInteger(text) || bad();
        if (name == "real")
            return isReal(text) || bad();
        return isDate(text) || bad();
    }

    static bool isInteger(const QByteArray &t)
    {
        const char *b = t.constBegin(), *e = t.constEnd();
        bool negative = false;
        if (*b == '-' || *b == '+')
            negative = *b++ == '-';
        int base = 10;
        // More than two characters must remain, so a digit position follows the prefix. A bare
        // "0x" is read as decimal, stops at the 'x' and is refused.
        if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
            base = 16;
            b += 2;
        }
        if (b == e)
            return false;
        unsigned long long v = 0;
        // For an unsigned type from_chars takes no sign, so "+-5" fails, and the test of r.ptr
        // refuses "12abc".
        const auto r = std::from_chars(b, e, v, base);
        if (r.ec != std::errc() || r.ptr != e)
            return false;
        // libplist keeps 64 bits: a negative value must fit int64, a positive one uint64.
        return !negative || v <= 9223372036854775808ull;
    }

    static bool isReal(const QByteArray &t)
    {
        const QByteArray l = t.toLower();
        if (l == "nan" || l == "inf" || l == "+inf" || l == "-inf" || l == "infinity"
            || l == "+infinity" || l == "-infinity")
            return true;
        const char *b = t.constBegin(), *e = t.constEnd();
        if (*b == '+')
            ++b;
        double v = 0;
        const auto r = std::from_chars(b, e, v);
        // A number too large or too small for a double, such as 1e999, is still well formed and
        // passes.
        return (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) && r.ptr == e;
    }

    // YYYY-MM-DDTHH:MM:SSZ, with an optional fraction; libplist ignores any other zone.
    static bool isDate(const QByteArray &t)
    {
        const char *p = t.constBegin(), *e = t.constEnd();
        // Reads up to max digits and needs at least min. The largest max used is nine, which fits
        // an int.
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
            return false;
        if (p < e && *p == '.') {
            ++p;
            int frac;
            if (!digits(1, 9, frac))
                return false;
        }
        if (!lit('Z') || p != e)
            return false;
        // The day is not compared with its month, so February 31 passes. Second 60 allows for a
        // leap second.
        return mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 60;
    }

    const char *p_;
    const char *end_;
    int maxDepth_;
    qsizetype maxObjects_;
    qsizetype objects_ = 0;
    std::vector<Open> stack_;
    bool finished_ = false;
    bool cdata_ = false;
    XmlCheckResult result_;
};

} // namespace platform::plist_detail
