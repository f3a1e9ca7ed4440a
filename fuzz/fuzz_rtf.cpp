// RTF reader: any input reads or fails cleanly; what reads must write and read back as the same
// text.
//
// fuzz-max-len: 16384
// fuzz-seeds: tests/fixtures/rtf

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

using namespace platform;

// Attachments the text names but the package lacks are logged; not worth millions of lines here.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("skerrit.text.rtf.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    DocumentAttributes doc;
    const std::optional<AttributedString> text = RtfReader::read(input, &doc);
    if (!text)
        return 0;
    const QByteArray written = RtfWriter::write(*text, doc);
    const std::optional<AttributedString> again = RtfReader::read(written);
    if (!again) {
        std::fprintf(stderr, "written RTF does not read back\n");
        std::abort();
    }
    // Attachments are left out of plain RTF; everything else must come back.
    QString expected;
    for (const AttributedString::Run &run : text->runs()) {
        const QString part = text->string().mid(run.range.location, run.range.length);
        expected += run.attributes.attachment() ? QString(part).remove(QChar(TextAttachment::Character)) : part;
    }
    if (again->string() != expected) {
        std::fprintf(stderr, "text changed in a round trip\n");
        std::abort();
    }
    return 0;
}
