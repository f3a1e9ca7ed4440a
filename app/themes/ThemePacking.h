#pragma once

// Packing a folder of theme artwork, as an artist delivers it (plain SVG and PNG files and the
// collection's property list), into a character-theme collection: every SVG and PNG file
// zlib-compressed, the property list written as XML, and 40 x 40 and 80 x 80 sample pictures
// made for the characters that have no "imageSample". Other files are copied unchanged.
//
// The output goes into "<name>_deflated.bundle" inside the source folder, <name> being the
// folder's name without its extension. The output folder itself is never packed, so a second
// run over the same sources writes the same bytes.

#include <QImage>
#include <QString>
#include <QStringList>

namespace ThemePacking {

struct PackResult {
    // The output folder; empty when the source folder could not be read or the output folder
    // could not be made (error says why).
    QString outputFolder;
    QString error;
    // One line for every file or character that could not be handled; the rest is packed.
    QStringList problems;

    bool ok() const { return !outputFolder.isEmpty(); }
};

// The name of the output folder for a source folder.
QString outputFolderName(const QString &sourceFolder);

PackResult packThemeFolder(const QString &sourceFolder);

// Writes image as a PNG file at path (not atomically). Logs the destination and the image, and
// a line when the file cannot be written.
bool writePNG(const QImage &image, const QString &path);

} // namespace ThemePacking
