#pragma once

// Writes attributed text as RTF in the dialect macOS writes, and as RTFD packages.

#include "platform/document/FileWrapper.h"
#include "platform/text/AttributedString.h"
#include "platform/text/DocumentAttributes.h"

#include <QByteArray>

namespace platform {

class RtfWriter {
public:
    // Plain RTF: attachments are left out.
    static QByteArray write(const AttributedString &text, const DocumentAttributes &documentAttributes = {});

    // An RTFD package: a directory wrapper holding "TXT.rtf" and one file per attachment. A file
    // that comes from a package keeps its name there (its filename) unless another file took it
    // first; other names are made unique; an attachment written twice (the same name and
    // contents) is stored once. A missing-file attachment keeps its reference and no file: such
    // a package is marked to update the package on disk in place, so that the file, should it
    // have arrived meanwhile, stays.
    static FileWrapper writePackage(const AttributedString &text,
                                    const DocumentAttributes &documentAttributes = {});
};

} // namespace platform
