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

    // An RTFD package: a directory wrapper holding "TXT.rtf" and one file per attachment. Equal
    // names are made unique; an attachment written twice (the same name and contents) is stored
    // once.
    static FileWrapper writePackage(const AttributedString &text,
                                    const DocumentAttributes &documentAttributes = {});
};

} // namespace platform
