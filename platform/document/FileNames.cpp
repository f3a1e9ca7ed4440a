/*
 * Finds folder entries whose names are not valid UTF-8 and turns such names into printable text.
 * Names are read as raw bytes with readdir, and both functions rest on one strict decoder check.
 */
#include "platform/document/FileNames.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::FileNames {

namespace {

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder runs only when its result is converted to a QString, so hasError means nothing
    // without this line.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The length of the valid UTF-8 sequence at the start of bytes, 0 when there is none.
qsizetype validSequenceAt(const char *bytes, qsizetype available)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // A continuation byte, 0x80 to 0xBF, cannot start a sequence and gives 0. The lead byte sets
    // only the length; the decoder judges the rest.
    const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > available)
        return 0;
    return isValidUtf8(QByteArray(bytes, length)) ? length : 0;
}

} // namespace

QList<QByteArray> undecodableEntries(const QString &folder)
{
    QList<QByteArray> names;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const struct dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isValidUtf8(name))
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

QString escaped(const QByteArray &name)
{
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        const qsizetype length = validSequenceAt(name.constData() + i, name.size() - i);
        const auto byte = static_cast<unsigned char>(name.at(i));
        // The bytes 61 FF 5C become a\xFF\x5C. Escaping the backslash too keeps a literal "\xFF"
        // in a name distinct from an escaped byte.
        if (length > 0 && byte != '\\' && byte >= 0x20 && byte != 0x7F) {
            out += QString::fromUtf8(name.constData() + i, length);
            i += length;
        } else {
            out += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
        }
    }
    return out;
}

} // namespace platform::FileNames
