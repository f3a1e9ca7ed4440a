#pragma once

// The one converter between note text and its other forms: the RTFD file, plain text, RTF, the
// clipboard and drag pasteboards, and the files a drag promises. Pictures are attachment
// characters whose cells take part through AttachmentCellConverting.

#include "app/textnote/AttachmentCellConverting.h"
#include "platform/document/FileWrapper.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/text/AttributedString.h"
#include "platform/text/DocumentAttributes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <qnamespace.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class GraphicAttachmentCellOwnerTextView;

// The private pasteboard type of note text.
inline const QString SkerritTextPboardType = QStringLiteral("SkerritTextPboardType");

class AttachmentCellConverter {
public:
    // What a paste or drop reads: a plain string, an attributed string, or nothing.
    using PasteboardText = std::variant<std::monostate, QString, platform::AttributedString>;
    using CellOperation = int (AttachmentCellConverting::*)(platform::AttributedString &, qsizetype);

    // Dragging information of a drop: asks the drag's source for its promised files.
    class DraggingInfo {
    public:
        virtual ~DraggingInfo() = default;
        // Names of the promised files written into folder.
        virtual QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder) = 0;
    };

    // The keyboard modifiers held at this moment; tests replace it.
    using ModifierQuery = std::function<Qt::KeyboardModifiers()>;

    AttachmentCellConverter();
    static AttachmentCellConverter &sharedAttachmentCellConverter();

    // None restores the query of the desktop.
    void setModifierQuery(ModifierQuery query);

    // Plain picture attachments become picture cells bound to textView. A picture that is a file
    // of a package under its own name (the note's file) keeps that file and its size for saving.
    std::optional<platform::AttributedString> convertFromAttributedString(
        const std::optional<platform::AttributedString> &text, GraphicAttachmentCellOwnerTextView *textView) const;

    std::optional<QString> convertAttributedStringToString(const std::optional<platform::AttributedString> &text) const;
    std::optional<QByteArray> convertAttributedStringToRTF(const std::optional<platform::AttributedString> &text,
                                                           const platform::DocumentAttributes &documentAttributes = {}) const;
    std::optional<QByteArray> convertAttributedStringToRTFD(const std::optional<platform::AttributedString> &text,
                                                            const platform::DocumentAttributes &documentAttributes = {}) const;
    // The RTFD package of the whole text; none for no text.
    std::optional<platform::FileWrapper> convertAttributedStringToRTFDFileWrapper(
        const std::optional<platform::AttributedString> &text, const platform::DocumentAttributes &documentAttributes) const;
    std::optional<platform::AttributedString> convertCellsInAttributedString(
        const std::optional<platform::AttributedString> &text, CellOperation operation) const;

    std::optional<QList<AttachmentCellConverting::PasteboardRepresentation>>
    extractPasteboardRepresentationsFromCellsInAttributedString(const std::optional<platform::AttributedString> &text);
    QVariantMap combinePasteboardRepresentations(const QList<AttachmentCellConverting::PasteboardRepresentation> &list) const;

    // Copy, cut and the start of a drag.
    bool writeAttributedString(const platform::AttributedString &text, platform::Pasteboard &pasteboard);
    // Paste and drop; draggingInfo only for drops that can fulfil file promises.
    PasteboardText readTextFromPasteboard(const platform::Pasteboard &pasteboard, DraggingInfo *draggingInfo) const;
    // Writes the files the last pasteboard write promised into folder; each promise once.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder);

    static bool fileIsPicture(const QString &path);
    // One picture cell without a text view; empty when the data make no picture.
    static platform::AttributedString attributedStringFromTIFFData(const QByteArray &tiff, const QString &originalPath);

    // The private pasteboard form of note text: the text as an RTFD package, flattened, and a
    // table of its picture cells. Reading is strict and bounded; malformed input gives none.
    static QByteArray archiveAttributedString(const platform::AttributedString &text);
    static std::optional<platform::AttributedString> unarchiveAttributedString(const QByteArray &bytes);
    // An RTFD package as one byte string (the RTFD pasteboard form) and back.
    static QByteArray flattenPackage(const platform::FileWrapper &package);
    static std::optional<platform::FileWrapper> unflattenPackage(const QByteArray &bytes);

private:
    ModifierQuery modifierQuery_;
    QList<std::shared_ptr<AttachmentCellConverting>> cellsWantToWriteToFile_;
};
