/*
 * Compares attachments down through nested packages, and tells a missing file by a null wrapper
 * that still has a name.
 */
#include "platform/text/TextAttachment.h"

namespace platform {

bool sameFileWrapper(const FileWrapper &a, const FileWrapper &b)
{
    if (a.kind() != b.kind() || a.preferredFilename() != b.preferredFilename())
        return false;
    switch (a.kind()) {
    case FileWrapper::Kind::Null:
        return true;
    case FileWrapper::Kind::RegularFile:
        return a.regularFileContents() == b.regularFileContents();
    case FileWrapper::Kind::Directory: {
        const QMap<QString, FileWrapper> ca = a.fileWrappers();
        const QMap<QString, FileWrapper> cb = b.fileWrappers();
        if (ca.size() != cb.size())
            return false;
        // QMap iterates in key order and the sizes are equal, so stepping both together pairs
        // equal names and ib cannot run past its end.
        for (auto ia = ca.cbegin(), ib = cb.cbegin(); ia != ca.cend(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !sameFileWrapper(ia.value(), ib.value()))
                return false;
        }
        return true;
    }
    }
    return false;
}

TextAttachment TextAttachment::missingFile(const QString &name, const QSizeF &bounds)
{
    // A null wrapper that carries the name, which is what a text view shows for it.
    FileWrapper reference;
    reference.setPreferredFilename(name);
    return TextAttachment(reference, bounds);
}

QString TextAttachment::missingFilename() const
{
    // A wrapper that is not null gives an empty name, which keeps isMissingFile() false for it.
    return m_fileWrapper.isNull() ? m_fileWrapper.preferredFilename() : QString();
}

bool TextAttachment::operator==(const TextAttachment &other) const
{
    // Cells compare by pointer; the file contents come last as the costliest part.
    return m_cell == other.m_cell && m_bounds == other.m_bounds && sameFileWrapper(m_fileWrapper, other.m_fileWrapper);
}

} // namespace platform
