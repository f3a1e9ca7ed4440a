#include "app/textnote/AttachmentCellConverter.h"

#include "platform/text/RtfWriter.h"

AttachmentCellConverter &AttachmentCellConverter::sharedAttachmentCellConverter()
{
    static AttachmentCellConverter converter;
    return converter;
}

std::optional<platform::FileWrapper> AttachmentCellConverter::convertAttributedStringToRTFDFileWrapper(
    const std::optional<platform::AttributedString> &text, const platform::DocumentAttributes &documentAttributes) const
{
    if (!text)
        return std::nullopt;
    return platform::RtfWriter::writePackage(*text, documentAttributes);
}
