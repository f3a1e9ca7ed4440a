#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvik::font_detail {

// A face loaded from a font file, as the cache of loaded files keeps it.
struct LoadedFile {
    QString postScriptName;
    QString family;
    QString styleName;
    int weight = 400; // OpenType weight, as QFont::Weight counts
    bool italic = false;
    QByteArray data;
};

// A system face found by its PostScript name.
struct SystemFace {
    QString family;
    QString styleName;
    int weight = 400;
    bool italic = false;
    QString file;
};

// The cached face of the file, loading it on first use; none when the file holds no font.
const LoadedFile *loadedFile(const QString &path);
std::optional<SystemFace> systemFace(const QString &postScriptName);

// The PostScript name (name ID 6) of an sfnt "name" table; empty when there is none.
QString postScriptNameFromNameTable(const QByteArray &table);

// The bytes of a regular file of at most `maxSize` bytes, read without blocking on anything
// else (a FIFO or a device is refused before it is read).
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize);

} // namespace orvik::font_detail
