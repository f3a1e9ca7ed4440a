// SVG pre-pass and rendering: whatever the rewrite lets through must hold no reference to
// anything outside the document, must rewrite to itself, and must render within the limits.
//
// fuzz-max-len: 8192
// fuzz-seeds: fuzz/seeds/svg

#include "platform/svg/SvgImage.h"
#include "platform/svg/SvgRewrite.h"

#include <QGuiApplication>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>

using namespace platform;

namespace {

quint32 keyToOrange(quint32 w)
{
    return (w & 0xffffff) == svgColorWord(254, 243, 139, 0) ? svgColorWord(255, 127, 0, w >> 24) : w;
}

[[noreturn]] void fail(const char *what, const QByteArray &text)
{
    fprintf(stderr, "%s\n%s\n", what, text.constData());
    abort();
}

void checkNoOutsideReference(const QByteArray &text)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            fail("a DTD, entity or processing instruction survived", text);
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                const QStringView name = a.qualifiedName();
                if ((name == QLatin1String("href") || name.endsWith(QLatin1String(":href")))
                    && !a.value().trimmed().startsWith(QLatin1Char('#')))
                    fail("an outside href survived", text);
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        fail("the rewritten text is not well-formed", text);
}

} // namespace

// Text in a document loads fonts; fontconfig, FreeType and HarfBuzz keep their caches until
// the process ends, which the leak checker reports.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\nleak:QFontconfigDatabase\nleak:QFontEngineFT\nleak:QFontCache\nleak:QFontDatabasePrivate\nleak:libQt6Gui\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SvgLimits limits;
    limits.maxPixels = 256 * 256;
    const std::optional<QByteArray> once = SvgRewrite::rewrite(bytes, keyToOrange, nullptr, limits);
    if (!once)
        return 0;
    checkNoOutsideReference(*once);
    const std::optional<QByteArray> twice = SvgRewrite::rewrite(*once, [](quint32 w) { return w; }, nullptr, limits);
    if (!twice)
        fail("the rewritten text is refused by a second pass", *once);
    if (*twice != *once)
        fail("a second pass changed the text", *once);
    SvgImage::render(bytes, 1.0, keyToOrange, nullptr, limits);
    return 0;
}
