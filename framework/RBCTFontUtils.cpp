/*
 * Resolves font references, each a font file path or a PostScript name, to Qt fonts, and converts
 * them to and from property-list form. A path goes through loadedFile, which reads, parses and
 * registers the file; a name goes through systemFace, which asks fontconfig. Both keep their
 * answers in process-wide tables, so a font that was loaded once stays as it was even if its file
 * changes. Where a path is present it decides alone: if it cannot be loaded, the name is not tried
 * instead.
 */
#include "framework/RBCTFontUtils.h"

#include "framework/AttributeKeys.h"
#include "framework/RBCTFontUtils_p.h"

#include <QImage>
#include <QFile>
#include <QFontDatabase>
#include <QRawFont>

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace orvik {

namespace font_detail {

namespace {

// Counts files read in full, including those that then turn out not to be fonts. Cache hits and
// failed reads do not add to it.
int g_fileReads = 0;

// The cache of loaded file fonts (path -> face); entries are never removed.
QHash<QString, LoadedFile> &customFonts()
{
    static QHash<QString, LoadedFile> cache;
    return cache;
}

// Reads a big-endian 16-bit value. The caller must have checked that at + 1 lies inside the array.
quint16 be16(const QByteArray &b, qsizetype at)
{
    return quint16((uchar(b[at]) << 8) | uchar(b[at + 1]));
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Such files are then turned away by the S_ISREG
    // test.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> result;
    // Examines the open descriptor, not the path, so the type and size belong to the very file
    // that is read. A file of exactly maxSize bytes is accepted, and an empty one gives an empty
    // array, not none.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxSize) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        bool ok = true;
        // One read may return fewer bytes than asked for, so the loop goes on from done. Bytes
        // added to the file after fstat are not read, and a read error discards everything.
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0; // the file shrank: keep what is there
                break;
            }
            done += n;
        }
        if (ok) {
            bytes.truncate(done);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

// Finds the font's PostScript name, name ID 6, in its "name" table. The first non-empty UTF-16
// entry (platform 0 or 3) wins at once; a Mac Roman entry is only remembered, and returned when no
// such entry turns up. Returns empty text when there is neither.
QString postScriptNameFromNameTable(const QByteArray &table)
{
    if (table.size() < 6)
        return {};
    const quint16 count = be16(table, 2);
    const quint16 stringOffset = be16(table, 4);
    QString fallback;
    for (quint16 i = 0; i < count; ++i) {
        // Records of 12 bytes follow a 6-byte header: record 0 starts at 6 and record 1 at 18, so
        // reading record 1 takes a table of at least 30 bytes. A count that promises more records
        // than the table holds ends the loop early.
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size())
            break;
        const quint16 platformId = be16(table, record);
        const quint16 encodingId = be16(table, record + 2);
        const quint16 nameId = be16(table, record + 6);
        const quint16 length = be16(table, record + 8);
        // Computed in qsizetype, so the sum of two 16-bit offsets cannot wrap before the bounds
        // test below.
        const qsizetype offset = qsizetype(stringOffset) + be16(table, record + 10);
        if (nameId != 6 || offset + length > table.size())
            continue;
        const QByteArray raw = table.mid(offset, length);
        if (platformId == 3 || platformId == 0) {
            QString s;
            for (qsizetype j = 0; j + 1 < raw.size(); j += 2)
                s.append(QChar(be16(raw, j)));
            if (!s.isEmpty())
                return s;
        } else if (platformId == 1 && encodingId == 0 && fallback.isEmpty()) {
            fallback = QString::fromLatin1(raw);
        }
    }
    return fallback;
}

// Returns the face for a file, loading it on first use, or null when it cannot be read or is no
// valid font. Failures are not kept, so a later call tries again. The pointer aims into the hash,
// whose entries can move when another is inserted: use it before loading another file.
const LoadedFile *loadedFile(const QString &path)
{
    QHash<QString, LoadedFile> &cache = customFonts();
    if (auto it = cache.constFind(path); it != cache.constEnd())
        return &*it;
    const std::optional<QByteArray> data = readRegularFile(path, RBCTFontUtils::kMaxFontFileSize);
    if (!data)
        return nullptr;
    ++g_fileReads;
    QRawFont raw(*data, 12);
    if (!raw.isValid())
        return nullptr;
    LoadedFile file;
    file.data = *data;
    file.postScriptName = postScriptNameFromNameTable(raw.fontTable("name"));
    file.family = raw.familyName();
    file.styleName = raw.styleName();
    file.weight = raw.weight();
    file.italic = raw.style() != QFont::StyleNormal;
    // Registering the data lets a QFont find the face by family name. The family that Qt reports
    // for it replaces the one read from the raw font, since toQFont looks the face up by that
    // name.
    const int id = QFontDatabase::addApplicationFontFromData(*data);
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            file.family = families.first();
    }
    // A font without a usable name entry gets its family without spaces: "Some Sans" becomes
    // "SomeSans".
    if (file.postScriptName.isEmpty())
        file.postScriptName = QString(file.family).remove(u' ');
    return &*cache.insert(path, std::move(file));
}

// Looks up an installed face by its exact PostScript name. FcFontList lists real matches and never
// substitutes a similar font, so none means that the name is not installed. Misses are remembered
// too; a font installed later is therefore not seen until the table is cleared.
std::optional<SystemFace> systemFace(const QString &postScriptName)
{
    static QHash<QString, std::optional<SystemFace>> faces;
    if (auto it = faces.constFind(postScriptName); it != faces.constEnd())
        return *it;
    std::optional<SystemFace> found;
    if (!postScriptName.isEmpty()) {
        const QByteArray name = postScriptName.toUtf8();
        FcPattern *pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(name.constData()));
        FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_WEIGHT, FC_SLANT, nullptr);
        FcFontSet *set = FcFontList(nullptr, pattern, objects);
        if (set && set->nfont > 0) {
            FcChar8 *family = nullptr, *style = nullptr, *file = nullptr;
            SystemFace face;
            // The strings belong to the pattern, so they are copied into the face before
            // FcFontSetDestroy releases them.
            if (FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch)
                face.family = QString::fromUtf8(reinterpret_cast<const char *>(family));
            if (FcPatternGetString(set->fonts[0], FC_STYLE, 0, &style) == FcResultMatch)
                face.styleName = QString::fromUtf8(reinterpret_cast<const char *>(style));
            if (FcPatternGetString(set->fonts[0], FC_FILE, 0, &file) == FcResultMatch)
                face.file = QString::fromUtf8(reinterpret_cast<const char *>(file));
            int weight = 0, slant = 0;
            // Fontconfig has its own weight scale, where regular is 80; the conversion gives 400
            // for it. The clamp keeps the result within the range 1 to 1000 that QFont::setWeight
            // takes.
            if (FcPatternGetInteger(set->fonts[0], FC_WEIGHT, 0, &weight) == FcResultMatch)
                face.weight = std::clamp(FcWeightToOpenType(weight), 1, 1000);
            // Oblique counts as italic, as it does for file fonts.
            if (FcPatternGetInteger(set->fonts[0], FC_SLANT, 0, &slant) == FcResultMatch)
                face.italic = slant != FC_SLANT_ROMAN;
            found = face;
        }
        if (set)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    // Names come from stored data: keep the look-ups from growing without bound.
    if (faces.size() >= 4096)
        faces.clear();
    faces.insert(postScriptName, found);
    return found;
}

} // namespace font_detail

using namespace font_detail;

namespace {

QFont faceFont(const QString &family, const QString &styleName, int weight, bool italic)
{
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    // An empty style name is not set, which leaves the match to weight and italic.
    if (!styleName.isEmpty())
        font.setStyleName(styleName);
    return font;
}

} // namespace

// Undoes the scaling by dpi / 72 that Qt applies to point sizes, so one point covers one pixel: 12
// points at 96 dpi become 9, which Qt draws 12 pixels high. A dpi of 0 or less leaves the size
// unscaled.
qreal qtPointSize(qreal points, qreal logicalDpi)
{
    return logicalDpi > 0 ? points * 72.0 / logicalDpi : points;
}

const QPaintDevice *pointDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // QImage stores its resolution in dots per metre, and an inch is 0.0254 m.
        const int dotsPerMeter = qRound(PointDeviceDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

// When the face cannot be found, the result is the application's default font at the requested
// size. A size that is not positive and finite leaves the font's own size in place.
QFont Font::toQFont(qreal logicalDpi) const
{
    QFont font;
    if (!m_filePath.isEmpty()) {
        if (const LoadedFile *file = loadedFile(m_filePath))
            font = faceFont(file->family, file->styleName, file->weight, file->italic);
    } else if (const std::optional<SystemFace> face = systemFace(m_postScriptName)) {
        font = faceFont(face->family, face->styleName, face->weight, face->italic);
    }
    const qreal size = qtPointSize(m_pointSize, logicalDpi);
    if (size > 0 && std::isfinite(size))
        font.setPointSizeF(size);
    return font;
}

QRawFont Font::toRawFont() const
{
    // QRawFont takes its size in pixels, so here a point is a pixel without any dpi scaling.
    // Unusable sizes become 12, and an unknown face gives an invalid QRawFont, not a substitute.
    const qreal size = m_pointSize > 0 && std::isfinite(m_pointSize) ? m_pointSize : 12.0;
    if (!m_filePath.isEmpty()) {
        if (const LoadedFile *file = loadedFile(m_filePath))
            return QRawFont(file->data, size);
        return {};
    }
    if (const std::optional<SystemFace> face = systemFace(m_postScriptName); face && !face->file.isEmpty())
        return QRawFont(face->file, size);
    return {};
}

namespace FontCoreTextExtension {

Font createCTFont(const Font &font)
{
    return font;
}

// Passes the font through unchanged if its file loads or its name is installed, so callers can
// tell a real face from one that toQFont would replace with the default.
std::optional<Font> fontWithCTFont(const Font &font)
{
    if (!font.filePath().isEmpty()) {
        if (loadedFile(font.filePath()))
            return font;
        return std::nullopt;
    }
    if (systemFace(font.postScriptName()))
        return font;
    return std::nullopt;
}

} // namespace FontCoreTextExtension

QVariantMap RBCTFontUtils::dictionaryFromFontDescriptor(const FontDescriptor &descriptor)
{
    QVariantMap d;
    if (!descriptor.bundlePath.isEmpty())
        d.insert(AttributeKey::RBFontBundlePath, descriptor.bundlePath);
    if (!descriptor.fontName.isEmpty())
        d.insert(AttributeKey::CTFontName, descriptor.fontName);
    return d;
}

FontDescriptor RBCTFontUtils::createDescriptorFromDictionary(const QVariantMap &dictionary)
{
    const QVariant path = dictionary.value(AttributeKey::RBFontBundlePath);
    // A string under the path key wins even when a name is present as well; a path of another type
    // is ignored and the name is read.
    if (path.typeId() == QMetaType::QString)
        return createFontDescriptorFromPath(path.toString());
    const QVariant name = dictionary.value(AttributeKey::CTFontName);
    return FontDescriptor{{}, name.typeId() == QMetaType::QString ? name.toString() : QString(), 20.0};
}

QHash<QString, FontDescriptor> &RBCTFontUtils::fontNameToDescriptor()
{
    // Shared by the whole process and handed out by mutable reference. Its keys are PostScript
    // names, as the look-up in propertlyListRepresentationFromFont shows.
    static QHash<QString, FontDescriptor> registry;
    return registry;
}

FontDescriptor RBCTFontUtils::createFontDescriptorFromPath(const QString &path)
{
    return FontDescriptor{path, {}, 0};
}

std::optional<Font> RBCTFontUtils::createFontFromFontDescriptor(const FontDescriptor &descriptor, double size)
{
    // A name is taken as it is, without checking that it is installed, whereas a path must load
    // because the font's name is read from the file. The size comes from the argument alone.
    if (descriptor.bundlePath.isEmpty())
        return Font(descriptor.fontName, size);
    const LoadedFile *file = loadedFile(descriptor.bundlePath);
    if (!file)
        return std::nullopt;
    return Font(file->postScriptName, size, descriptor.bundlePath);
}

std::optional<QVariantMap> RBCTFontUtils::propertlyListRepresentationFromFont(const Font &font)
{
    const float size = float(font.pointSize());
    const auto it = fontNameToDescriptor().constFind(font.postScriptName());
    // A name registered with a bundle path is written as that path, so reading it back loads the
    // file. The font's own filePath is not consulted: an unregistered file font is written by
    // name.
    if (!font.postScriptName().isEmpty() && it != fontNameToDescriptor().constEnd() && !it->bundlePath.isEmpty()) {
        return QVariantMap{{AttributeKey::RBFontBundlePath, it->bundlePath},
                           {AttributeKey::RBFontSize, size}};
    }
    if (font.postScriptName().isEmpty())
        return std::nullopt;
    return QVariantMap{{AttributeKey::CTFontPostScriptName, font.postScriptName()},
                       {AttributeKey::RBFontSize, size}};
}

namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    // Booleans count as numbers, so a stored true reads as size 1.
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<Font> RBCTFontUtils::createFontFromPropertlyListRepresentation(const QVariantMap &plist)
{
    const QVariant sizeValue = plist.value(AttributeKey::RBFontSize);
    // A missing or non-numeric size becomes 0 and so falls under the default below, along with
    // negative, NaN and infinite ones. The test is written as !(size > 0) because NaN fails every
    // comparison.
    double size = isNumber(sizeValue) ? double(sizeValue.toFloat()) : 0.0;
    // Stored data: a size that no font can have reads as the default.
    if (!(size > 0) || !std::isfinite(size) || size > 100000)
        size = 18.0;
    if (plist.contains(AttributeKey::RBFontBundlePath)) {
        const QVariant path = plist.value(AttributeKey::RBFontBundlePath);
        // Once the path key is present, a value of the wrong type fails the whole read, even if a
        // usable name is stored beside it.
        if (path.typeId() != QMetaType::QString)
            return std::nullopt;
        return createFontFromFontDescriptor(createFontDescriptorFromPath(path.toString()), size);
    }
    const QVariant name = plist.value(AttributeKey::CTFontPostScriptName);
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty())
        return std::nullopt;
    return Font(name.toString(), size);
}

int RBCTFontUtils::fontFileReadCount()
{
    return g_fileReads;
}

} // namespace orvik
