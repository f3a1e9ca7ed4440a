/*
 * Reads a note's file into one value with its stamp, raw RTF and text, and holds reads made ahead
 * in a table keyed by path until the document opening that path takes them. A read fills the value
 * in step by step and returns what it has when a step fails. The table has no lock, so its callers
 * must share one thread.
 */
#include "app/storage/NoteFileText.h"

#include "platform/document/FileWrapper.h"
#include "platform/text/RtfReader.h"
#include "platform/text/Rtfd_p.h"

#include <QHash>

namespace {

QHash<QString, NoteFileText> &offers()
{
    static QHash<QString, NoteFileText> held;
    return held;
}

} // namespace

NoteFileText NoteFileText::read(const QString &path, const std::atomic<bool> *cancelled)
{
    NoteFileText result;
    // Stamped before the read, so that a change made to the file meanwhile gives a different stamp
    // and the result counts as stale.
    result.stamp = platform::DiskStamp::ofPath(path);
    const std::optional<platform::FileWrapper> wrapper = platform::FileWrapper::readFromPath(path, &result.error);
    if (!wrapper)
        return result;
    result.fileRead = true;
    platform::RtfReader::Limits limits;
    limits.cancelled = cancelled;
    if (wrapper->isRegularFile()) {
        result.rtf = wrapper->regularFileContents();
        result.text = platform::RtfReader::read(result.rtf, &result.attributes, &result.error, limits);
    } else if (wrapper->isDirectory()) {
        result.rtf = wrapper->fileWrappers().value(platform::rtfd::TextFileName).regularFileContents();
        result.text = platform::RtfReader::readPackage(*wrapper, &result.attributes, &result.error, limits);
    }
    return result;
}

void NoteFileText::offer(const QString &path, NoteFileText read)
{
    offers().insert(path, std::move(read));
}

bool NoteFileText::isOffered(const QString &path, const platform::DiskStamp &stamp)
{
    const auto it = offers().constFind(path);
    return it != offers().cend() && it->stamp == stamp;
}

std::optional<NoteFileText> NoteFileText::takeOffered(const QString &path)
{
    const auto it = offers().find(path);
    if (it == offers().end())
        return std::nullopt;
    NoteFileText read = std::move(*it);
    offers().erase(it);
    // The entry is already erased here, so a stale read is dropped for good and the caller has to
    // read the file afresh.
    if (!read.stamp.isValid() || read.stamp != platform::DiskStamp::ofPath(path))
        return std::nullopt;
    return read;
}

void NoteFileText::dropOffers()
{
    offers().clear();
}
