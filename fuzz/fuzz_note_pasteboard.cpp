// The private clipboard form of note text, the flattened RTFD package and the picture cell
// archive: other programs write all three. Each reads or fails cleanly; what reads must write
// and read again to the same text.
//
// fuzz-max-len: 65536

#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/RBGraphicAttachmentCell.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("skerrit.text.rtf.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto archive = RBGraphicAttachmentCell::Archive::decode(bytes)) {
        if (const auto cell = RBGraphicAttachmentCell::cellFromArchive(*archive)) {
            if (!(cell->zoomScale() > 0.0f) || cell->originalFilename().contains(QLatin1Char('/'))) {
                std::fprintf(stderr, "decoded cell out of bounds\n");
                std::abort();
            }
        }
    }

    (void)AttachmentCellConverter::unflattenPackage(bytes);

    const auto text = AttachmentCellConverter::unarchiveAttributedString(bytes);
    if (!text)
        return 0;
    const auto again = AttachmentCellConverter::unarchiveAttributedString(
        AttachmentCellConverter::archiveAttributedString(*text));
    if (!again || again->string() != text->string()) {
        std::fprintf(stderr, "private form did not read back with the same text\n");
        std::abort();
    }
    return 0;
}
