// The rich-text serialised form: reading and writing a form of about 1 MB with 10,000 runs (fonts,
// colours, paragraph styles and now and then a checkbox). Goal: reading within one 60 Hz frame
// (16.7 ms). The counters give the size of the form and the number of runs read.

#include "bench/OffscreenBenchMain.h"

#include "framework/AttributeKeys.h"
#include "framework/Font.h"
#include "framework/RBCheckboxAttachmentCell.h"
#include "framework/RichTextSerialization.h"

#include <benchmark/benchmark.h>

using namespace orvik;

namespace {

// Together these give 400,000 characters. Run i starts at character i * kRunLength, a rule both
// loops in generatedText rely on.
constexpr int kRuns = 10000;
constexpr int kRunLength = 40;

RichString generatedText()
{
    QString text;
    text.reserve(kRuns * kRunLength);
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog; ");
    // Whole sentences of 45 characters overshoot to 400,005, and the truncation cuts the text back
    // to an exact multiple of the run length.
    while (text.size() < kRuns * kRunLength)
        text += words;
    text.truncate(kRuns * kRunLength);
    // Puts the object replacement character at the start of every 500th run, 20 in all. The step
    // must match the i % 500 test below, which hangs a checkbox on the same positions.
    for (int i = 0; i < kRuns; i += 500)
        text[qsizetype(i) * kRunLength] = QChar(0xFFFC);

    RichString s(text);
    const QStringList faces{QStringLiteral("DejaVuSans"), QStringLiteral("DejaVuSans-Bold"),
                            QStringLiteral("DejaVuSans-Oblique")};
    ParagraphStyle indented;
    indented.headIndent = 12;
    indented.firstLineHeadIndent = 24;
    for (int i = 0; i < kRuns; ++i) {
        const Range r{qsizetype(i) * kRunLength, kRunLength};
        // The face changes with every i, so neighbouring runs never have equal attributes and
        // cannot be merged into one.
        AttributeDictionary a{
            {AttributeKey::NSFont, QVariant::fromValue(Font(faces.at(i % 3), 12 + i % 5))},
            {AttributeKey::NSForegroundColor, QVariant::fromValue(Color::calibratedRGB((i % 7) / 7.0, 0.2, 0.4))},
        };
        if (i % 4 == 0)
            a.insert(AttributeKey::NSParagraphStyle, QVariant::fromValue(indented));
        if (i % 500 == 0) {
            // The order matters: the other 39 characters get their attributes before the
            // attachment is added to a, so only the first character carries the checkbox. Each
            // such run becomes two, which makes 10,020 runs in total.
            s.setAttributes(a, Range{r.location + 1, r.length - 1});
            auto cell = RBCheckboxAttachmentCell::create();
            // Alternates the state: checked at runs 0, 1000, 2000, unchecked at 500, 1500, 2500.
            cell->setChecked(i % 1000 == 0);
            a.insert(AttributeKey::NSAttachment, QVariant::fromValue(AttachmentCellPointer(cell)));
            s.setAttributes(a, Range{r.location, 1});
            continue;
        }
        s.setAttributes(a, r);
    }
    return s;
}

// Built on the first call and then kept, so both benchmarks work on the same string.
const RichString &text()
{
    static const RichString t = generatedText();
    return t;
}

void BM_ReadSerializedForm(benchmark::State &state)
{
    const QByteArray form = AttributedStringSerialization::serializedRepresentation(text());
    qsizetype runs = 0;
    for (auto _ : state) {
        const std::optional<RichString> back = AttributedStringSerialization::attributedStringFromData(form);
        // A form that cannot be read leaves 0 here, so a failure shows up in the "runs" counter
        // instead of as a fast result.
        runs = back ? back->runs().size() : 0;
        benchmark::DoNotOptimize(runs);
    }
    state.counters["form_bytes"] = double(form.size());
    state.counters["runs"] = double(runs);
    state.SetBytesProcessed(qint64(state.iterations()) * form.size());
}
BENCHMARK(BM_ReadSerializedForm)->Unit(benchmark::kMillisecond);

void BM_WriteSerializedForm(benchmark::State &state)
{
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray form = AttributedStringSerialization::serializedRepresentation(text());
        size = form.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["form_bytes"] = double(size);
    state.counters["runs"] = double(text().runs().size());
}
BENCHMARK(BM_WriteSerializedForm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv, false);
}
