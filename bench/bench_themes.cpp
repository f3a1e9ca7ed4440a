// Themes: loading the built-in collections and rendering every character on four edges at
// screen factor 2, with a cold and a warm SVG cache; and the tab-size step, re-rendering the
// tabs of 100 notes after their scale changed. Goal: the tab-size step for 100 notes within
// one 60 Hz frame (16.7 ms) once the cache is warm.

#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/NoteTheme.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/ThemeManager.h"
#include "platform/screens/ScreenList.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void denseScreen()
{
    platform::Screen screen;
    screen.id = 1;
    screen.frame = screen.visibleFrame = QRectF(0, 0, 1440, 900);
    screen.backingScaleFactor = 2.0;
    platform::ScreenList::setFake({screen});
}

QStringList characterIds()
{
    QStringList ids;
    for (const CharacterThemeEntry *entry : ThemeManager::sharedManager().characterThemeEntries())
        for (const QVariant &record : entry->characters())
            ids.append(record.toMap().value(QStringLiteral("ID")).toString());
    return ids;
}

// Every character's images decoded and its four tabs rendered.
void renderAll(const QStringList &ids)
{
    for (const QString &id : ids) {
        NoteTheme theme;
        theme.setScale(0.6);
        theme.setIdentifier(id);
        for (long anchor = 0; anchor < 4; ++anchor)
            benchmark::DoNotOptimize(theme.headerImageForAnchor(anchor));
    }
}

void BM_LoadBuiltInCollections(benchmark::State &state)
{
    for (auto _ : state)
        ThemeManager::sharedManager().loadThemes();
    state.counters["collections"] = double(ThemeManager::sharedManager().characterThemeEntries().size());
}
BENCHMARK(BM_LoadBuiltInCollections)->Unit(benchmark::kMillisecond);

// setIdentifier empties the SVG cache first, so every character decodes its files anew.
void BM_RenderEveryCharacterColdCache(benchmark::State &state)
{
    const QStringList ids = characterIds();
    for (auto _ : state)
        renderAll(ids);
    state.counters["characters"] = double(ids.size());
}
BENCHMARK(BM_RenderEveryCharacterColdCache)->Unit(benchmark::kMillisecond);

// The images are loaded once; each pass renders the four tabs again from them.
void BM_RenderEveryCharacterWarmCache(benchmark::State &state)
{
    std::vector<std::unique_ptr<NoteTheme>> themes;
    for (const QString &id : characterIds()) {
        themes.push_back(std::make_unique<NoteTheme>());
        themes.back()->setIdentifier(id);
    }
    for (auto _ : state) {
        for (auto &theme : themes) {
            theme->releaseImages();
            for (long anchor = 0; anchor < 4; ++anchor)
                benchmark::DoNotOptimize(theme->headerImageForAnchor(anchor));
        }
    }
    state.counters["characters"] = double(themes.size());
}
BENCHMARK(BM_RenderEveryCharacterWarmCache)->Unit(benchmark::kMillisecond);

// 100 notes, characters taken in turn, each on one edge; a tab-size step rescales every theme
// and renders each note's tab once.
void BM_TabSizeStepFor100Notes(benchmark::State &state)
{
    const QStringList ids = characterIds();
    std::vector<std::unique_ptr<Theme>> notes;
    for (int i = 0; i < 100 && !ids.isEmpty(); ++i) {
        notes.push_back(ThemeManager::sharedManager().themeForKey(ids.at(i % ids.size()))->copy());
        benchmark::DoNotOptimize(notes.back()->headerImageForAnchor(i % 4));
    }
    int step = 0;
    for (auto _ : state) {
        const double scale = Theme::scaleForHeaderSize(40 + (step++ % 20));
        for (int i = 0; i < int(notes.size()); ++i) {
            notes[i]->setScale(scale);
            benchmark::DoNotOptimize(notes[i]->headerImageForAnchor(i % 4));
        }
    }
}
BENCHMARK(BM_TabSizeStepFor100Notes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    denseScreen();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
