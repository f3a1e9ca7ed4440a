// Line layout of a 1 MB text of 80-character paragraphs: the full layout, and the relayout of
// the paragraph a typed character changed (goal: at least 50 times faster than the full
// layout). The walk that finds a line by index is timed on its own.

#include "bench/OffscreenBenchMain.h"
#include "framework/AttributeKeys.h"
#include "framework/Font.h"
#include "framework/ParagraphStyle.h"
#include "framework/RBFramesetter.h"
#include "framework/RBLine.h"
#include "framework/RichString.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using orvik::Range;
using orvik::RichString;

// Builds the text all three benchmarks lay out. Fonts and paragraph style are fixed and nothing is
// random, so each call gives the same characters and attributes and the timings stay comparable.
std::shared_ptr<RichString> megabyteText()
{
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. ");
    QString text;
    text.reserve(1024 * 1024);
    while (text.size() < 1024 * 1024) {
        // The first paragraph gets 40 characters, which with its newline brings the size to 41.
        // Then 41 * 7919 % 80 is 39, so the next has 79 characters plus a newline; adding 80
        // leaves the remainder unchanged, so the later ones all have that length too.
        const int length = 40 + int(text.size() * 7919 % 80);
        for (int i = 0; i < length; ++i)
            text.append(words.at(i % words.size()));
        text.append(QLatin1Char('\n'));
    }
    orvik::CTParagraphStyle style;
    style.paragraphSpacing = 4;
    style.lineSpacing = 1;
    const orvik::AttributeDictionary plain{
        {orvik::AttributeKey::CTFont, QVariant::fromValue(orvik::Font(QStringLiteral("DejaVuSans"), 12))},
        {orvik::AttributeKey::CTParagraphStyle, QVariant::fromValue(style)}};
    auto rich = std::make_shared<RichString>(text, plain);
    // Starts from a copy of plain so that the bold stretches keep the paragraph style; only the
    // font differs.
    orvik::AttributeDictionary bold = plain;
    bold.insert(orvik::AttributeKey::CTFont, QVariant::fromValue(orvik::Font(QStringLiteral("DejaVuSans-Bold"), 12)));
    for (qsizetype i = 0; i < 300; ++i)
        rich->setAttributes(bold, {i * (text.size() / 300) + 17, 12});
    return rich;
}

std::unique_ptr<RBFramesetter> framesetter(const std::shared_ptr<RichString> &text)
{
    auto setter = std::make_unique<RBFramesetter>(text);
    setter->setContainerSize(QSizeF(400, 1e6));
    return setter;
}

// Returns the paragraph holding index, its closing newline included. In "ab\ncd", index 2 (the
// newline) gives {0, 3} and index 4 gives {3, 2}: with no newline ahead, the range runs to the end
// of the text.
Range paragraphAt(const QString &text, qsizetype index)
{
    qsizetype start = index;
    while (start > 0 && text.at(start - 1) != u'\n')
        --start;
    qsizetype end = text.indexOf(u'\n', index);
    return {start, (end < 0 ? text.size() : end + 1) - start};
}

void BM_FullLayout(benchmark::State &state)
{
    const auto text = megabyteText();
    const auto setter = framesetter(text);
    for (auto _ : state)
        setter->invalidateLayout();
    state.counters["lines"] = double(setter->lastLine()->lineNumber() + 1);
}
BENCHMARK(BM_FullLayout)->Unit(benchmark::kMillisecond);

void BM_RelayoutAfterTypedCharacter(benchmark::State &state)
{
    const auto text = megabyteText();
    const auto setter = framesetter(text);
    QElapsedTimer full;
    full.start();
    // This one full layout is both the baseline for the ratio and the state that the ranged calls
    // below update.
    setter->invalidateLayout();
    const double fullMilliseconds = full.nsecsElapsed() / 1e6;

    qsizetype caret = text->length() / 2;
    double relayoutNanoseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The old range has to be read before the insertion. The new one is derived from it: an
        // "x" cannot split the paragraph, so the start stays and the length grows by one.
        const Range before = paragraphAt(text->string(), caret);
        text->replaceCharacters({caret, 0}, QStringLiteral("x"));
        const Range after{before.location, before.length + 1};
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(setter->invalidateLayout(before, after));
        relayoutNanoseconds += double(timer.nsecsElapsed());
        // Steps past the new character, as typing does. The same paragraph therefore grows by one
        // character per iteration.
        ++caret;
    }
    // Mean time per relayout: 4,000,000 ns over 200 iterations is 0.02 ms, and a full layout of
    // 100 ms would then give a ratio of 5000.
    const double relayoutMilliseconds = relayoutNanoseconds / 1e6 / double(state.iterations());
    state.counters["full_ms"] = fullMilliseconds;
    state.counters["full_over_relayout"] = fullMilliseconds / relayoutMilliseconds;
}
BENCHMARK(BM_RelayoutAfterTypedCharacter)->Unit(benchmark::kMicrosecond);

void BM_LineAtIndexMiddle(benchmark::State &state)
{
    const auto text = megabyteText();
    const auto setter = framesetter(text);
    // The lookup needs finished lines, so the layout is done before the timed loop.
    setter->invalidateLayout();
    for (auto _ : state)
        benchmark::DoNotOptimize(setter->lineAtIndex(text->length() / 2));
}
BENCHMARK(BM_LineAtIndexMiddle)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv, false);
}
