// RTFD package reader: the input is the package's TXT.rtf beside a few attachment files; it reads
// or fails cleanly, and what reads must survive writing the package and reading it again.
//
// fuzz-max-len: 16384
// fuzz-seeds: fuzz/seeds/rtfd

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
    QMap<QString, FileWrapper> files;
    files.insert(QStringLiteral("TXT.rtf"),
                 FileWrapper::regularFile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)),
                                          QStringLiteral("TXT.rtf")));
    for (const QString &name : {QStringLiteral("unknown.png"), QStringLiteral("1__#$!@%!#__unknown.png"),
                                QStringLiteral("Bild 7.pdf"), QStringLiteral("css_help.pdf")})
        files.insert(name, FileWrapper::regularFile(name.toUtf8(), name));
    DocumentAttributes doc;
    const std::optional<AttributedString> text = RtfReader::readPackage(FileWrapper::directory(files), &doc);
    if (!text)
        return 0;
    const FileWrapper written = RtfWriter::writePackage(*text, doc);
    const std::optional<AttributedString> again = RtfReader::readPackage(written);
    if (!again || again->string() != text->string()) {
        std::fprintf(stderr, "package did not read back with the same text\n");
        std::abort();
    }
    for (qsizetype i = 0; i < text->length(); ++i) {
        const auto a = text->attributesAt(i).attachment();
        const auto b = again->attributesAt(i).attachment();
        if (a.has_value() != b.has_value()
            || (a && a->fileWrapper().regularFileContents() != b->fileWrapper().regularFileContents())) {
            std::fprintf(stderr, "attachment %lld changed\n", static_cast<long long>(i));
            std::abort();
        }
    }
    return 0;
}
