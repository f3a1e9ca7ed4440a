#pragma once

#include "framework/Font.h"
#include "framework/OrvikGlobal.h"

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orvik {

// A font descriptor: a file path (this library's "RBFontBundlePath" attribute) or a font name,
// and a size (0 when not set).
struct FontDescriptor {
    QString bundlePath;
    QString fontName;
    double size = 0;
    bool operator==(const FontDescriptor &) const = default;
};

// Between the desktop font and the Core Text font, which are one value type here.
namespace FontCoreTextExtension {
// The Core Text font of the desktop font's name and size.
ORVIK_EXPORT Font createCTFont(const Font &font);
// The desktop font of the Core Text font's PostScript name and size; none when the system
// (or the loaded file) has no face of that name.
ORVIK_EXPORT std::optional<Font> fontWithCTFont(const Font &font);
} // namespace FontCoreTextExtension

// Font property lists, descriptors, the registry of file fonts and the cache of loaded files.
// Process-wide state, for the main thread only.
class ORVIK_EXPORT RBCTFontUtils {
public:
    RBCTFontUtils() = delete;

    // Font files larger than this are not read.
    static constexpr qint64 kMaxFontFileSize = 64 * 1024 * 1024;

    // "RBFontBundlePath" and the font name, each when the descriptor has one.
    static QVariantMap dictionaryFromFontDescriptor(const FontDescriptor &descriptor);
    // The file descriptor of "RBFontBundlePath", else the font name at size 20.
    static FontDescriptor createDescriptorFromDictionary(const QVariantMap &dictionary);
    // PostScript name -> file-font descriptor, filled by clients that load fonts from files.
    static QHash<QString, FontDescriptor> &fontNameToDescriptor();
    static FontDescriptor createFontDescriptorFromPath(const QString &path);
    // A file descriptor reads the file once per process (only a regular file of at most
    // kMaxFontFileSize); none when it holds no font, and nothing is cached then.
    static std::optional<Font> createFontFromFontDescriptor(const FontDescriptor &descriptor, double size);
    // {"RBFontBundlePath" or the PostScript-name key, "RBFontSize" as a float}; none for a
    // font without a PostScript name.
    static std::optional<QVariantMap> propertlyListRepresentationFromFont(const Font &font);
    // Size 0 or missing is 18.
    static std::optional<Font> createFontFromPropertlyListRepresentation(const QVariantMap &plist);

    // For tests: how many font files were read so far.
    static int fontFileReadCount();
};

} // namespace orvik
