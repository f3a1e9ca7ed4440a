#pragma once

// An attachment in attributed text: a file wrapper (a picture or any other file, or a package)
// standing at one U+FFFC character, with the size the text gives it when known and the cell
// that shows it. An attachment may also stand for a file that its package does not hold (yet):
// a sync service can deliver TXT.rtf before its pictures. It keeps the name and size only.

#include "platform/document/FileWrapper.h"
#include "platform/text/TextAttachmentCell.h"

#include <QSizeF>

#include <memory>

namespace platform {

class TextAttachment {
public:
    static constexpr char16_t Character = 0xFFFC;

    TextAttachment() = default;
    explicit TextAttachment(const FileWrapper &fileWrapper, const QSizeF &bounds = {})
        : m_fileWrapper(fileWrapper), m_bounds(bounds) {}

    // A reference to the file name that the package does not hold; no contents.
    static TextAttachment missingFile(const QString &name, const QSizeF &bounds = {});
    // The name a missing-file attachment refers to; empty for any other attachment.
    QString missingFilename() const;
    bool isMissingFile() const { return !missingFilename().isEmpty(); }

    const FileWrapper &fileWrapper() const { return m_fileWrapper; }
    void setFileWrapper(const FileWrapper &wrapper) { m_fileWrapper = wrapper; }

    // Size in points; empty when the text gives none.
    QSizeF bounds() const { return m_bounds; }
    void setBounds(const QSizeF &bounds) { m_bounds = bounds; }

    // The cell that shows the attachment; none for a plain attachment.
    const std::shared_ptr<TextAttachmentCell> &cell() const { return m_cell; }
    void setCell(std::shared_ptr<TextAttachmentCell> cell) { m_cell = std::move(cell); }

    // The same cell (or none on both), and equal names, kinds, contents and bounds.
    bool operator==(const TextAttachment &other) const;

private:
    FileWrapper m_fileWrapper;
    QSizeF m_bounds;
    std::shared_ptr<TextAttachmentCell> m_cell;
};

// Deep comparison of two wrappers: kind, preferred name and contents (children for packages).
bool sameFileWrapper(const FileWrapper &a, const FileWrapper &b);

} // namespace platform
