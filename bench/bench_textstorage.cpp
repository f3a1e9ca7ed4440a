// The live text storage: a 1 MB note with 20 pictures and a few hundred attribute runs put into
// the document, read back, and a one-character edit at its end. The argument is the average
// paragraph length: the document's cost per paragraph (block) dominates short paragraphs.
// Goals: set and get well under 16 ms, the edit well under 1 ms.

#include "platform/text/TextStorage.h"
#include "bench/MegabyteNote.h"

#include <QApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace platform;

class PictureCell : public TextAttachmentCell {
public:
    QSizeF cellSize() const override { return {320, 240}; }
    void drawWithFrame(QPainter &, const QRectF &) override {}
};

AttributedString megabyteNote(int paragraphLength)
{
    auto cell = std::make_shared<PictureCell>();
    return ::megabyteNote(paragraphLength, true, [&](int) {
        TextAttachment attachment(FileWrapper::regularFile(QByteArray(64 * 1024, 'p'), QStringLiteral("file.tiff")));
        attachment.setCell(cell);
        return attachment;
    });
}

void BM_SetAttributedString(benchmark::State &state)
{
    const AttributedString note = megabyteNote(int(state.range(0)));
    TextStorage storage;
    for (auto _ : state)
        storage.setAttributedString(note);
    state.counters["paragraphs"] = double(storage.document()->blockCount());
}
BENCHMARK(BM_SetAttributedString)->Arg(400)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_AttributedString(benchmark::State &state)
{
    const AttributedString note = megabyteNote(int(state.range(0)));
    TextStorage storage;
    storage.setAttributedString(note);
    for (auto _ : state)
        benchmark::DoNotOptimize(storage.attributedString());
}
BENCHMARK(BM_AttributedString)->Arg(400)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_ReplaceOneCharacterAtEnd(benchmark::State &state)
{
    TextStorage storage;
    storage.setAttributedString(megabyteNote(int(state.range(0))));
    for (auto _ : state)
        storage.replaceCharacters(TextRange{storage.length() - 1, 1}, QStringLiteral("x"));
}
BENCHMARK(BM_ReplaceOneCharacterAtEnd)->Arg(400)->Arg(80)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
