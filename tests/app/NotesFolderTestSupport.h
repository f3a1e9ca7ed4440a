#pragma once

// A document controller started as the application starts it, looking up its notes by name,
// and reading a note's text back from its file.

#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "platform/text/RtfReader.h"

#include <QFileInfo>
#include <QStringList>

namespace notestest {

class TestController : public RBDocumentController {
public:
    TestController() = default;
    using RBDocumentController::start;
};

inline RBDocument *documentNamed(RBDocumentController &c, const QString &name)
{
    for (RBDocument *d : c.noteDocuments())
        if (QFileInfo(d->fileURL()).fileName() == name)
            return d;
    return nullptr;
}

// The file names of the documents, sorted.
inline QStringList names(const QList<RBDocument *> &docs)
{
    QStringList out;
    for (RBDocument *d : docs)
        out.append(QFileInfo(d->fileURL()).fileName());
    out.sort();
    return out;
}

// The text of a note file, or of an RTFD package's TXT.rtf.
inline QString textOf(const QString &path)
{
    const QString file = QFileInfo(path).isDir() ? path + QStringLiteral("/TXT.rtf") : path;
    const std::optional<platform::AttributedString> t = platform::RtfReader::readPath(file);
    return t ? t->string() : QStringLiteral("<unreadable>");
}

} // namespace notestest
