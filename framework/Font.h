#pragma once

#include "framework/OrvikGlobal.h"

#include <QFont>
#include <QPaintDevice>
#include <QMetaType>
#include <QRawFont>
#include <QString>

namespace orvik {

// Qt point size that draws `points` platform points, where a platform point is one user-space
// unit of a paint device of `logicalDpi`. The one conversion of the rich-text toolkit.
ORVIK_EXPORT qreal qtPointSize(qreal points, qreal logicalDpi = 96);

// The logical resolution the toolkit lays text out at, and a paint device of it: fonts made
// with toQFont(PointDeviceDpi) and measured on it give one unit per point, whatever the screens.
inline constexpr qreal PointDeviceDpi = 96;
ORVIK_EXPORT const QPaintDevice *pointDevice();

// A font value of both attribute vocabularies: a PostScript name, the file it was loaded from
// (empty for a system font) and a size in points. Cheap to copy.
class ORVIK_EXPORT Font {
public:
    Font() = default;
    Font(const QString &postScriptName, double pointSize, const QString &filePath = {})
        : m_postScriptName(postScriptName), m_filePath(filePath), m_pointSize(pointSize) {}

    const QString &postScriptName() const { return m_postScriptName; }
    const QString &filePath() const { return m_filePath; }
    double pointSize() const { return m_pointSize; }
    bool isNull() const { return m_postScriptName.isEmpty() && m_filePath.isEmpty(); }

    Font withPointSize(double pointSize) const { return Font(m_postScriptName, pointSize, m_filePath); }

    // A QFont for layout and drawing on a device of `logicalDpi`, sized by qtPointSize(): the
    // face of the file (added to the application fonts) or the system face of the PostScript
    // name; the default font's family when neither is known.
    QFont toQFont(qreal logicalDpi = 96) const;
    // The face at pointSize() pixels, for drawing glyphs at one pixel per point; invalid
    // when the face is not found.
    QRawFont toRawFont() const;

    bool operator==(const Font &) const = default;

private:
    QString m_postScriptName;
    QString m_filePath;
    double m_pointSize = 0;
};

} // namespace orvik

Q_DECLARE_METATYPE(orvik::Font)
