#pragma once

// A pasteboard: typed data offered for a copy, a drag or a drop. Types are the program's own
// names (the constants below, or a literal such as "SkerritTextPboardType"); the mapping to the
// MIME types of the desktop happens only where a pasteboard meets a QMimeData (the clipboard,
// a drag, a drop). Data of every type is written at once, except file promises, which are
// fulfilled when a drop asks for the files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace platform {

namespace PasteboardType {
inline const QString String = QStringLiteral("NSStringPboardType");
inline const QString RTF = QStringLiteral("NSRTFPboardType");
inline const QString RTFD = QStringLiteral("NSRTFDPboardType");
inline const QString TIFF = QStringLiteral("NSTIFFPboardType");
inline const QString FilesPromise = QStringLiteral("NSFilesPromisePboardType");
inline const QString Filenames = QStringLiteral("NSFilenamesPboardType");
} // namespace PasteboardType

class Pasteboard {
public:
    // Writes the promised files into folder and answers the names written.
    using PromiseFulfiller = std::function<QStringList(const QString &folder)>;

    Pasteboard();
    ~Pasteboard();
    Pasteboard(const Pasteboard &);
    Pasteboard &operator=(const Pasteboard &);

    // The desktop clipboard, read and written through QClipboard.
    static Pasteboard &generalPasteboard();

    // Declaring empties the pasteboard; types keep their declared order.
    void declareTypes(const QStringList &types);
    QStringList types() const;
    // The first of types that is offered.
    std::optional<QString> availableTypeFromArray(const QStringList &types) const;

    bool setData(const QByteArray &data, const QString &type);
    bool setString(const QString &string, const QString &type);
    bool setPropertyList(const QVariant &plist, const QString &type);
    std::optional<QByteArray> dataForType(const QString &type) const;
    std::optional<QString> stringForType(const QString &type) const;
    std::optional<QVariant> propertyListForType(const QString &type) const;

    void setPromiseFulfiller(PromiseFulfiller fulfiller);
    // Asks the promise to write its files into folder; the names written (none without a promise).
    QStringList fulfilPromise(const QString &folder) const;

    // The MIME form of what the pasteboard holds. A file promise is offered as "text/uri-list"
    // whose data, when a drop asks for it, is the files written into a private temporary folder.
    std::unique_ptr<QMimeData> toMimeData() const;
    // What a clipboard, drag or drop offers, in this pasteboard's types.
    static Pasteboard fromMimeData(const QMimeData &mime);

    // The general pasteboard pushes its contents to the clipboard after changes; other
    // pasteboards never touch it.
    void writeToClipboard() const;
    void readFromClipboard();

private:
    // The general pasteboard: pushes to the clipboard on the next turn of the event loop.
    void schedulePush();

    struct Data;
    std::shared_ptr<Data> d;
};

} // namespace platform
