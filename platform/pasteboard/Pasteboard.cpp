/*
 * Holds typed pasteboard contents and translates them to and from the desktop's MIME formats.
 * Writers declare types first, then store values or a promise; a value for an undeclared type is
 * refused. Each pasteboard has its own Data block, so copies are independent, and a flag marks the
 * block of the general one. Changes there schedule a single push, which goes through toMimeData to
 * the clipboard, while reading replaces the block with the result of fromMimeData. Costly forms
 * wait as providers or lazy formats until a reader asks.
 */
#include "platform/pasteboard/Pasteboard.h"

#include "platform/foundation/RasterImage.h"

#include "platform/foundation/PlistValue.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace platform {

namespace {

const QString WebURLsWithTitles = QStringLiteral("WebURLsWithTitlesPboardType");

namespace Mime {
const QString Private = QStringLiteral("application/x-skerrit-text");
const QString Rtfd = QStringLiteral("application/x-skerrit-rtfd");
// Incoming rich text may use any of three names, tried in this order; outgoing RTF uses the first.
const QString Rtf = QStringLiteral("text/rtf");
const QString RtfApplication = QStringLiteral("application/rtf");
const QString RichText = QStringLiteral("text/richtext");
const QString Tiff = QStringLiteral("image/tiff");
const QString Png = QStringLiteral("image/png");
const QString UriList = QStringLiteral("text/uri-list");
const QString MozUrl = QStringLiteral("text/x-moz-url");
} // namespace Mime


// An empty array means failure, either a null image or one the writer could not encode; bytes
// written before a failure are dropped.
QByteArray encodeImage(const QImage &image, const char *format)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return bytes;
}

// Compares the four-byte header of either byte order. Both marks contain a zero byte, so they must
// be QByteArrayLiteral: a plain C string would end at the zero, and "MM" alone would then match.
bool isTiff(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArrayLiteral("II*\0")) || bytes.startsWith(QByteArrayLiteral("MM\0*"));
}

// "text/x-moz-url": lines of URL and title, UTF-16 in the writer's byte order (a byte-order
// mark when there is one), from some writers UTF-8.
QStringList mozUrlLines(const QByteArray &bytes)
{
    QString text;
    const bool bom = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    bool utf16 = bom;
    // With no mark, a zero in the first two bytes of an even-sized text points to UTF-16: "h" is
    // 68 00 in little-endian UTF-16, while "ht" in UTF-8 is 68 74. An odd size is read as UTF-8.
    if (!bom && bytes.size() >= 2 && bytes.size() % 2 == 0)
        utf16 = bytes.at(1) == '\0' || bytes.at(0) == '\0';
    if (utf16) {
        QStringDecoder decoder(bytes.startsWith("\xfe\xff") ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                               QStringDecoder::Flag::ConvertInitialBom);
        text = decoder.decode(bytes);
        // ConvertInitialBom keeps the mark in the decoded text, where it would become part of the
        // first URL.
        if (!text.isEmpty() && text.at(0) == QChar(0xFEFF))
            text.remove(0, 1);
    } else {
        text = QString::fromUtf8(bytes);
    }
    text.remove(QChar(0));
    text.remove(QLatin1Char('\r'));
    return text.split(QLatin1Char('\n'));
}

// Writes alternating URL and title lines in the machine's byte order, without a mark. A missing
// title becomes an empty line, so the pairs stay in step: URLs a and b with the single title T
// give a, T, b and an empty last line.
QByteArray mozUrlData(const QStringList &urls, const QStringList &titles)
{
    QString text;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += urls.at(i) + QLatin1Char('\n') + titles.value(i);
    }
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// A private folder for the files of one fulfilled promise.
QString makePromiseFolder()
{
    // mkdtemp overwrites the six X characters in this buffer, which then holds the real name. An
    // empty result tells the caller that no folder was made.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/skerrit-drag-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

} // namespace

// The state behind one pasteboard. A type can be declared and still have no entry, in which case
// the readers answer nullopt.
struct Pasteboard::Data {
    // How the value was stored, which decides how the three readers convert it.
    enum class Kind { Data, String, PropertyList };
    struct Entry {
        Kind kind = Kind::Data;
        QVariant value;
        // Data computed on first read (pictures from other programs are turned into TIFF only
        // when someone asks for it).
        std::function<QByteArray()> provider;
    };

    QStringList types;
    QHash<QString, Entry> entries;
    PromiseFulfiller fulfiller;
    bool general = false;
    // A push is queued and has not run yet, so further changes need no second one.
    bool pushPending = false;

    // Runs a waiting provider once, keeps its bytes and drops it together with whatever it
    // captured. Const readers can call this because d is a pointer to non-const Data. The result
    // points into entries, so it must not be kept across a change to them.
    const Entry *entry(const QString &type)
    {
        auto it = entries.find(type);
        if (it == entries.end())
            return nullptr;
        if (it->provider) {
            it->value = it->provider();
            it->provider = nullptr;
        }
        return &*it;
    }
};

// The MIME form of a pasteboard. The pasteboard itself rides along, so a drop or paste inside
// this program reads it unchanged (promises included). A promise's "text/uri-list" and the PNG
// form of a TIFF are made only when a reader asks for them.
class PasteboardMimeData : public QMimeData {
public:
    explicit PasteboardMimeData(const Pasteboard &source) : m_source(source) {}

    const Pasteboard &source() const { return m_source; }

    void addLazyFormat(const QString &format) { m_lazy.append(format); }

    QStringList formats() const override
    {
        // QMimeData knows nothing of the lazy formats, so they are added here or readers would not
        // ask for them. text/uri-list may already be listed through setUrls, hence the duplicate
        // check.
        QStringList list = QMimeData::formats();
        for (const QString &f : m_lazy) {
            if (!list.contains(f))
                list.append(f);
        }
        return list;
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        // Lazy formats go before stored data: with both filenames and a promise, text/uri-list
        // yields the promised files.
        if (!m_lazy.contains(mimeType))
            return QMimeData::retrieveData(mimeType, type);
        auto cached = m_cache.constFind(mimeType);
        if (cached != m_cache.constEnd())
            return *cached;
        QByteArray bytes;
        if (mimeType == Mime::UriList) {
            // Once: a second reader gets the same files, not another copy of them.
            const QString folder = makePromiseFolder();
            if (!folder.isEmpty()) {
                // The URLs are percent-encoded and end in CRLF, so the name "a b.txt" is written
                // as "a%20b.txt" at the end of its line.
                for (const QString &name : m_source.fulfilPromise(folder))
                    bytes += QUrl::fromLocalFile(folder + QLatin1Char('/') + name).toEncoded() + "\r\n";
            }
        } else if (mimeType == Mime::Png) {
            if (const std::optional<QByteArray> tiff = m_source.dataForType(PasteboardType::TIFF))
                bytes = encodeImage(decodeRasterImage(*tiff), "png");
        }
        // Empty results are cached too, so a failed promise or conversion is not tried again by
        // this object.
        m_cache.insert(mimeType, bytes);
        return bytes;
    }

private:
    // A copy, so later changes to the pasteboard do not alter what has already been offered.
    Pasteboard m_source;
    QStringList m_lazy;
    mutable QHash<QString, QByteArray> m_cache;
};

Pasteboard::Pasteboard() : d(std::make_shared<Data>()) {}

Pasteboard::~Pasteboard() = default;

// Copies the whole block, including providers that have not run, which then run separately in each
// copy. The flags are cleared, so a copy of the general pasteboard is an ordinary one that
// schedules no push.
Pasteboard::Pasteboard(const Pasteboard &other) : d(std::make_shared<Data>(*other.d))
{
    d->general = false;
    d->pushPending = false;
}

// Takes over the contents but keeps this object's own role: the general pasteboard stays general,
// and assigning from it makes nothing else general.
Pasteboard &Pasteboard::operator=(const Pasteboard &other)
{
    if (this == &other)
        return *this;
    const bool general = d->general;
    auto copy = std::make_shared<Data>(*other.d);
    copy->general = general;
    copy->pushPending = false;
    d = std::move(copy);
    // Must follow the replacement of d, because schedulePush sets the pending flag in the current
    // block.
    if (general)
        schedulePush();
    return *this;
}

Pasteboard &Pasteboard::generalPasteboard()
{
    // Allocated once and never deleted, so it is still there while static objects are destroyed at
    // exit.
    static Pasteboard *general = [] {
        auto *p = new Pasteboard;
        p->d->general = true;
        return p;
    }();
    return *general;
}

// Starts a new offer, so it has to come before the setters and setPromiseFulfiller, whose values
// it drops. A repeated type keeps its first place: A, B, A becomes A, B.
void Pasteboard::declareTypes(const QStringList &types)
{
    d->types.clear();
    for (const QString &type : types) {
        if (!d->types.contains(type))
            d->types.append(type);
    }
    d->entries.clear();
    d->fulfiller = nullptr;
    schedulePush();
}

QStringList Pasteboard::types() const
{
    return d->types;
}

// The caller's order decides, not the declared one: asking for RTF, then String, gives RTF even if
// String was declared first.
std::optional<QString> Pasteboard::availableTypeFromArray(const QStringList &types) const
{
    for (const QString &type : types) {
        if (d->types.contains(type))
            return type;
    }
    return std::nullopt;
}

bool Pasteboard::setData(const QByteArray &data, const QString &type)
{
    if (!d->types.contains(type))
        return false;
    d->entries.insert(type, Data::Entry{Data::Kind::Data, data, {}});
    schedulePush();
    return true;
}

bool Pasteboard::setString(const QString &string, const QString &type)
{
    if (!d->types.contains(type))
        return false;
    d->entries.insert(type, Data::Entry{Data::Kind::String, string, {}});
    schedulePush();
    return true;
}

bool Pasteboard::setPropertyList(const QVariant &plist, const QString &type)
{
    // The binary form is written only as a test and thrown away; a value for which writePlist
    // gives nothing is refused.
    if (!d->types.contains(type) || !writePlist(plist, PlistFormat::Binary))
        return false;
    d->entries.insert(type, Data::Entry{Data::Kind::PropertyList, plist, {}});
    schedulePush();
    return true;
}

std::optional<QByteArray> Pasteboard::dataForType(const QString &type) const
{
    const Data::Entry *e = d->entry(type);
    if (!e)
        return std::nullopt;
    switch (e->kind) {
    case Data::Kind::Data:
        return e->value.toByteArray();
    case Data::Kind::String:
        return e->value.toString().toUtf8();
    case Data::Kind::PropertyList:
        return writePlist(e->value, PlistFormat::Xml);
    }
    return std::nullopt;
}

std::optional<QString> Pasteboard::stringForType(const QString &type) const
{
    const Data::Entry *e = d->entry(type);
    if (!e)
        return std::nullopt;
    switch (e->kind) {
    case Data::Kind::Data:
        return QString::fromUtf8(e->value.toByteArray());
    case Data::Kind::String:
        return e->value.toString();
    case Data::Kind::PropertyList:
        // A property list counts as text only when its root is a string; other roots answer
        // nullopt, not a converted value.
        if (e->value.typeId() == QMetaType::QString)
            return e->value.toString();
        return std::nullopt;
    }
    return std::nullopt;
}

// Stored bytes and strings are parsed as a serialised property list on each call; a value stored
// as a property list comes back without parsing.
std::optional<QVariant> Pasteboard::propertyListForType(const QString &type) const
{
    const Data::Entry *e = d->entry(type);
    if (!e)
        return std::nullopt;
    switch (e->kind) {
    case Data::Kind::Data:
        return readPlist(e->value.toByteArray());
    case Data::Kind::String:
        return readPlist(e->value.toString().toUtf8());
    case Data::Kind::PropertyList:
        return e->value;
    }
    return std::nullopt;
}

// FilesPromise must be declared as well, or toMimeData does not offer the files.
void Pasteboard::setPromiseFulfiller(PromiseFulfiller fulfiller)
{
    d->fulfiller = std::move(fulfiller);
    schedulePush();
}

QStringList Pasteboard::fulfilPromise(const QString &folder) const
{
    if (!d->fulfiller)
        return {};
    return d->fulfiller(folder);
}

std::unique_ptr<QMimeData> Pasteboard::toMimeData() const
{
    // The copy inside the MIME object also carries types that the loop below has no MIME name for,
    // so they survive within the program.
    auto mime = std::make_unique<PasteboardMimeData>(*this);
    bool uriListTaken = false;
    for (const QString &type : d->types) {
        const Data::Entry *e = d->entry(type);
        // Tested before the null check because a promise rests on its fulfiller and needs no
        // entry.
        if (type == PasteboardType::FilesPromise) {
            if (d->fulfiller)
                uriListTaken = true;
            continue;
        }
        if (!e)
            continue;
        if (type == PasteboardType::String) {
            if (const std::optional<QString> s = stringForType(type))
                mime->setText(*s);
        } else if (type == PasteboardType::RTF) {
            mime->setData(Mime::Rtf, dataForType(type).value_or(QByteArray()));
        } else if (type == PasteboardType::RTFD) {
            mime->setData(Mime::Rtfd, dataForType(type).value_or(QByteArray()));
        } else if (type == QLatin1String("SkerritTextPboardType")) {
            mime->setData(Mime::Private, dataForType(type).value_or(QByteArray()));
        } else if (type == PasteboardType::TIFF) {
            mime->setData(Mime::Tiff, dataForType(type).value_or(QByteArray()));
            // PNG is only announced here; retrieveData encodes it on the first request.
            mime->addLazyFormat(Mime::Png);
        } else if (type == PasteboardType::Filenames) {
            QList<QUrl> urls;
            if (const std::optional<QVariant> list = propertyListForType(type)) {
                for (const QVariant &path : list->toList())
                    urls.append(QUrl::fromLocalFile(path.toString()));
            }
            if (!urls.isEmpty() && !uriListTaken) {
                mime->setUrls(urls);
                uriListTaken = true;
            }
        } else if (type == WebURLsWithTitles) {
            // The value is a list of two parallel lists, URLs and then titles. A missing or
            // shorter value is skipped.
            const QVariantList pair = propertyListForType(type).value_or(QVariant()).toList();
            if (pair.size() >= 2) {
                const QStringList urls = pair.at(0).toStringList();
                const QStringList titles = pair.at(1).toStringList();
                mime->setData(Mime::MozUrl, mozUrlData(urls, titles));
            }
        }
    }
    if (d->types.contains(PasteboardType::FilesPromise) && d->fulfiller)
        mime->addLazyFormat(Mime::UriList);
    return mime;
}

Pasteboard Pasteboard::fromMimeData(const QMimeData &mime)
{
    // Skips the mapping below, which would lose the promise and the types without a MIME name.
    if (const auto *own = dynamic_cast<const PasteboardMimeData *>(&mime))
        return own->source();

    Pasteboard pasteboard;
    Data &d = *pasteboard.d;
    const QStringList formats = mime.formats();
    // Declares and stores in one step, so the order of the calls below becomes the order of the
    // types, with plain text last.
    auto add = [&](const QString &type, Data::Entry entry) {
        if (!d.types.contains(type))
            d.types.append(type);
        d.entries.insert(type, std::move(entry));
    };

    if (formats.contains(Mime::Private))
        add(QStringLiteral("SkerritTextPboardType"), {Data::Kind::Data, mime.data(Mime::Private), {}});
    if (formats.contains(Mime::Rtfd))
        add(PasteboardType::RTFD, {Data::Kind::Data, mime.data(Mime::Rtfd), {}});
    for (const QString &rtf : {Mime::Rtf, Mime::RtfApplication, Mime::RichText}) {
        if (formats.contains(rtf)) {
            add(PasteboardType::RTF, {Data::Kind::Data, mime.data(rtf), {}});
            break;
        }
    }

    // Pictures: TIFF as it comes, any other raster form turned into TIFF when read.
    if (formats.contains(Mime::Tiff) && isTiff(mime.data(Mime::Tiff))) {
        add(PasteboardType::TIFF, {Data::Kind::Data, mime.data(Mime::Tiff), {}});
    } else {
        QByteArray raw;
        for (const QString &f : formats) {
            if (f.startsWith(QLatin1String("image/")) && !f.startsWith(QLatin1String("image/svg"))) {
                // Fetched now because the provider may run after mime is gone; only the decoding
                // is put off. An empty answer moves on to the next image format.
                raw = mime.data(f);
                if (!raw.isEmpty())
                    break;
            }
        }
        if (!raw.isEmpty()) {
            add(PasteboardType::TIFF, {Data::Kind::Data, {}, [raw] {
                                           return isTiff(raw) ? raw : encodeImage(decodeRasterImage(raw), "tiff");
                                       }});
        } else if (mime.hasImage()) {
            const QImage image = qvariant_cast<QImage>(mime.imageData());
            if (!image.isNull())
                add(PasteboardType::TIFF, {Data::Kind::Data, {}, [image] { return encodeImage(image, "tiff"); }});
        }
    }

    QStringList webUrls;
    QStringList webTitles;
    if (formats.contains(Mime::MozUrl)) {
        const QStringList lines = mozUrlLines(mime.data(Mime::MozUrl));
        // Lines come in pairs. The lines a, T, b give b an empty title, and a blank URL drops its
        // title with it, so both lists stay equally long.
        for (qsizetype i = 0; i < lines.size(); i += 2) {
            const QString url = lines.at(i).trimmed();
            if (url.isEmpty())
                continue;
            webUrls.append(url);
            webTitles.append(lines.value(i + 1));
        }
    }
    if (mime.hasUrls()) {
        QVariantList paths;
        QStringList others;
        for (const QUrl &url : mime.urls()) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
            else if (url.isValid())
                others.append(url.toString());
        }
        if (!paths.isEmpty())
            add(PasteboardType::Filenames, {Data::Kind::PropertyList, paths, {}});
        // The titled list wins over plain URLs. Without it, each plain URL gets an empty title,
        // since URLs and titles are matched by index.
        if (webUrls.isEmpty() && !others.isEmpty()) {
            webUrls = others;
            for (qsizetype i = 0; i < others.size(); ++i)
                webTitles.append(QString());
        }
    }
    if (!webUrls.isEmpty())
        add(WebURLsWithTitles, {Data::Kind::PropertyList, QVariantList{webUrls, webTitles}, {}});

    if (formats.contains(QLatin1String("text/plain")) || formats.contains(QLatin1String("text/plain;charset=utf-8")))
        add(PasteboardType::String, {Data::Kind::String, mime.text(), {}});
    return pasteboard;
}

void Pasteboard::writeToClipboard() const
{
    // Cleared so that a timer still queued finds nothing left to push.
    if (d->general)
        d->pushPending = false;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // The clipboard takes ownership of the MIME object, hence release().
    QGuiApplication::clipboard()->setMimeData(toMimeData().release());
}

void Pasteboard::readFromClipboard()
{
    if (d->general && d->pushPending) {
        // What this pasteboard holds is newer than the clipboard.
        writeToClipboard();
        return;
    }
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // fromMimeData returns an ordinary pasteboard, so the role is carried over by hand; without it
    // later changes would not be pushed. A clipboard with no MIME data leaves this pasteboard
    // empty.
    const bool general = d->general;
    auto fresh = mime ? std::make_shared<Data>(*fromMimeData(*mime).d) : std::make_shared<Data>();
    fresh->general = general;
    fresh->pushPending = false;
    d = std::move(fresh);
}

void Pasteboard::schedulePush()
{
    if (!d->general || d->pushPending)
        return;
    // Checked before the flag is set: without an application no timer is started, and a flag left
    // true would block later pushes.
    QCoreApplication *app = QCoreApplication::instance();
    if (!qobject_cast<QGuiApplication *>(app))
        return;
    d->pushPending = true;
    // Several changes in a row (declare, then each type) reach the clipboard as one.
    QTimer::singleShot(0, app, [] {
        // Looked up afresh because d may have been replaced since the timer was set, and a read or
        // write in between may have pushed already.
        Pasteboard &general = generalPasteboard();
        if (general.d->pushPending)
            general.writeToClipboard();
    });
}

} // namespace platform
