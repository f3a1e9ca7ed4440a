#pragma once

// What a text note's file holds: its RTF bytes (TXT.rtf of a package), the text they make and
// the document's attributes, with the file's stamp from just before it was read. Reading is
// plain work on values, so it can run on any thread; a read made ahead of time can be offered
// for the document that opens the file next.

#include "platform/document/DiskStamp.h"
#include "platform/foundation/Error.h"
#include "platform/text/AttributedString.h"
#include "platform/text/DocumentAttributes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

struct NoteFileText {
    bool fileRead = false;                         // the file or package could be read at all
    std::optional<platform::AttributedString> text; // none: its text could not be made out
    platform::DocumentAttributes attributes;
    QByteArray rtf;
    platform::Error error;                         // why not, when either of the above failed
    platform::DiskStamp stamp;

    // A plain file is read as RTF, a folder as an RTFD package. A read that is cancelled
    // stops soon, as failed.
    static NoteFileText read(const QString &path, const std::atomic<bool> *cancelled = nullptr);

    // Notes at least this large on disk are read on another thread, so that reading them
    // never holds up the program.
    static constexpr qint64 LargeNoteBytes = qint64(8) * 1024 * 1024;

    // A read made ahead, kept for the next document that opens path (main thread only). It is
    // taken once, and only while the file still has the stamp it was read with.
    static void offer(const QString &path, NoteFileText read);
    static bool isOffered(const QString &path, const platform::DiskStamp &stamp);
    static std::optional<NoteFileText> takeOffered(const QString &path);
    static void dropOffers();
};
