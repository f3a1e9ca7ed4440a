/*
 * Packs a theme folder into a folder named after it that lies inside it. packThemeFolder lists the
 * top-level names in order and gives each to one Packer, which deflates PNG and SVG files,
 * rewrites property lists as XML and copies the rest. While rewriting a property list it also
 * draws small sample pictures for records that lack one, straight into the output. Trouble with a
 * single item is added to a list of problems and the run goes on; only an unusable source or
 * output folder ends it with an error.
 */
#include "app/themes/ThemePacking.h"

#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/NSDataExtension.h"
#include "app/themes/Resizing.h"
#include "app/themes/ThemeImageDecoding.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/RasterImage.h"
#include "platform/foundation/ReadFile.h"
#include "platform/svg/SvgImage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <optional>

namespace ThemePacking {

namespace {

const QString ImageBottomKey = QStringLiteral("imageBottom");
const QString ImageSampleKey = QStringLiteral("imageSample");

// The state of one run. Both paths are absolute and end without a slash, so names are joined to
// them with "/". The problems stay in the order in which they were met.
struct Packer {
    QString source;
    QString output;
    QStringList problems;

    void problem(const QString &name, const QString &what) { problems.append(name + QStringLiteral(": ") + what); }

    // Files above MaxFileBytes are refused. A failure is recorded here under the given name, so
    // callers just return and must not report it again.
    std::optional<QByteArray> read(const QString &path, const QString &name)
    {
        platform::Error error;
        std::optional<QByteArray> bytes = platform::readRegularFile(path, ThemeImageDecoding::MaxFileBytes, &error);
        if (!bytes)
            problem(name, error.description.isEmpty() ? QStringLiteral("cannot be read") : error.description);
        return bytes;
    }

    bool write(const QString &path, const QByteArray &bytes, const QString &name)
    {
        // Truncating replaces what an earlier run left under this name. The flush is part of the
        // test because buffered bytes may fail only when they reach the disk, after write() has
        // already counted them.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
            return true;
        problem(name, QStringLiteral("cannot be written to the output folder (%1)").arg(file.errorString()));
        return false;
    }

    // The packed file keeps its name: "cat.png" in the output holds deflated bytes, not a plain
    // PNG.
    void compress(const QString &name)
    {
        const std::optional<QByteArray> bytes = read(source + QLatin1Char('/') + name, name);
        if (!bytes)
            return;
        const std::optional<QByteArray> packed = NSDataExtension::deflate(*bytes);
        if (!packed) {
            problem(name, QStringLiteral("cannot be compressed"));
            return;
        }
        write(output + QLatin1Char('/') + name, *packed, name);
    }

    // Anything else is copied as it is; a file already in the output is left as it was.
    void copy(const QString &from, const QString &to, const QString &name)
    {
        const QFileInfo info(from);
        // isDir() follows links, so this test has to come before the plain folder test. Otherwise
        // the recursion would follow a link out of the theme, or round in a circle if it points to
        // a parent.
        if (info.isSymLink() && info.isDir()) {
            problem(name, QStringLiteral("is a link to a folder; not copied"));
            return;
        }
        if (info.isDir()) {
            if (!QDir(to).exists() && !QDir().mkdir(to)) {
                problem(name, QStringLiteral("cannot be made in the output folder"));
                return;
            }
            const QStringList names =
                QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            // Children are always copied, never packed: a PNG in a subfolder arrives byte for
            // byte. The name grows with the path, so a problem reads "extras/icons/a.png".
            for (const QString &child : names)
                copy(from + QLatin1Char('/') + child, to + QLatin1Char('/') + child, name + QLatin1Char('/') + child);
            return;
        }
        const std::optional<QByteArray> bytes = read(from, name);
        if (!bytes)
            return;
        // exists() looks through links and is false for a dangling one, hence the second test.
        // Equal bytes pass silently, so a repeated run over an unchanged folder reports nothing
        // here.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
            QFile existing(to);
            if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != *bytes)
                problem(name, QStringLiteral("differs from the file already in the output folder, which was left as it is"));
            return;
        }
        write(to, *bytes, name);
    }

    // The picture a sample is drawn from: the first of the candidates that exists.
    struct Candidate {
        QString suffix; // after the base name
        double svgScale = 0; // 0 for a raster file
    };

    enum class Picture { Found, Missing, Broken };

    // *why says what is wrong with a file that is there but cannot be drawn.
    Picture sourcePicture(const QString &base, std::initializer_list<Candidate> candidates, QImage *image,
                          QString *why) const
    {
        // The first file that exists decides. If "cat.png" is there but damaged the answer is
        // Broken, even when a good "cat.svg" stands next in the list.
        for (const Candidate &c : candidates) {
            const QString name = base + c.suffix;
            const QString path = source + QLatin1Char('/') + name;
            if (!QFileInfo::exists(path))
                continue;
            platform::Error error;
            const std::optional<QByteArray> bytes =
                platform::readRegularFile(path, ThemeImageDecoding::MaxFileBytes, &error);
            if (!bytes) {
                *why = QStringLiteral("%1 cannot be read").arg(name);
                return Picture::Broken;
            }
            if (c.svgScale > 0) {
                // The SVG keeps its own colours: each colour word is handed back unchanged. Its
                // pixel limit is the same as for raster files.
                const platform::SvgColorConversion unchanged = [](quint32 word) { return word; };
                platform::SvgLimits limits;
                limits.maxPixels = ThemeImageDecoding::MaxImagePixels;
                *image = platform::SvgImage::render(*bytes, c.svgScale, unchanged, nullptr, limits).value_or(QImage());
            } else {
                *image = platform::decodeRasterImage(*bytes, ThemeImageDecoding::MaxImagePixels);
            }
            if (image->isNull()) {
                *why = QStringLiteral("%1 is no picture that can be drawn").arg(name);
                return Picture::Broken;
            }
            // Sizes count in real pixels from here on, whatever ratio the decoder left on the
            // image.
            image->setDevicePixelRatio(1.0);
            return Picture::Found;
        }
        return Picture::Missing;
    }

    // Draws the sample into size x size pixels, writes it as PNG and compresses it in place.
    bool writeSample(const QImage &picture, int size, const QString &fileName)
    {
        const QString path = output + QLatin1Char('/') + fileName;
        // The PNG goes to its final path first, is read back from there and is then overwritten by
        // its deflated form. read() and write() record their own failures, so only the other two
        // steps do so here.
        if (!writePNG(Resizing::createImageForSize(picture, size, size), path)) {
            problem(fileName, QStringLiteral("cannot be written to the output folder"));
            return false;
        }
        const std::optional<QByteArray> png = read(path, fileName);
        if (!png)
            return false;
        const std::optional<QByteArray> packed = NSDataExtension::deflate(*png);
        if (!packed) {
            problem(fileName, QStringLiteral("cannot be compressed"));
            return false;
        }
        return write(path, *packed, fileName);
    }

    // Adds the two sample files for a character without "imageSample" and names the first in
    // the record. A record whose picture cannot be found or drawn is left as it was.
    void addSamples(QVariantMap &record, const QString &plistName, qsizetype index)
    {
        const QString id = record.value(QStringLiteral("ID")).toString();
        // Characters are counted from one in messages: index 0 with the ID "cat" gives
        // "Name.plist, character 1 (cat)".
        const QString who = QStringLiteral("%1, character %2%3")
                                .arg(plistName)
                                .arg(index + 1)
                                .arg(id.isEmpty() ? QString() : QStringLiteral(" (") + id + QLatin1Char(')'));
        const QVariant bottom = record.value(ImageBottomKey);
        const QString base = bottom.toString();
        // The type is tested because toString() would also turn a number into text. The name check
        // must come before the first use of base, which becomes part of paths in both the source
        // and the output folder.
        if (bottom.metaType().id() != QMetaType::QString || !CharacterThemeEntry::isSafeImageName(base)) {
            problem(who, bottom.isValid() ? QStringLiteral("\"imageBottom\" is not a plain file name; no sample made")
                                          : QStringLiteral("has no \"imageBottom\"; no sample made"));
            return;
        }
        // The plain sample prefers the plain PNG, the double-density one its "@2x" partner; each
        // falls back on the SVG at its scale and then on the other PNG.
        QImage standard, dense;
        QString why;
        const Picture one = sourcePicture(base, {{QStringLiteral(".png")}, {QStringLiteral(".svg"), 1.0},
                                                 {QStringLiteral("@2x.png")}},
                                          &standard, &why);
        if (one == Picture::Missing) {
            problem(who, QStringLiteral("no %1.png or %1.svg to draw the sample from; no sample made").arg(base));
            return;
        }
        if (one == Picture::Broken) {
            problem(who, why + QStringLiteral("; no sample made"));
            return;
        }
        // The same three names are tried as before, in another order. As one of them was found, a
        // failure here normally means Broken, which has filled in why.
        const Picture two = sourcePicture(base, {{QStringLiteral("@2x.png")}, {QStringLiteral(".svg"), 2.0},
                                                 {QStringLiteral(".png")}},
                                          &dense, &why);
        const QString name = base + QStringLiteral("_sample");
        if (!writeSample(standard, 40, name + QStringLiteral(".png")))
            return;
        record.insert(ImageSampleKey, name);
        if (two != Picture::Found)
            problem(who, why + QStringLiteral("; no double-density sample made"));
        else
            writeSample(dense, 80, name + QStringLiteral("@2x.png"));
    }

    void packPlist(const QString &name)
    {
        const std::optional<QByteArray> bytes = read(source + QLatin1Char('/') + name, name);
        if (!bytes)
            return;
        platform::Error error;
        std::optional<QVariant> list = platform::readPlist(*bytes, &error);
        if (!list) {
            problem(name, QStringLiteral("is not a property list; left out"));
            return;
        }
        // Samples are added only when the top level is an array of dictionaries. Other lists, and
        // array items of other types, are written out again with their values unchanged.
        if (list->metaType().id() == QMetaType::QVariantList) {
            QVariantList records = list->toList();
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (records[i].metaType().id() != QMetaType::QVariantMap)
                    continue;
                // toMap() gives a copy, so the changed record has to be put back into records, and
                // records into list, before writing.
                QVariantMap record = records[i].toMap();
                if (record.contains(ImageSampleKey))
                    continue;
                addSamples(record, name, i);
                records[i] = record;
            }
            list = records;
        }
        const std::optional<QByteArray> xml = platform::writePlist(*list, platform::PlistFormat::Xml, &error);
        if (!xml) {
            problem(name, QStringLiteral("cannot be written as a property list; left out"));
            return;
        }
        write(output + QLatin1Char('/') + name, *xml, name);
    }
};

QString withoutExtension(const QString &name)
{
    // A dot in first place does not count as an extension: ".cats" stays whole, while "a.b.bundle"
    // becomes "a.b".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString outputFolderName(const QString &sourceFolder)
{
    // Cleaning removes a trailing slash or "/.", after which fileName() would be empty or a dot.
    // "/themes/Cats.bundle/" gives "Cats_deflated.bundle".
    const QString name = QFileInfo(QDir::cleanPath(QFileInfo(sourceFolder).absoluteFilePath())).fileName();
    return QStringLiteral("%1_deflated.bundle").arg(withoutExtension(name));
}

// On failure error is set and outputFolder stays empty. A run that reaches the end returns the
// folder even when there are problems, so callers need to look at both.
PackResult packThemeFolder(const QString &sourceFolder)
{
    PackResult result;
    const QString source = QDir::cleanPath(QFileInfo(sourceFolder).absoluteFilePath());
    const QFileInfo info(source);
    // For a folder, the executable right is the right to open what is inside; the readable right
    // alone only allows listing the names.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        result.error = QStringLiteral("%1 is not a folder that can be read").arg(sourceFolder);
        return result;
    }
    const QString outName = outputFolderName(source);
    QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The output of an earlier run is not a source.
    names.removeAll(outName);

    const QString output = source + QLatin1Char('/') + outName;
    // A folder from an earlier run is used again, not emptied: packed files are replaced, copied
    // ones are kept, and files whose source has gone remain.
    if (!QFileInfo(output).isDir() && !QDir(source).mkdir(outName)) {
        result.error = QStringLiteral("cannot make the folder %1").arg(output);
        return result;
    }

    Packer packer{source, output, {}};
    for (const QString &name : names) {
        const QString suffix = QFileInfo(name).suffix();
        // The comparison respects case, so "cat.PNG" is copied, not compressed.
        if (suffix == QLatin1String("png") || suffix == QLatin1String("svg"))
            packer.compress(name);
        else if (name.endsWith(QLatin1String(".plist")))
            packer.packPlist(name);
        else
            packer.copy(source + QLatin1Char('/') + name, output + QLatin1Char('/') + name, name);
    }
    result.outputFolder = output;
    result.problems = packer.problems;
    return result;
}

bool writePNG(const QImage &image, const QString &path)
{
    // The format is fixed here and does not depend on the extension of path. A null image makes
    // write() fail, which returns false.
    QImageWriter writer(path, "png");
    qInfo().noquote() << QStringLiteral("destination %1").arg(path);
    qInfo().nospace() << "image " << image;
    if (!writer.write(image)) {
        qWarning().noquote() << QStringLiteral("Failed to write image to %1").arg(path);
        return false;
    }
    return true;
}

} // namespace ThemePacking
