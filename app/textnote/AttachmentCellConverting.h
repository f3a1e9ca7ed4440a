#pragma once

// What an attachment cell answers to take part in the note text converter's conversions. The
// converter recognises a taking-part cell by this interface, not by its class.

#include "platform/text/AttributedString.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class AttachmentCellConverting {
public:
    // Pasteboard type -> value: QByteArray for data, anything else a property-list value.
    using PasteboardRepresentation = QVariantMap;

    virtual ~AttachmentCellConverting() = default;

    // Each replaces the cell's character at cellIndex in text by its form and answers the
    // length of the replacement minus one.
    virtual int stringRepresentation(platform::AttributedString &text, qsizetype cellIndex) = 0;
    virtual int attributedStringWithoutImageRepresentation(platform::AttributedString &text, qsizetype cellIndex) = 0;
    virtual int attributedStringRepresentation(platform::AttributedString &text, qsizetype cellIndex) = 0;

    // The pasteboard types and values this cell adds to a copy or drag; none for nothing.
    virtual std::optional<PasteboardRepresentation> pasteboardRepresentation() = 0;
    // Writes the cell's content as a file into folder; answers the name used, none when
    // nothing was written.
    virtual std::optional<QString> writeToFileAt(const QString &folder) = 0;
    virtual bool canAcceptDrop() const = 0;
};
