// Scrolling a 10,000-cell grid view in a scroll area, one page at a time, down and back up.
// Goal: a page within one 60 Hz frame, 16.7 ms, with no cell made after the first pass: the
// counter "cellsMadePerPage" must stay 0 (cells are parked and reused). A page includes the
// repaint of the viewport.

#include "bench/OffscreenBenchMain.h"
#include "app/controls/WQCollectionView.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

const QString CellId = QStringLiteral("BenchCell");

class TrivialCell final : public WQCollectionViewCellBase {
public:
    TrivialCell() : WQCollectionViewCellBase(CellId) {}
    void setSelected(bool selected) override { selected_ = selected; }
    void setHovering(bool hovering) override { hovering_ = hovering; }
    void prepareForReuse() override { selected_ = hovering_ = false; }

private:
    bool selected_ = false;
    bool hovering_ = false;
};

class Source final : public WQCollectionViewDataSource {
public:
    long made = 0;
    unsigned long numberOfCellsInCollectionView(WQCollectionView *) override { return 10000; }
    std::unique_ptr<WQCollectionViewCellBase> cellForIndex(WQCollectionView *grid, long) override
    {
        if (auto cell = grid->dequeueReusableCellWithIdentifier(CellId))
            return cell;
        ++made;
        return std::make_unique<TrivialCell>();
    }
    QVariant itemForIndex(WQCollectionView *, long) override { return {}; }
};

void BM_ScrollOnePage(benchmark::State &state)
{
    Source source;
    QScrollArea area;
    area.resize(820, 640);
    auto *grid = new WQCollectionView(QRect(0, 0, 800, 10));
    grid->setDataSource(&source);
    area.setWidget(grid);
    area.show();
    grid->reloadData();
    QScrollBar *bar = area.verticalScrollBar();
    const int page = area.viewport()->height();

    // Warm up: one pass down and up makes every cell the grid will need.
    for (int y = 0; y <= bar->maximum(); y += page)
        bar->setValue(y);
    bar->setValue(0);
    QApplication::processEvents();
    const long madeBefore = source.made;

    int direction = 1;
    long pages = 0;
    for (auto _ : state) {
        int next = bar->value() + direction * page;
        if (next > bar->maximum() || next < 0) {
            direction = -direction;
            next = bar->value() + direction * page;
        }
        bar->setValue(next);
        area.viewport()->repaint();
        ++pages;
        benchmark::DoNotOptimize(grid->visibleCells().size());
    }
    state.counters["cellsMadePerPage"] = benchmark::Counter(double(source.made - madeBefore) / double(std::max(pages, 1L)));
    state.counters["liveCells"] = double(grid->visibleCells().size());
    state.counters["cellsMadeInAll"] = double(source.made);
}

} // namespace

BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv, false);
}
