/*
 * Checks the pasteboard as a store of typed values and as a translator to and from QMimeData.
 * Types are declared first and values set after that; toMimeData then offers them under MIME
 * names, and fromMimeData turns a drop or paste, from this program or another, back into the
 * program's types. Pictures arrive as TIFF, and web links as two parallel lists, URLs and titles.
 * Promised files are the exception to plain values: a callback writes them the first time the URLs
 * are read.
 */
#include "platform/pasteboard/Pasteboard.h"

#include "tests/support/TestSupport.h"
#include "tests/textnote/ImageBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

namespace {

using platform::Pasteboard;
namespace PT = platform::PasteboardType;

// Travels as application/x-skerrit-text in the MIME tests below.
const QString Private = QStringLiteral("SkerritTextPboardType");
const QString WebLinks = QStringLiteral("WebURLsWithTitlesPboardType");

// The reader is given no format and finds it from the bytes. Bytes it cannot read give a null
// image, which then fails the size or pixel comparison of the caller.
QImage decoded(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

// Opaque and of one colour, so a lossless format must return it exactly. Width and height differ,
// so a swap of the two would show.
QImage swatch()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    return image;
}

bool isTiff(const QByteArray &bytes)
{
    return bytes.startsWith("II*") || bytes.startsWith("MM");
}

// Two bytes per code unit in the byte order of the machine and without a mark, so the "little
// endian" case below holds on a little-endian host.
QByteArray utf16(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

} // namespace

TEST(Pasteboard, DeclaredTypesHoldTheirValues)
{
    Pasteboard pasteboard;
    // Declaring comes first: a type left out here is refused by setData, as the next line checks
    // with TIFF.
    pasteboard.declareTypes({PT::String, PT::RTF, WebLinks});
    EXPECT_FALSE(pasteboard.setData("x", PT::TIFF)) << "an undeclared type takes nothing";
    EXPECT_TRUE(pasteboard.setString(QStringLiteral("héllo"), PT::String));
    EXPECT_TRUE(pasteboard.setData("{\\rtf1 x}", PT::RTF));
    // The outer list always holds two lists, URLs first and titles second, matched by index.
    EXPECT_TRUE(pasteboard.setPropertyList(QVariantList{QStringList{QStringLiteral("u")}, QStringList{QStringLiteral("t")}}, WebLinks));

    EXPECT_EQ(pasteboard.types(), (QStringList{PT::String, PT::RTF, WebLinks}));
    // The order of the argument decides, not the order of declaration: TIFF is not there, RTF is
    // asked for before String, so RTF wins although String was declared first.
    EXPECT_EQ(pasteboard.availableTypeFromArray({PT::TIFF, PT::RTF, PT::String}), PT::RTF);
    EXPECT_EQ(pasteboard.availableTypeFromArray({PT::TIFF}), std::nullopt);
    // The string is held as UTF-8, so its accented letter takes two bytes in the data form.
    EXPECT_EQ(pasteboard.dataForType(PT::String), QStringLiteral("héllo").toUtf8());
    EXPECT_EQ(pasteboard.stringForType(PT::String), QStringLiteral("héllo"));
    EXPECT_EQ(pasteboard.propertyListForType(WebLinks)->toList().size(), 2);
    // A property list read back from its data form.
    Pasteboard copy;
    copy.declareTypes({WebLinks});
    // Passes the list through its byte form into a second pasteboard, which must rebuild the
    // nested lists from those bytes alone.
    copy.setData(*pasteboard.dataForType(WebLinks), WebLinks);
    EXPECT_EQ(copy.propertyListForType(WebLinks)->toList().at(1).toList().at(0).toString(), QStringLiteral("t"));

    // A new declaration drops the old types together with their values; here the string set above
    // is gone.
    pasteboard.declareTypes({PT::TIFF});
    EXPECT_EQ(pasteboard.dataForType(PT::String), std::nullopt) << "declaring empties";
}

TEST(Pasteboard, MimeFormsOfTheTypes)
{
    const QByteArray tiff = encoded(swatch(), "tiff");
    Pasteboard pasteboard;
    pasteboard.declareTypes({PT::TIFF, Private, PT::RTFD, PT::RTF, PT::String});
    pasteboard.setData(tiff, PT::TIFF);
    pasteboard.setData("private", Private);
    pasteboard.setData("rtfd", PT::RTFD);
    pasteboard.setData("{\\rtf1 x}", PT::RTF);
    pasteboard.setString(QStringLiteral("plain"), PT::String);

    const std::unique_ptr<QMimeData> mime = pasteboard.toMimeData();
    EXPECT_EQ(mime->data(QStringLiteral("application/x-skerrit-text")), QByteArray("private"));
    EXPECT_EQ(mime->data(QStringLiteral("application/x-skerrit-rtfd")), QByteArray("rtfd"));
    EXPECT_EQ(mime->data(QStringLiteral("text/rtf")), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(mime->text(), QStringLiteral("plain"));
    // The TIFF passes through byte for byte, and a PNG made from it is offered beside it for
    // programs that do not read TIFF.
    EXPECT_EQ(mime->data(QStringLiteral("image/tiff")), tiff);
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    const QByteArray png = mime->data(QStringLiteral("image/png"));
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    // QImage compares the format as well as the pixels, so the decoded picture is first brought to
    // the format of the swatch.
    EXPECT_EQ(decoded(png).convertToFormat(QImage::Format_ARGB32), swatch());

    // Inside the program the pasteboard comes back whole.
    const Pasteboard back = Pasteboard::fromMimeData(*mime);
    // Same types in the same order: the added PNG must not show up as a further type on the way
    // back.
    EXPECT_EQ(back.types(), pasteboard.types());
    EXPECT_EQ(back.dataForType(Private), QByteArray("private"));
}

TEST(Pasteboard, ForeignMimeDataInOurTypes)
{
    const QImage image = swatch();
    struct Case {
        const char *what;
        QString format;
        QByteArray bytes;
        QString type;
    } cases[] = {
        {"rtf", QStringLiteral("text/rtf"), "{\\rtf1 a}", PT::RTF},
        {"application rtf", QStringLiteral("application/rtf"), "{\\rtf1 b}", PT::RTF},
        {"rich text", QStringLiteral("text/richtext"), "{\\rtf1 c}", PT::RTF},
        {"private", QStringLiteral("application/x-skerrit-text"), "SKTX", Private},
        {"rtfd", QStringLiteral("application/x-skerrit-rtfd"), "SKPK", PT::RTFD},
        {"plain text", QStringLiteral("text/plain"), "words", PT::String},
    };
    // A fresh QMimeData holds one format at a time, so a match cannot come from another row. The
    // check is for containment, which leaves room for further types derived from the same data.
    for (const Case &c : cases) {
        QMimeData mime;
        mime.setData(c.format, c.bytes);
        const Pasteboard pasteboard = Pasteboard::fromMimeData(mime);
        EXPECT_TRUE(pasteboard.types().contains(c.type)) << c.what;
        EXPECT_EQ(pasteboard.dataForType(c.type), c.bytes) << c.what;
    }

    // Any picture becomes TIFF.
    for (const char *format : {"png", "jpeg"}) {
        QMimeData mime;
        mime.setData(QStringLiteral("image/") + QLatin1String(format), encoded(image, format));
        const Pasteboard pasteboard = Pasteboard::fromMimeData(mime);
        const auto tiff = pasteboard.dataForType(PT::TIFF);
        ASSERT_TRUE(tiff) << format;
        EXPECT_TRUE(isTiff(*tiff)) << format;
        EXPECT_EQ(decoded(*tiff).size(), image.size()) << format;
    }
    {
        // Here the picture is a QImage object in the MIME data and not encoded bytes, which is a
        // separate way in.
        QMimeData mime;
        mime.setImageData(image);
        const auto tiff = Pasteboard::fromMimeData(mime).dataForType(PT::TIFF);
        ASSERT_TRUE(tiff);
        EXPECT_EQ(decoded(*tiff).size(), image.size());
    }
    {
        QMimeData mime;
        mime.setData(QStringLiteral("image/svg+xml"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
        EXPECT_FALSE(Pasteboard::fromMimeData(mime).types().contains(PT::TIFF)) << "no vector pictures";
    }

    // File URLs are file names; other URLs are links without titles.
    {
        // One drop with both kinds of URL must be split: the local file goes to the file names and
        // the web address to the links, neither appearing in both.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")), QUrl(QStringLiteral("https://x.example/"))});
        const Pasteboard pasteboard = Pasteboard::fromMimeData(mime);
        EXPECT_EQ(pasteboard.propertyListForType(PT::Filenames)->toList(), QVariantList{QStringLiteral("/tmp/a.png")});
        const QVariantList links = pasteboard.propertyListForType(WebLinks)->toList();
        ASSERT_EQ(links.size(), 2);
        EXPECT_EQ(links.at(0).toList(), QVariantList{QStringLiteral("https://x.example/")});
        // An empty title stands in for the missing one, so that the two lists keep the same length
        // and can be read by index.
        EXPECT_EQ(links.at(1).toList(), QVariantList{QString()});
    }
}

TEST(Pasteboard, MozillaLinksInEveryEncoding)
{
    // Lines alternate between URL and title. The second URL has no title and must get an empty
    // one, and the newline at the end must not start a third link.
    const QString lines = QStringLiteral("https://a.example/\nTitle A\nhttps://b.example/\n");
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 little endian", utf16(lines)},
        {"UTF-16 with a mark", QByteArray("\xff\xfe") + utf16(lines)},
        {"UTF-8", lines.toUtf8()},
        {"UTF-16 with a trailing NUL", utf16(lines) + QByteArray(2, '\0')},
    };
    for (const Case &c : cases) {
        QMimeData mime;
        mime.setData(QStringLiteral("text/x-moz-url"), c.bytes);
        const auto links = Pasteboard::fromMimeData(mime).propertyListForType(WebLinks);
        ASSERT_TRUE(links) << c.what;
        const QVariantList pair = links->toList();
        ASSERT_EQ(pair.size(), 2) << c.what;
        EXPECT_EQ(pair.at(0).toList(), (QVariantList{QStringLiteral("https://a.example/"), QStringLiteral("https://b.example/")}))
            << c.what;
        EXPECT_EQ(pair.at(1).toList(), (QVariantList{QStringLiteral("Title A"), QString()})) << c.what;
    }
}

TEST(Pasteboard, PromisedFilesAreWrittenWhenTheDropAsksAndOnlyOnce)
{
    int calls = 0;
    QString written;
    Pasteboard pasteboard;
    pasteboard.declareTypes({PT::TIFF, PT::FilesPromise});
    pasteboard.setData(encoded(swatch(), "tiff"), PT::TIFF);
    pasteboard.setPropertyList(QVariantList{QStringLiteral("RBGraphicAttachmentCell")}, PT::FilesPromise);
    // The callback refers to the two locals above, so they must outlive its use. It receives the
    // target folder and returns bare file names, which the pasteboard joins with that folder to
    // make the URLs.
    pasteboard.setPromiseFulfiller([&](const QString &folder) {
        ++calls;
        written = folder;
        testsupport::writeFile(folder + QStringLiteral("/Picture.tiff"), "tiff");
        return QStringList{QStringLiteral("Picture.tiff")};
    });

    const std::unique_ptr<QMimeData> mime = pasteboard.toMimeData();
    // Asking whether there are URLs must answer yes from the promise alone, without running the
    // callback; a drag asks this long before a drop.
    EXPECT_TRUE(mime->hasUrls());
    EXPECT_EQ(calls, 0) << "nothing is written before a drop asks";

    // The first read of the URLs runs the callback and fixes the result.
    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(calls, 1);
    const QFileInfo file(urls.first().toLocalFile());
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.fileName(), QStringLiteral("Picture.tiff"));
    // The URL must point into the very folder the callback was given, with both paths made
    // absolute before they are compared.
    EXPECT_EQ(file.absolutePath(), QFileInfo(written).absoluteFilePath());
    EXPECT_TRUE(written.startsWith(QDir::tempPath()));
    EXPECT_EQ(QFileInfo(written).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0)
        << "the folder is the user's own";

    // A second read returns the same URLs, and the uri-list form is built from them with its line
    // ended by CR LF. The callback count stays at 1, so no second folder or file is made.
    EXPECT_EQ(mime->urls(), urls);
    EXPECT_EQ(mime->data(QStringLiteral("text/uri-list")), urls.first().toEncoded() + "\r\n");
    EXPECT_EQ(calls, 1);

    // Without a fulfiller the promise offers nothing.
    Pasteboard empty;
    empty.declareTypes({PT::FilesPromise});
    EXPECT_FALSE(empty.toMimeData()->hasUrls());
    // Called directly, the promise gives an empty list as well, so a caller needs no check for a
    // fulfiller beforehand.
    EXPECT_EQ(empty.fulfilPromise(QDir::tempPath()), QStringList());
}

TEST(Pasteboard, CopiesAreIndependent)
{
    Pasteboard a;
    a.declareTypes({PT::String});
    a.setString(QStringLiteral("one"), PT::String);
    Pasteboard b = a;
    // The copy accepts the value without declaring again, so it carries the declared types along,
    // and writing to it leaves the source at "one".
    b.setString(QStringLiteral("two"), PT::String);
    EXPECT_EQ(a.stringForType(PT::String), QStringLiteral("one"));
    EXPECT_EQ(b.stringForType(PT::String), QStringLiteral("two"));
}
