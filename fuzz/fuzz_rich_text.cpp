// Rich-text serialised form: any input reads or fails cleanly; what reads must write and read
// back as the same text with the same runs.
//
// fuzz-max-len: 16384
// fuzz-seeds: fuzz/seeds/rich_text

#include "framework/RichTextSerialization.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

using namespace orvik;

namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

QList<Range> ranges(const RichString &text)
{
    QList<Range> out;
    for (const AttributeRun &run : text.runs())
        out.append(run.range);
    return out;
}

} // namespace

// Fontconfig's configuration, loaded on the first font look-up, lives as long as the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Font files named by the data are loaded through Qt's font database. The application is
    // never destroyed: its destructor would remove those fonts after Qt's thread storage is gone.
    static QGuiApplication *app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<RichString> text = AttributedStringSerialization::attributedStringFromData(bytes);
    if (!text)
        return 0;
    qsizetype at = 0;
    for (const AttributeRun &run : text->runs()) {
        if (run.range.location != at || run.range.length <= 0)
            fail("runs do not cover the text");
        at = run.range.end();
    }
    if (at != text->length())
        fail("runs do not cover the text");
    const QByteArray again = AttributedStringSerialization::serializedRepresentation(*text);
    const std::optional<RichString> back = AttributedStringSerialization::attributedStringFromData(again);
    if (!back)
        fail("a text read does not read back after writing");
    if (back->string() != text->string())
        fail("the text changed on writing and reading back");
    if (ranges(*back) != ranges(*text))
        fail("the runs changed on writing and reading back");
    return 0;
}
