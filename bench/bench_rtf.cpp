// RTF and RTFD reading and writing in MB/s: a generated text note of about 5 MB of RTF, and one of
// about 1 MB of RTF with 20 pictures. Reading the 5 MB note should take well under 100 ms; writing
// should be no slower. The counter rtf_bytes gives the exact size.

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace platform;

namespace {

// The bold flag is set apart from the name; a caller wanting bold passes both the bold face and
// true.
TextAttributes font(const QString &name, double size, bool bold = false)
{
    TextFont f;
    f.postScriptName = name;
    f.pointSize = size;
    f.bold = bold;
    TextAttributes a;
    a.setFont(f);
    return a;
}

// Prose in paragraphs with the formatting of a typical note: bold words, coloured words, a link
// now and then, some non-ASCII, and a few paragraph styles.
AttributedString generatedNote(qsizetype characters, int pictures)
{
    static const char *const words[] = {"note", "remember", "the", "meeting", "on", "Tuesday", "buy", "milk",
                                        "and", "bread", "café", "naïve", "über", "project", "deadline", "—",
                                        "idea", "draft", "review", "“quoted”", "list", "item", "日本語", "😀"};
    // The fixed seed makes the same note on every run, which keeps sizes and timings comparable.
    QRandomGenerator random(42);
    const TextAttributes plain = font(QStringLiteral("Helvetica"), 12);
    TextAttributes bold = font(QStringLiteral("Helvetica-Bold"), 12, true);
    TextAttributes colored = plain;
    colored.setForegroundColor(TextColor::fromRgb8(155, 35, 147));
    TextAttributes link = plain;
    link.setLink(QStringLiteral("https://example.org/page"));
    ParagraphStyle indented;
    indented.headIndent = 36;
    indented.firstLineHeadIndent = 18;
    ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;

    AttributedString note;
    note.reserve(characters + 64);
    // For 520,000 characters and 20 pictures this is 26,000. The first picture falls due at 13,000
    // and the last at 507,000; the next would be at 533,000, past the end, so exactly 20 are
    // placed. Zero pictures gives 0, which turns the picture branch off.
    const qsizetype pictureEvery = pictures > 0 ? characters / pictures : 0;
    qsizetype nextPicture = pictureEvery / 2;
    std::optional<ParagraphStyle> style;
    while (note.length() < characters) {
        // Out of 100 words about 5 are bold, 3 coloured and 1 a link; the rest stay plain.
        const quint32 r = random.bounded(100);
        TextAttributes a = r < 5 ? bold : r < 8 ? colored : r < 9 ? link : plain;
        a.setParagraphStyle(style);
        QString word = QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
        // One word in twelve ends its paragraph, the others are followed by a space.
        word += random.bounded(12) == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
        note.append(word, a);
        if (word.endsWith(QLatin1Char('\n'))) {
            // The style is drawn only after a newline has been appended, so it stays the same
            // throughout a paragraph, its newline included. One paragraph in ten is indented, one
            // in ten centred, and the rest have no style.
            const quint32 s = random.bounded(10);
            style = s == 0 ? std::optional(indented) : s == 1 ? std::optional(centred) : std::nullopt;
        }
        if (pictureEvery && note.length() >= nextPicture) {
            // The buffer can start uninitialised because the loop below writes every byte. The
            // bytes come from the same seeded generator, so they too repeat from run to run.
            QByteArray bytes(20000, Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            TextAttributes pic = plain;
            pic.setAttachment(TextAttachment(FileWrapper::regularFile(bytes, QStringLiteral("file.tiff")), QSizeF(320, 240)));
            note.append(QString(QChar(TextAttachment::Character)), pic);
            // Counts on from the planned position, not from the current length, so that
            // overshooting by part of a word does not add up and push the last picture out.
            nextPicture += pictureEvery;
        }
    }
    return note;
}

// Generated once, on first use, and shared by the reading and writing benchmarks.
const AttributedString &textNote()
{
    static const AttributedString note = generatedNote(2600 * 1000, 0);   // about 5 MB of RTF
    return note;
}

const AttributedString &pictureNote()
{
    static const AttributedString note = generatedNote(520 * 1000, 20);   // about 1 MB of RTF
    return note;
}

void ReadTextNote(benchmark::State &state)
{
    // The input is the writer's own output, made before the loop, so only reading is timed. A
    // change in what the writer emits also changes this benchmark's input.
    const QByteArray rtf = RtfWriter::write(textNote());
    for (auto _ : state) {
        std::optional<AttributedString> text = RtfReader::read(rtf);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rtf.size());
    state.counters["rtf_bytes"] = double(rtf.size());
}

void WriteTextNote(benchmark::State &state)
{
    // Fetching the note here keeps its generation out of the timed loop.
    const AttributedString &note = textNote();
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray rtf = RtfWriter::write(note);
        size = rtf.size();
        benchmark::DoNotOptimize(rtf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["rtf_bytes"] = double(size);
}

void ReadPictureNote(benchmark::State &state)
{
    const FileWrapper package = RtfWriter::writePackage(pictureNote());
    // Only the bytes of TXT.rtf count towards the rate, although the timed call takes the whole
    // package. MB/s here is therefore megabytes of RTF, without the picture files.
    const qsizetype size = package.fileWrappers().value(QStringLiteral("TXT.rtf")).regularFileContents().size();
    for (auto _ : state) {
        std::optional<AttributedString> text = RtfReader::readPackage(package);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["rtf_bytes"] = double(size);
}

void WritePictureNote(benchmark::State &state)
{
    const AttributedString &note = pictureNote();
    qsizetype size = 0;
    for (auto _ : state) {
        FileWrapper package = RtfWriter::writePackage(note);
        // Read inside the loop because the package is gone when the iteration ends.
        size = package.fileWrappers().value(QStringLiteral("TXT.rtf")).regularFileContents().size();
        benchmark::DoNotOptimize(package);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["rtf_bytes"] = double(size);
}

} // namespace

BENCHMARK(ReadTextNote)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteTextNote)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPictureNote)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePictureNote)->Unit(benchmark::kMillisecond);
// Supplies a main() that creates no Qt application object, so nothing timed here may depend on
// one.
BENCHMARK_MAIN();
