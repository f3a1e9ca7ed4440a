/*
 * Moves styled text between notes and the pasteboard, with pictures held as cells inside
 * attachments. writeAttributedString() gathers the cells' own types and adds a private archive,
 * RTFD, RTF and plain text; readTextFromPasteboard() picks one offered type and rebuilds text from
 * it. Conversions change a copy, not the text passed in. The state shared between calls is the
 * list of cells that promised files: writing fills it, and the drop empties it. The archive and
 * the flattened package each have a writer and a reader here, which must change together.
 */
#include "app/textnote/AttachmentCellConverter.h"

#include "app/settings/PreferenceController.h"
#include "app/textnote/ArchiveStream_p.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>
#include <QUrl>

#include <cstdlib>

namespace {

const QString WebURLsWithTitlesPboardType = QStringLiteral("WebURLsWithTitlesPboardType");
const QString BookmarkStatisticsPBoardType = QStringLiteral("BookmarkStatisticsPBoardType");
const QString AppleURLPboardType = QStringLiteral("Apple URL pasteboard type");

// The two forms nest: a text archive contains a complete flattened package, which carries its own
// magic and version.
const QByteArray PackageMagic = QByteArrayLiteral("SKPK");
const QByteArray TextArchiveMagic = QByteArrayLiteral("SKTX");
// Shared by both forms, and the readers accept only this exact value. Raising it makes archives
// and packages already on a pasteboard unreadable.
constexpr quint16 FormatVersion = 1;

// These values are written into the stream as the first byte of each node, so renumbering them
// changes the format.
enum NodeKind : quint8 { RegularFileNode = 1, DirectoryNode = 2 };

// Bounds of the flattened forms: other programs write them.
constexpr qsizetype MaxFlatBytes = qsizetype(1) << 30;
// The root has depth 0, so directories are accepted at depths 0 to 7; a regular file may still sit
// at depth 8. The limit also bounds the recursion of unflattenNode().
constexpr int MaxPackageDepth = 8;
// Counted over the whole package, not for each directory.
constexpr qsizetype MaxPackageEntries = 20000;
constexpr qsizetype MaxNameBytes = 255;
constexpr quint32 MaxCells = 10000;
constexpr qint64 MaxDroppedFileBytes = qint64(512) * 1024 * 1024;

// Writes a node as its kind followed by either its contents or a child count and the children. A
// child's name is written by its parent, just before the child, so the root has none. QMap
// iterates in key order, which makes the order of children repeatable.
void flattenNode(textarchive::Writer &w, const platform::FileWrapper &node)
{
    if (node.isDirectory()) {
        const QMap<QString, platform::FileWrapper> children = node.fileWrappers();
        w.u8(DirectoryNode);
        w.u32(quint32(children.size()));
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            w.string(it.key());
            flattenNode(w, it.value());
        }
    } else {
        w.u8(RegularFileNode);
        w.data(node.regularFileContents());
    }
}

// Mirrors flattenNode() and reads the same fields in the same order. The entries counter is passed
// by reference through the whole recursion, so many small directories use up the same budget as
// one large one. On failure the callers drop the partly read tree.
bool unflattenNode(textarchive::Reader &r, platform::FileWrapper &out, int depth, qsizetype &entries)
{
    quint8 kind = 0;
    if (!r.u8(kind))
        return false;
    if (kind == RegularFileNode) {
        QByteArray contents;
        if (!r.data(contents, MaxFlatBytes))
            return false;
        out = platform::FileWrapper::regularFile(contents);
        return true;
    }
    if (kind != DirectoryNode || depth >= MaxPackageDepth)
        return false;
    quint32 count = 0;
    // Checked before any child is read: with 19990 entries already counted, a directory that
    // claims 11 more is refused at once.
    if (!r.u32(count) || qsizetype(count) > MaxPackageEntries - entries)
        return false;
    entries += count;
    QMap<QString, platform::FileWrapper> children;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        platform::FileWrapper child;
        // The order of these tests is the order of reading: the name has to be consumed before the
        // child that follows it. A name that is not a plain component could point outside its
        // folder once the package is written to disk, and a duplicate would replace an earlier
        // child in the map.
        if (!r.string(name, MaxNameBytes) || !platform::isPlainFileNameComponent(name) || children.contains(name)
            || !unflattenNode(r, child, depth + 1, entries))
            return false;
        // The stream holds the name only in the parent's entry, so the child has to be given it
        // here.
        child.setPreferredFilename(name);
        child.setFilename(name);
        children.insert(name, child);
    }
    out = platform::FileWrapper::directory(children);
    return true;
}

// Null means either no attachment or a cell of another kind. archiveAttributedString() treats
// these differently and therefore looks at the attachment as well.
std::shared_ptr<RBGraphicAttachmentCell> pictureCell(const platform::TextAttributes &attributes)
{
    const std::optional<platform::TextAttachment> &attachment = attributes.attachment();
    if (!attachment)
        return nullptr;
    return std::dynamic_pointer_cast<RBGraphicAttachmentCell>(attachment->cell());
}

// Attachments that a paste or drop brings are new to the note: they lose the names they had in
// the package they came from, so that they never take the name of one of the note's own files.
platform::AttributedString asNewAttachments(platform::AttributedString text)
{
    // A separate list, because the loop changes attributes of the text it came from. No characters
    // are added or removed, so the ranges stay right.
    const QList<platform::AttributedString::Run> runs = text.runs();
    for (const platform::AttributedString::Run &run : runs) {
        std::optional<platform::TextAttachment> attachment = run.attributes.attachment();
        if (!attachment || attachment->fileWrapper().filename().isEmpty())
            continue;
        platform::FileWrapper wrapper = attachment->fileWrapper();
        // convertFromAttributedString() ties a cell to a package file only when the file name is
        // set, so clearing it also stops a pasted picture from being taken for one of the note's
        // own files.
        wrapper.setFilename({});
        attachment->setFileWrapper(wrapper);
        platform::TextAttributes attributes = run.attributes;
        attributes.setAttachment(attachment);
        text.setAttributes(attributes, run.range);
    }
    return text;
}

platform::TextAttributes baseAttributes()
{
    return PreferenceController::sharedPreferenceController().defaultTextAttributes();
}

// A folder of this user's own under the temporary folder, for promised files of a drop.
QString makePrivateTemporaryFolder()
{
    // mkdtemp() overwrites the X characters in place and creates the folder with access for its
    // owner only, so the pattern must be a writable buffer and holds the final path afterwards. On
    // failure the empty result makes the caller go on without the promised file.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/skerrit-drop-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

QByteArray readDroppedFile(const QString &path)
{
    // A folder, a file above the limit, an unreadable file and an empty one all give an empty
    // array, and the caller skips them alike. The size is tested before opening, so a huge file is
    // never loaded.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxDroppedFileBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

AttachmentCellConverter::AttachmentCellConverter() = default;

// Allocated once and not deleted, so for the shared converter the "this" captured by the promise
// fulfiller stays valid until the process ends.
AttachmentCellConverter &AttachmentCellConverter::sharedAttachmentCellConverter()
{
    static AttachmentCellConverter *converter = new AttachmentCellConverter;
    return *converter;
}

// An empty query makes readTextFromPasteboard() ask the GUI application for the pressed keys
// again.
void AttachmentCellConverter::setModifierQuery(ModifierQuery query)
{
    modifierQuery_ = std::move(query);
}

// Gives picture attachments that have no cell yet a cell belonging to textView. Attachments that
// already have a cell, those that are directories and those whose bytes do not decode as a picture
// are left as they are, so running it over converted text again does not replace the cells.
std::optional<platform::AttributedString> AttachmentCellConverter::convertFromAttributedString(
    const std::optional<platform::AttributedString> &text, GraphicAttachmentCellOwnerTextView *textView) const
{
    if (!text)
        return std::nullopt;
    platform::AttributedString copy = *text;
    // Each picture character becomes one cell character, so the runs of the original keep
    // their places in the copy.
    for (const platform::AttributedString::Run &run : text->runs()) {
        const std::optional<platform::TextAttachment> &attachment = run.attributes.attachment();
        if (!attachment || attachment->cell() || !attachment->fileWrapper().isRegularFile())
            continue;
        const QByteArray contents = attachment->fileWrapper().regularFileContents();
        // Decoded once for the run; the cells made below start from the same image.
        const QImage image = RBGraphicAttachmentCell::decodePicture(contents);
        if (image.isNull())
            continue;
        // Equal attachments side by side share one run; every one of them becomes a cell.
        for (qsizetype i = run.range.location; i < run.range.end(); ++i) {
            // A run is a stretch of equal attributes and can cover ordinary characters too; only
            // the attachment character stands for a picture.
            if (text->string().at(i) != QChar(platform::TextAttachment::Character))
                continue;
            auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(image);
            cell->setTextView(textView);
            cell->adoptTIFFRepresentation(contents);
            // A file under its name in a package (the note's own) is written back as it is.
            if (!attachment->fileWrapper().filename().isEmpty())
                cell->setPackageFile(attachment->fileWrapper(), attachment->bounds());
            platform::TextAttributes attributes = run.attributes;
            // A string around the new cell is built just to get its attachment. Only that is taken
            // over, so the font, link and other attributes of the run survive.
            attributes.setAttachment(
                RBGraphicAttachmentCell::attributedStringWithCell(cell).attributesAt(0).attachment());
            // Set for one character at a time, so a run of three equal pictures ends up with three
            // separate cells.
            copy.setAttributes(attributes, platform::TextRange{i, 1});
        }
    }
    return copy;
}

// The common walk behind the string, RTF and RTFD conversions. The operation is a member function
// that the cell runs on the copy at its own index, where it may replace its character by text of
// another length. It has to return how many characters the copy grew by, or the walk loses its
// place.
std::optional<platform::AttributedString> AttachmentCellConverter::convertCellsInAttributedString(
    const std::optional<platform::AttributedString> &text, CellOperation operation) const
{
    if (!text)
        return std::nullopt;
    platform::AttributedString copy = *text;
    qsizetype index = 0;
    while (index < copy.length()) {
        platform::TextRange range;
        // Read from the copy on each pass, since an earlier operation may have shifted characters
        // and changed runs.
        const platform::TextAttributes attributes = copy.attributesAt(index, &range);
        const std::optional<platform::TextAttachment> &attachment = attributes.attachment();
        auto *cell = attachment ? dynamic_cast<AttachmentCellConverting *>(attachment->cell().get()) : nullptr;
        if (cell && copy.string().at(index) == QChar(platform::TextAttachment::Character)) {
            // Holds the cell while it replaces its own character.
            const std::shared_ptr<platform::TextAttachmentCell> keep = attachment->cell();
            const int extra = (cell->*operation)(copy, index);
            // A cell at index 5 that turns its one character into twelve returns 11, and the walk
            // goes on at 5 + 11 + 1 = 17. A return of -1, for a character that was removed, keeps
            // the index where it is, because the next character has moved there.
            index += qsizetype(extra) + 1;
        } else if (cell) {
            // The attribute sits on an ordinary character. Only one step is taken, since an
            // attachment character may follow within the same run.
            ++index;
        } else {
            // Nothing in this run has a convertible cell, so the whole run can be skipped.
            index = range.end();
        }
    }
    return copy;
}

std::optional<QString> AttachmentCellConverter::convertAttributedStringToString(
    const std::optional<platform::AttributedString> &text) const
{
    const auto converted = convertCellsInAttributedString(text, &AttachmentCellConverting::stringRepresentation);
    if (!converted)
        return std::nullopt;
    return converted->string();
}

std::optional<QByteArray> AttachmentCellConverter::convertAttributedStringToRTF(
    const std::optional<platform::AttributedString> &text, const platform::DocumentAttributes &documentAttributes) const
{
    // RTF travels as one byte string with no files beside it, so the cells are asked for their
    // form without an image. The RTFD conversions use attributedStringRepresentation instead.
    const auto converted =
        convertCellsInAttributedString(text, &AttachmentCellConverting::attributedStringWithoutImageRepresentation);
    if (!converted)
        return std::nullopt;
    return platform::RtfWriter::write(*converted, documentAttributes);
}

std::optional<QByteArray> AttachmentCellConverter::convertAttributedStringToRTFD(
    const std::optional<platform::AttributedString> &text, const platform::DocumentAttributes &documentAttributes) const
{
    const std::optional<platform::FileWrapper> package = convertAttributedStringToRTFDFileWrapper(text, documentAttributes);
    if (!package)
        return std::nullopt;
    // A pasteboard entry is a single block of bytes, so the package tree is packed into the form
    // that unflattenPackage() reads.
    return flattenPackage(*package);
}

std::optional<platform::FileWrapper> AttachmentCellConverter::convertAttributedStringToRTFDFileWrapper(
    const std::optional<platform::AttributedString> &text, const platform::DocumentAttributes &documentAttributes) const
{
    const auto converted = convertCellsInAttributedString(text, &AttachmentCellConverting::attributedStringRepresentation);
    if (!converted)
        return std::nullopt;
    return platform::RtfWriter::writePackage(*converted, documentAttributes);
}

std::optional<QList<AttachmentCellConverting::PasteboardRepresentation>>
AttachmentCellConverter::extractPasteboardRepresentationsFromCellsInAttributedString(
    const std::optional<platform::AttributedString> &text)
{
    // Cleared before the early return, so that promises of an earlier write do not survive a write
    // of empty text.
    cellsWantToWriteToFile_.clear();
    if (!text || text->isEmpty())
        return std::nullopt;
    QList<AttachmentCellConverting::PasteboardRepresentation> list;
    for (const platform::AttributedString::Run &run : text->runs()) {
        const std::optional<platform::TextAttachment> &attachment = run.attributes.attachment();
        if (!attachment)
            continue;
        auto cell = std::dynamic_pointer_cast<AttachmentCellConverting>(attachment->cell());
        if (!cell)
            continue;
        const std::optional<AttachmentCellConverting::PasteboardRepresentation> representation =
            cell->pasteboardRepresentation();
        if (!representation)
            continue;
        list.append(*representation);
        // The shared pointer keeps the cell alive until the drop asks for its file, even if the
        // text has lost the cell by then.
        if (representation->contains(platform::PasteboardType::FilesPromise))
            cellsWantToWriteToFile_.append(cell);
    }
    return list;
}

// Merges the representations of several cells into one set of types. Promises and addresses are
// collected from all of them, while for TIFF the last one wins: with two pictures only the second
// stays, as the type holds a single picture.
QVariantMap AttachmentCellConverter::combinePasteboardRepresentations(
    const QList<AttachmentCellConverting::PasteboardRepresentation> &list) const
{
    QVariantList promises;
    QVariantList urls;
    QVariantList titles;
    std::optional<QVariant> tiff;
    for (const AttachmentCellConverting::PasteboardRepresentation &representation : list) {
        if (representation.contains(platform::PasteboardType::FilesPromise))
            promises.append(representation.value(platform::PasteboardType::FilesPromise));
        if (representation.contains(AppleURLPboardType)) {
            const QVariantList pair = representation.value(AppleURLPboardType).toList();
            // The pair is an address and its title. A shorter list is passed over whole, which
            // keeps urls and titles equally long.
            if (pair.size() >= 2) {
                urls.append(pair.at(0));
                titles.append(pair.at(1));
            }
        }
        if (representation.contains(platform::PasteboardType::TIFF))
            tiff = representation.value(platform::PasteboardType::TIFF);
    }
    QVariantMap combined;
    if (!promises.isEmpty())
        combined.insert(platform::PasteboardType::FilesPromise, promises);
    if (!urls.isEmpty()) {
        combined.insert(BookmarkStatisticsPBoardType,
                        QVariantMap{{QStringLiteral("FolderCount"), 0}, {QStringLiteral("TotalCount"), urls.size()}});
        // Two parallel lists rather than a list of pairs: addresses A and B with titles a and b
        // become [[A, B], [a, b]]. readTextFromPasteboard() takes them apart the same way.
        combined.insert(WebURLsWithTitlesPboardType, QVariantList{urls, titles});
    }
    if (tiff)
        combined.insert(platform::PasteboardType::TIFF, *tiff);
    return combined;
}

// The types are declared first and the data follows, with the text forms all built right away.
// Only promised files are left for later, when the receiver names a folder.
bool AttachmentCellConverter::writeAttributedString(const platform::AttributedString &text,
                                                    platform::Pasteboard &pasteboard)
{
    // Besides returning the representations, this call refills the list of promising cells that
    // the fulfiller below depends on. Empty text gives no list, and the text forms are then
    // written alone.
    const QList<AttachmentCellConverting::PasteboardRepresentation> representations =
        extractPasteboardRepresentationsFromCellsInAttributedString(text).value_or(
            QList<AttachmentCellConverting::PasteboardRepresentation>());
    const QVariantMap combined = combinePasteboardRepresentations(representations);

    // The cells' own types first (a picture's TIFF before its promise), then the text forms.
    QStringList types;
    // The map would give its keys in alphabetical order, so the two picture types are placed by
    // hand and the loop after this one adds the rest without repeating them.
    for (const QString &key : {platform::PasteboardType::TIFF, platform::PasteboardType::FilesPromise}) {
        if (combined.contains(key))
            types.append(key);
    }
    for (auto it = combined.cbegin(); it != combined.cend(); ++it) {
        if (!types.contains(it.key()))
            types.append(it.key());
    }
    types << SkerritTextPboardType << platform::PasteboardType::RTFD << platform::PasteboardType::RTF
          << platform::PasteboardType::String;
    // Only a lone picture is offered as a picture and as a file.
    if (text.length() > 1) {
        types.removeAll(platform::PasteboardType::FilesPromise);
        types.removeAll(platform::PasteboardType::TIFF);
    }
    pasteboard.declareTypes(types);

    pasteboard.setData(archiveAttributedString(text), SkerritTextPboardType);
    pasteboard.setData(convertAttributedStringToRTFD(text).value_or(QByteArray()), platform::PasteboardType::RTFD);
    pasteboard.setData(convertAttributedStringToRTF(text).value_or(QByteArray()), platform::PasteboardType::RTF);
    pasteboard.setString(convertAttributedStringToString(text).value_or(QString()), platform::PasteboardType::String);
    for (auto it = combined.cbegin(); it != combined.cend(); ++it) {
        // The types removed for longer text are still in the combined map and must not be written
        // undeclared. A picture followed by one letter has length 2, so its TIFF and promise are
        // passed over here.
        if (!types.contains(it.key()))
            continue;
        // TIFF is read back as raw bytes with dataForType(), the address types as property lists,
        // so they have to be stored differently.
        if (it.key() == platform::PasteboardType::TIFF)
            pasteboard.setData(it.value().toByteArray(), it.key());
        else
            pasteboard.setPropertyList(it.value(), it.key());
    }
    if (types.contains(platform::PasteboardType::FilesPromise)) {
        // Runs when the promised files are asked for, and uses the cells remembered at that
        // moment, not a copy taken now.
        pasteboard.setPromiseFulfiller(
            [this](const QString &folder) { return namesOfPromisedFilesDroppedAtDestination(folder); });
    }
    return true;
}

// Decides in a fixed order: a held modifier key, the plain text preference, then the best type
// offered. Once a type is chosen there is no falling back: if its data is missing or cannot be
// read, the result is an empty value even when a simpler type was offered too.
AttachmentCellConverter::PasteboardText AttachmentCellConverter::readTextFromPasteboard(
    const platform::Pasteboard &pasteboard, DraggingInfo *draggingInfo) const
{
    const QStringList offered = pasteboard.types();
    const bool hasString = offered.contains(platform::PasteboardType::String);

    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (modifierQuery_)
        modifiers = modifierQuery_();
    else if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        modifiers = QGuiApplication::queryKeyboardModifiers();
    // Returns a bare string without attributes, so the caller can tell it from the plain text
    // preference below, which returns text in the default style. Without a string on offer the
    // keys have no effect.
    if ((modifiers & (Qt::ShiftModifier | Qt::AltModifier)) && hasString)
        return pasteboard.stringForType(platform::PasteboardType::String).value_or(QString());

    const platform::TextAttributes base = baseAttributes();

    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("forcePlainText"))) {
        return platform::AttributedString(
            pasteboard.stringForType(platform::PasteboardType::String).value_or(QString()), base);
    }

    // Listed by preference: the private archive comes first because it carries the picture cells
    // themselves, and plain text last because it carries no style.
    const std::optional<QString> type = pasteboard.availableTypeFromArray(
        {SkerritTextPboardType, platform::PasteboardType::TIFF, WebURLsWithTitlesPboardType,
         platform::PasteboardType::Filenames, platform::PasteboardType::RTFD, platform::PasteboardType::RTF,
         platform::PasteboardType::String});
    if (!type)
        return {};

    if (*type == SkerritTextPboardType) {
        const std::optional<QByteArray> data = pasteboard.dataForType(*type);
        if (!data)
            return {};
        if (std::optional<platform::AttributedString> text = unarchiveAttributedString(*data))
            return asNewAttachments(*text);
        return {};
    }

    if (*type == platform::PasteboardType::TIFF) {
        QString originalPath;
        // A path is only sought for a drag that promises files; for an ordinary paste it stays
        // empty.
        if (draggingInfo && offered.contains(platform::PasteboardType::FilesPromise)) {
            const QString folder = makePrivateTemporaryFolder();
            if (!folder.isEmpty()) {
                const QStringList names = draggingInfo->namesOfPromisedFilesDroppedAtDestination(folder);
                // The names come from the drag's source: only a plain name inside the folder.
                if (!names.isEmpty() && platform::isPlainFileNameComponent(names.first()))
                    originalPath = QDir(folder).filePath(names.first());
            }
        }
        // The picture is made from these bytes even when a promised file has arrived; the file's
        // path only goes along with the cell.
        const std::optional<QByteArray> data = pasteboard.dataForType(*type);
        if (!data || data->isEmpty())
            return {};
        platform::AttributedString text = attributedStringFromTIFFData(*data, originalPath);
        if (text.isEmpty())
            return {};
        return text;
    }

    if (*type == WebURLsWithTitlesPboardType) {
        platform::AttributedString text;
        const QVariantList list = pasteboard.propertyListForType(*type).value_or(QVariant()).toList();
        if (list.size() < 2)
            return text;
        const QVariantList urls = list.at(0).toList();
        const QVariantList titles = list.at(1).toList();
        // Lists of unequal length are cut to the shorter one: three addresses with two titles give
        // two entries.
        const qsizetype n = std::min(urls.size(), titles.size());
        for (qsizetype i = 0; i < n; ++i) {
            const QString urlString = urls.at(i).toString();
            const QString title = titles.at(i).toString();
            // An entry without a title shows its address, and one with neither is skipped.
            const QString shown = title.isEmpty() ? urlString : title;
            if (shown.isEmpty())
                continue;
            platform::TextAttributes attributes = base;
            // Strict parsing refuses a malformed address instead of repairing it. The title is
            // still inserted then, only without a link.
            const QUrl url(urlString, QUrl::StrictMode);
            if (!urlString.isEmpty() && url.isValid())
                attributes.setLink(url.toString());
            text.append(shown, attributes);
        }
        return text;
    }

    if (*type == platform::PasteboardType::Filenames) {
        const std::optional<QVariant> list = pasteboard.propertyListForType(*type);
        if (!list)
            return {};
        platform::AttributedString text;
        for (const QVariant &entry : list->toList()) {
            const QString path = entry.toString();
            // Paths that are not pictures are passed over one by one, so a mixed drop still brings
            // its pictures. If none is left, the result is an empty text rather than an empty
            // value.
            if (path.isEmpty() || !fileIsPicture(path))
                continue;
            const QByteArray bytes = readDroppedFile(path);
            if (bytes.isEmpty())
                continue;
            const QString name = QFileInfo(path).fileName();
            platform::FileWrapper wrapper = platform::FileWrapper::regularFile(bytes, name);
            wrapper.setFilename(name);
            // No cell is set here; convertFromAttributedString() can make one from the file's
            // bytes.
            text.append(platform::AttributedString::withAttachment(platform::TextAttachment(wrapper)));
        }
        return asNewAttachments(text);
    }

    if (*type == platform::PasteboardType::RTFD) {
        const std::optional<QByteArray> data = pasteboard.dataForType(*type);
        if (!data)
            return {};
        const std::optional<platform::FileWrapper> package = unflattenPackage(*data);
        if (!package)
            return {};
        if (std::optional<platform::AttributedString> text = platform::RtfReader::readPackage(*package))
            return asNewAttachments(*text);
        return {};
    }

    if (*type == platform::PasteboardType::RTF) {
        const std::optional<QByteArray> data = pasteboard.dataForType(*type);
        if (!data)
            return {};
        if (std::optional<platform::AttributedString> text = platform::RtfReader::read(*data))
            return *text;
        return {};
    }

    const std::optional<QString> string = pasteboard.stringForType(platform::PasteboardType::String);
    if (!string)
        return {};
    return platform::AttributedString(*string, base);
}

// Writes the promised files into folder and returns the names of those written. The promises are
// used up by this: a second call without a new write returns an empty list.
QStringList AttachmentCellConverter::namesOfPromisedFilesDroppedAtDestination(const QString &folder)
{
    // Taken first: a cell that writes may start another drag.
    const QList<std::shared_ptr<AttachmentCellConverting>> cells = std::exchange(cellsWantToWriteToFile_, {});
    QStringList names;
    for (const std::shared_ptr<AttachmentCellConverting> &cell : cells) {
        // A cell that gives no name adds nothing, so the result can be shorter than the list of
        // cells.
        if (const std::optional<QString> name = cell->writeToFileAt(folder))
            names.append(*name);
    }
    return names;
}

bool AttachmentCellConverter::fileIsPicture(const QString &path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    if (!type.isValid())
        return false;
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    // Some picture formats are registered under a name outside "image/" and only inherit from an
    // image type.
    for (const QString &parent : type.allAncestors()) {
        if (parent.startsWith(QLatin1String("image/")))
            return true;
    }
    return false;
}

// Builds a one-character text whose attachment holds both the cell and a file with the same TIFF
// bytes. If no cell can be made the text is empty, which the caller reports as nothing to paste.
platform::AttributedString AttachmentCellConverter::attributedStringFromTIFFData(const QByteArray &tiff,
                                                                                 const QString &originalPath)
{
    auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(RBGraphicAttachmentCell::decodePicture(tiff),
                                                                       originalPath);
    if (!cell)
        return {};
    cell->adoptTIFFRepresentation(tiff);
    const QString name = QStringLiteral("image.tiff");
    platform::FileWrapper wrapper = platform::FileWrapper::regularFile(tiff, name);
    wrapper.setFilename(name);
    platform::TextAttachment attachment(wrapper);
    attachment.setCell(cell);
    return platform::AttributedString::withAttachment(attachment);
}

QByteArray AttachmentCellConverter::archiveAttributedString(const platform::AttributedString &text)
{
    // Each picture cell stands in the package as a small placeholder file; its cell, picture
    // included, goes into the table under the placeholder's name.
    platform::AttributedString work = text;
    QList<std::pair<QString, QByteArray>> cells;
    // Walks the runs of the original while changing the copy, so the ranges stay valid although
    // the copy's runs are split.
    for (const platform::AttributedString::Run &run : text.runs()) {
        const std::shared_ptr<RBGraphicAttachmentCell> cell = pictureCell(run.attributes);
        const std::optional<platform::TextAttachment> &attachment = run.attributes.attachment();
        if (!attachment || !attachment->cell())
            continue;
        for (qsizetype i = run.range.location; i < run.range.end(); ++i) {
            platform::TextAttributes attributes = run.attributes;
            if (!cell) {
                // A cell of another kind: its file goes as a plain attachment.
                platform::TextAttachment plain(attachment->fileWrapper(), attachment->bounds());
                // Built from file and bounds only, which leaves the foreign cell out of the
                // archive.
                attributes.setAttachment(plain);
            } else {
                // Numbered from 1 by the size of the table. Two equal pictures in one run become
                // cell-1 and cell-2, each with its own table entry, which lets them come back as
                // two cells.
                const QString name = QStringLiteral("cell-%1").arg(cells.size() + 1);
                platform::FileWrapper placeholder = platform::FileWrapper::regularFile(name.toUtf8(), name);
                placeholder.setFilename(name);
                attributes.setAttachment(platform::TextAttachment(placeholder));
                cells.append({name, cell->archive().encode()});
            }
            work.setAttributes(attributes, platform::TextRange{i, 1});
        }
    }
    // Layout: magic, version, the flattened package with its length, the number of cells, then a
    // name and an archive for each. unarchiveAttributedString() reads precisely this order.
    textarchive::Writer w;
    w.raw(TextArchiveMagic);
    w.u16(FormatVersion);
    w.data(flattenPackage(platform::RtfWriter::writePackage(work)));
    w.u32(quint32(cells.size()));
    for (const auto &[name, archive] : cells) {
        w.string(name);
        w.data(archive);
    }
    return w.bytes();
}

// The reverse of archiveAttributedString(). The whole cell table is read and decoded before any
// text is built, so damage to a single entry rejects the archive as a whole instead of giving text
// with some pictures lost.
std::optional<platform::AttributedString> AttachmentCellConverter::unarchiveAttributedString(const QByteArray &bytes)
{
    if (bytes.size() > MaxFlatBytes)
        return std::nullopt;
    textarchive::Reader r(bytes);
    quint16 version = 0;
    QByteArray flat;
    quint32 count = 0;
    if (!r.magic(TextArchiveMagic) || !r.u16(version) || version != FormatVersion || !r.data(flat, MaxFlatBytes)
        || !r.u32(count) || count > MaxCells)
        return std::nullopt;
    QHash<QString, RBGraphicAttachmentCell::Archive> archives;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        QByteArray data;
        // Names are the keys that join table and text. A repeated one would leave it unclear which
        // picture belongs to a placeholder, so it is an error.
        if (!r.string(name, MaxNameBytes) || !platform::isPlainFileNameComponent(name) || archives.contains(name)
            || !r.data(data, MaxFlatBytes))
            return std::nullopt;
        std::optional<RBGraphicAttachmentCell::Archive> archive = RBGraphicAttachmentCell::Archive::decode(data);
        if (!archive)
            return std::nullopt;
        archives.insert(name, std::move(*archive));
    }
    // Bytes left over mean that the lengths do not fit the content, so the archive is refused.
    if (!r.atEnd())
        return std::nullopt;
    const std::optional<platform::FileWrapper> package = unflattenPackage(flat);
    if (!package)
        return std::nullopt;
    std::optional<platform::AttributedString> text = platform::RtfReader::readPackage(*package);
    if (!text)
        return std::nullopt;

    // From the end, so that removing a character leaves the places still to visit alone.
    const QList<platform::AttributedString::Run> runs = text->runs();
    for (qsizetype k = runs.size() - 1; k >= 0; --k) {
        const platform::AttributedString::Run &run = runs.at(k);
        const std::optional<platform::TextAttachment> &attachment = run.attributes.attachment();
        if (!attachment)
            continue;
        const platform::FileWrapper &wrapper = attachment->fileWrapper();
        // The placeholder was written with its name in both places; the preferred name serves when
        // the file name did not survive reading.
        const QString name = wrapper.filename().isEmpty() ? wrapper.preferredFilename() : wrapper.filename();
        const auto it = archives.constFind(name);
        // An attachment without a table entry was never a picture cell and stays a plain
        // attachment.
        if (it == archives.cend())
            continue;
        // Backwards within the run as well: in a run covering 4 to 6, deleting the character at 6
        // leaves 5 and 4 where they were.
        for (qsizetype i = run.range.end() - 1; i >= run.range.location; --i) {
            if (text->string().at(i) != QChar(platform::TextAttachment::Character))
                continue;
            const std::shared_ptr<RBGraphicAttachmentCell> cell = RBGraphicAttachmentCell::cellFromArchive(*it);
            if (!cell) {
                // A picture that cannot be made leaves no character behind.
                text->deleteCharacters(platform::TextRange{i, 1});
                continue;
            }
            platform::TextAttributes attributes = run.attributes;
            attributes.setAttachment(RBGraphicAttachmentCell::attributedStringWithCell(cell).attributesAt(0).attachment());
            text->setAttributes(attributes, platform::TextRange{i, 1});
        }
    }
    return text;
}

// The root written is always a directory: anything else is replaced by an empty one, because
// unflattenPackage() refuses a root that is a regular file.
QByteArray AttachmentCellConverter::flattenPackage(const platform::FileWrapper &package)
{
    textarchive::Writer w;
    w.raw(PackageMagic);
    w.u16(FormatVersion);
    flattenNode(w, package.isDirectory() ? package : platform::FileWrapper::directory());
    return w.bytes();
}

std::optional<platform::FileWrapper> AttachmentCellConverter::unflattenPackage(const QByteArray &bytes)
{
    if (bytes.size() > MaxFlatBytes)
        return std::nullopt;
    textarchive::Reader r(bytes);
    quint16 version = 0;
    if (!r.magic(PackageMagic) || !r.u16(version) || version != FormatVersion)
        return std::nullopt;
    platform::FileWrapper package;
    // The root itself is not counted; each directory adds the number of its children.
    qsizetype entries = 0;
    // A single regular file would parse as a valid node, so the kind of the root is checked
    // separately, and so is that nothing follows it.
    if (!unflattenNode(r, package, 0, entries) || !package.isDirectory() || !r.atEnd())
        return std::nullopt;
    return package;
}
