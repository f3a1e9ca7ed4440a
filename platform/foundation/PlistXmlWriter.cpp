/*
 * Turns a QVariant tree into the text of an XML property list. One recursive function picks the
 * element for each value by its metatype and appends it to a shared output buffer, calling itself
 * for the items of arrays and dicts. The first failure stores its reason and returns false through
 * every level, so the half-written buffer never reaches the caller. Each writer object serves one
 * document, because the buffer is moved out at the end.
 */
#include "platform/foundation/PlistXml_p.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/PlistBinaryCheck_p.h"
#include "platform/foundation/PlistValue.h"

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <limits>

namespace platform::plist_detail {

namespace {

constexpr quint64 kMaxUid = 0xFFFFFFFFu;
// A multiple of 4, so a line break falls between whole base64 groups and not inside one.
constexpr qsizetype kDataLineLength = 68;

// Plist dates count from this moment; the day offset in civilFromDaysSince2001 is tied to it.
QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

struct Civil {
    qint64 year;
    int month, day;
};

// The proleptic Gregorian date of a day counted from 2001-01-01.
Civil civilFromDaysSince2001(qint64 days)
{
    // Counted in years that start on March 1, so the leap day ends a year.
    const qint64 z = days + 719468 + 11323;
    // An era is 400 Gregorian years, 146097 days. Division truncates toward zero, so a negative z
    // is shifted first to round down, which keeps dayOfEra within 0 to 146096. Day 0 gives z =
    // 730791, era 5 and dayOfEra 306.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    // The corrections take out the leap days seen so far, so that dividing by 365 cannot run into
    // the next year early. The last one keeps day 146096, the leap day closing the era, in year
    // 399.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March follow a pattern of 153 days per five months, which makes integer
    // arithmetic enough. For dayOfYear 306, mp is 1532 / 153 = 10, the day is 306 - 306 + 1 = 1
    // and the month 10 - 9 = 1.
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began the March before, so they belong to the next
    // calendar year: era 5 and yearOfEra 0 with month 1 give 2001.
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// Pads with zeros on the left up to width, so 7 becomes "07" at width 2. A longer number is kept
// whole. The value must not be negative, as the zeros would land before the sign.
void appendDigits(QByteArray &out, qint64 value, int width)
{
    const QByteArray digits = QByteArray::number(value);
    if (digits.size() < width)
        out.append(width - digits.size(), '0');
    out += digits;
}

class XmlPlistWriter {
public:
    explicit XmlPlistWriter(int maxDepth) : maxDepth_(maxDepth) {}

    std::optional<QByteArray> run(const QVariant &value, QString *failure)
    {
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n";
        // On failure the caller's string receives the reason; on success it is left as it was.
        // failure may be null.
        if (!write(value, 0)) {
            if (failure)
                *failure = failure_;
            return std::nullopt;
        }
        out_ += "</plist>\n";
        return std::move(out_);
    }

private:
    // Returns false so that a caller can record the reason and give up in one statement.
    bool fail(const QString &why)
    {
        failure_ = why;
        return false;
    }

    void indent(int depth) { out_.append(depth, '\t'); }

    // Markup characters are escaped; CR too, since a conforming reader would turn a raw one into
    // LF. Every other character goes out as it is.
    bool appendText(const QString &s)
    {
        // XML 1.0 has no way to write U+0000, not even as a character reference, so the text is
        // refused before any of it is appended.
        if (s.contains(QChar(0)))
            return false;
        const QByteArray utf8 = s.toUtf8();
        // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
        // above and cannot be mistaken for markup.
        for (const char c : utf8) {
            switch (c) {
            case '&': out_ += "&amp;"; break;
            case '<': out_ += "&lt;"; break;
            case '>': out_ += "&gt;"; break;
            case '\r': out_ += "&#13;"; break;
            default: out_ += c; break;
            }
        }
        return true;
    }

    // text goes out unescaped, so it must hold no markup characters; the numbers and dates passed
    // here have none.
    void element(int depth, const char *name, const QByteArray &text)
    {
        indent(depth);
        out_ += '<';
        out_ += name;
        out_ += '>';
        out_ += text;
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

    void integer(int depth, qint64 v) { element(depth, "integer", QByteArray::number(v)); }

    void real(int depth, double v)
    {
        if (std::isnan(v)) {
            element(depth, "real", "nan");
        } else if (std::isinf(v)) {
            element(depth, "real", v > 0 ? "+infinity" : "-infinity");
        } else {
            char buffer[32];
            // Without a precision, to_chars gives the shortest digits that read back as the same
            // double, whatever the locale, so 0.1 stays "0.1". These take at most 24 characters.
            // No terminator is written, hence the length taken from r.ptr.
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
            element(depth, "real", QByteArray(buffer, r.ptr - buffer));
        }
    }

    void data(int depth, const QByteArray &bytes)
    {
        if (bytes.isEmpty()) {
            indent(depth);
            out_ += "<data></data>\n";
            return;
        }
        const QByteArray text = Base64::encode(bytes);
        indent(depth);
        out_ += "<data>\n";
        // The last line takes what is left: 150 characters make lines of 68, 68 and 14.
        for (qsizetype i = 0; i < text.size(); i += kDataLineLength) {
            indent(depth);
            out_.append(text.constData() + i, std::min(kDataLineLength, text.size() - i));
            out_ += '\n';
        }
        indent(depth);
        out_ += "</data>\n";
    }

    bool date(int depth, const QDateTime &dt)
    {
        // Must come first: msecsTo returns 0 for an invalid date, which would then be written as
        // the reference date itself.
        if (!dt.isValid())
            return fail(QStringLiteral("invalid date"));
        const double exact = double(referenceDate().msecsTo(dt)) / 1000.0;
        // Checked before the conversion to whole seconds, and it keeps the year within the four
        // digits written below.
        if (!(exact >= kMinPlistDate && exact <= kMaxPlistDate))
            return fail(QStringLiteral("date outside years 0 to 9999"));
        // The XML form has whole seconds: a fraction goes toward the earlier second.
        const qint64 seconds = qint64(std::floor(exact));
        // Rounds down for times before 2001 so that inDay stays within 0 to 86399. Half a second
        // before the reference gives seconds = -1, days = -1 and inDay = 86399, written as
        // 2000-12-31T23:59:59Z.
        const qint64 days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
        const qint64 inDay = seconds - days * 86400;
        const Civil c = civilFromDaysSince2001(days);
        QByteArray text;
        appendDigits(text, c.year, 4);
        text += '-';
        appendDigits(text, c.month, 2);
        text += '-';
        appendDigits(text, c.day, 2);
        text += 'T';
        appendDigits(text, inDay / 3600, 2);
        text += ':';
        appendDigits(text, inDay / 60 % 60, 2);
        text += ':';
        appendDigits(text, inDay % 60, 2);
        text += 'Z';
        element(depth, "date", text);
        return true;
    }

    bool key(int depth, const QString &k)
    {
        indent(depth);
        out_ += "<key>";
        // The opening tag is already in the buffer when this fails; that does no harm, since run
        // drops the buffer.
        if (!appendText(k))
            return fail(QStringLiteral("key holds U+0000"));
        out_ += "</key>\n";
        return true;
    }

    // Appends one value with its line breaks, indented by depth, which is also the number of
    // containers around it. False means failure_ is set and the whole document is given up.
    bool write(const QVariant &value, int depth)
    {
        const int type = value.metaType().id();
        switch (type) {
        case QMetaType::Bool:
            indent(depth);
            out_ += value.toBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            integer(depth, value.toLongLong());
            return true;
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            // Compared while still unsigned; after the cast, a value of 2^63 or more would come
            // out negative.
            if (v > qulonglong(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("integer %1 does not fit 64 signed bits").arg(v));
            integer(depth, qint64(v));
            return true;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            // A float is widened first, so 0.1f is written with the digits of the double it
            // becomes, 0.10000000149011612.
            real(depth, value.toDouble());
            return true;
        case QMetaType::QString:
            indent(depth);
            out_ += "<string>";
            if (!appendText(value.toString()))
                return fail(QStringLiteral("string holds U+0000"));
            out_ += "</string>\n";
            return true;
        case QMetaType::QByteArray:
            data(depth, value.toByteArray());
            return true;
        case QMetaType::QDateTime:
            return date(depth, value.toDateTime());
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            // The limit counts containers only and applies to empty ones too. With maxDepth_ 1 a
            // top-level array may hold strings but no array or dict; the check also bounds the
            // recursion.
            if (depth >= maxDepth_)
                return fail(QStringLiteral("nesting deeper than %1").arg(maxDepth_));
            const QVariantList list = value.toList();
            indent(depth);
            if (list.isEmpty()) {
                out_ += "<array/>\n";
                return true;
            }
            out_ += "<array>\n";
            for (const QVariant &item : list) {
                if (!write(item, depth + 1))
                    return false;
            }
            indent(depth);
            out_ += "</array>\n";
            return true;
        }
        case QMetaType::QVariantMap: {
            if (depth >= maxDepth_)
                return fail(QStringLiteral("nesting deeper than %1").arg(maxDepth_));
            const QVariantMap map = value.toMap();
            indent(depth);
            if (map.isEmpty()) {
                out_ += "<dict/>\n";
                return true;
            }
            out_ += "<dict>\n";
            // QVariantMap iterates in key order, so equal maps give equal text.
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!key(depth + 1, it.key()) || !write(it.value(), depth + 1))
                    return false;
            }
            indent(depth);
            out_ += "</dict>\n";
            return true;
        }
        default:
            break;
        }
        // The id of a registered custom type is not a constant expression, so it cannot be a case
        // label above. The uid is written as a dict with the single key CF$UID, and this dict does
        // not count toward maxDepth_.
        if (type == qMetaTypeId<PlistUid>()) {
            const quint64 uid = value.value<PlistUid>().value;
            if (uid > kMaxUid)
                return fail(QStringLiteral("uid %1 does not fit 32 bits").arg(uid));
            indent(depth);
            out_ += "<dict>\n";
            indent(depth + 1);
            out_ += "<key>CF$UID</key>\n";
            integer(depth + 1, qint64(uid));
            indent(depth);
            out_ += "</dict>\n";
            return true;
        }
        if (!value.isValid())
            return fail(QStringLiteral("null value"));
        return fail(QStringLiteral("unsupported type %1").arg(QLatin1String(value.typeName())));
    }

    int maxDepth_;
    QByteArray out_;
    QString failure_;
};

} // namespace

std::optional<QByteArray> writeXmlPlist(const QVariant &value, int maxDepth, QString *failure)
{
    return XmlPlistWriter(maxDepth).run(value, failure);
}

} // namespace platform::plist_detail
