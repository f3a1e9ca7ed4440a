/*
 * Keeps a file's colour label as a three-bit number inside a 32-byte extended attribute, and
 * supplies the names and colours for those numbers. Setting a label reads the attribute first,
 * changes only the three bits and writes everything back, so the other bytes survive. The read and
 * the write are separate steps, so a change made by another program in between is lost.
 */
#include "platform/xattr/FileLabels.h"

#include "platform/xattr/ExtendedAttributes.h"

#include <array>
#include <cerrno>

namespace platform {

namespace {

const QString finderInfoName = QStringLiteral("com.apple.FinderInfo");
constexpr qsizetype finderInfoSize = 32;
constexpr int flagsByte = 9;
// Binary 1110: bits 1 to 3, so the number is shifted by one when it is stored and read.
constexpr char colorBits = 0x0E;

} // namespace

std::optional<int> FileLabels::labelNumber(const QString &path, Error *error)
{
    Error readError;
    const std::optional<QByteArray> info = ExtendedAttributes::value(path, finderInfoName, &readError);
    // An empty result alone is ambiguous; only the error tells a failed read from a missing
    // attribute, which means label 0.
    if (readError) {
        if (error)
            *error = readError;
        return std::nullopt;
    }
    // An attribute of the wrong length reads as no label, although setLabelNumber() refuses to
    // change it.
    if (!info || info->size() != finderInfoSize)
        return 0;
    // A byte of 0x4D gives 0x4D & 0x0E = 0x0C, shifted to 6, which is "Red".
    return (info->at(flagsByte) & colorBits) >> 1;
}

bool FileLabels::setLabelNumber(const QString &path, int number, Error *error)
{
    if (number < 0 || number >= LabelCount) {
        if (error)
            *error = Error::make(PosixErrorDomain, EINVAL, QStringLiteral("No label number %1").arg(number));
        return false;
    }
    Error readError;
    std::optional<QByteArray> info = ExtendedAttributes::value(path, finderInfoName, &readError);
    if (readError) {
        if (error)
            *error = readError;
        return false;
    }
    if (info && info->size() != finderInfoSize) {
        if (error)
            *error = Error::make(PosixErrorDomain, EINVAL,
                                 QStringLiteral("The Finder information of \"%1\" is damaged").arg(path));
        return false;
    }
    QByteArray bytes = info ? *info : QByteArray(finderInfoSize, '\0');
    // Clears the old colour before adding the new one: 0x43 with label 6 becomes 0x41 | 0x0C =
    // 0x4D.
    bytes[flagsByte] = char((bytes.at(flagsByte) & ~colorBits) | (number << 1));
    // Clearing the label of a file without the attribute also ends here, and succeeds because
    // removing a missing attribute does.
    if (bytes.count('\0') == finderInfoSize)
        return ExtendedAttributes::removeValue(path, finderInfoName, error);
    return ExtendedAttributes::setValue(path, finderInfoName, bytes, error);
}

QStringList FileLabels::labelNames()
{
    return {QStringLiteral("None"), QStringLiteral("Gray"), QStringLiteral("Green"), QStringLiteral("Purple"),
            QStringLiteral("Blue"), QStringLiteral("Yellow"), QStringLiteral("Red"), QStringLiteral("Orange")};
}

QColor FileLabels::labelColor(qint64 number)
{
    static const std::array<QColor, LabelCount> colors = {
        QColor(255, 255, 255), QColor(143, 143, 148), QColor(97, 204, 74),  QColor(178, 107, 214),
        QColor(64, 143, 245),  QColor(250, 214, 61),  QColor(247, 84, 79),  QColor(250, 163, 51),
    };
    // The range is checked on the full 64-bit value before the cast, so -1 and 8 both give colour
    // 0.
    return colors[size_t(number >= 0 && number < LabelCount ? number : 0)];
}

} // namespace platform
