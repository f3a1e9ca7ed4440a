#pragma once

// The one converter between note text and its file, clipboard and drag forms.
//
// So far it writes the RTFD form of a note; the clipboard and drag forms come with the note
// page.

#include "platform/document/FileWrapper.h"
#include "platform/text/AttributedString.h"
#include "platform/text/DocumentAttributes.h"

#include <optional>

class AttachmentCellConverter {
public:
    static AttachmentCellConverter &sharedAttachmentCellConverter();

    // The RTFD package of the whole text; none for no text.
    std::optional<platform::FileWrapper> convertAttributedStringToRTFDFileWrapper(
        const std::optional<platform::AttributedString> &text, const platform::DocumentAttributes &documentAttributes) const;
};
