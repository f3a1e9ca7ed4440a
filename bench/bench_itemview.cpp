// The item view of a folder note's level with 10,000 items: one type-select keystroke that
// finds the last item (every name compared), and one arrow key that moves the highlight a row
// down and scrolls to it, with the repaint of the viewport. Goal: each within one 60 Hz frame,
// 16.7 ms. Also the spring-open of a 1,000-item subfolder in a real browser, to its first
// painted level (a drag resting on a folder item ends in the level's openFolder).

#include "bench/OffscreenBenchMain.h"
#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTNavigationController.h"
#include "app/browser/VLTViewController.h"
#include "app/controls/WQCollectionViewCell.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/animation/ManualAnimationClock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr long Items = 10000;
const QString CellId = QStringLiteral("BenchItem");

// Serves as both data source and delegate of the view. The delegate's actions are empty, so a key
// press costs only the view's own work and the record lookups.
class Level final : public WQCollectionViewDataSource, public VLTCollectionViewDelegate {
public:
    Level()
    {
        for (long i = 0; i < Items; ++i) {
            auto record = std::make_shared<VLTItemRecord>();
            // Padded to five digits, so index 42 becomes "item 00042" and the last one "item
            // 09999". All names share the start "item 0", so a comparison can't be decided at the
            // first letters.
            record->name = QStringLiteral("item %1").arg(i, 5, 10, QLatin1Char('0'));
            record->url = QUrl::fromLocalFile(QStringLiteral("/bench/") + record->name);
            records_.push_back(record);
        }
    }
    unsigned long numberOfCellsInCollectionView(WQCollectionView *) override { return Items; }
    std::unique_ptr<WQCollectionViewCellBase> cellForIndex(WQCollectionView *grid, long index) override
    {
        std::unique_ptr<WQCollectionViewCellBase> cell = grid->dequeueReusableCellWithIdentifier(CellId);
        if (!cell)
            cell = std::make_unique<WQCollectionViewCell>(CellId);
        // The cast holds because only WQCollectionViewCell objects are made under CellId. The text
        // is set on reused cells too, or they would keep the name of their former item.
        static_cast<WQCollectionViewCell *>(cell.get())->setText(records_[size_t(index)]->name);
        return cell;
    }
    QVariant itemForIndex(WQCollectionView *, long) override { return {}; }
    std::shared_ptr<VLTItemRecord> recordAtIndex(long index) const override
    {
        // An index outside 0 to 9999 gives null here, while cellForIndex relies on the grid to
        // pass a valid one.
        return index >= 0 && index < Items ? records_[size_t(index)] : nullptr;
    }
    void openFolder(const QString &, const VLTItemInfo &) override {}
    void openFile(const QString &, const VLTItemInfo &) override {}
    void dropFiles(const QStringList &, const std::optional<QString> &, int) override {}
    void closeViewControllers(int) override {}
    void fileModifiedAtPath(const QString &) override {}
    void checkContentsValidity() override {}
    QString folderPath() const override { return QStringLiteral("/bench"); }
    bool canAcceptDroppingFile() const override { return true; }

private:
    std::vector<std::shared_ptr<VLTItemRecord>> records_;
};

// A shown scroll area with the item view inside. The area owns the view once setWidget has run;
// level is declared before the area and so is destroyed after it.
struct View {
    Level level;
    QScrollArea area;
    VLTCollectionView *view = new VLTCollectionView;
    explicit View(bool listMode)
    {
        area.resize(820, 640);
        view->setDataSource(&level);
        view->setLevelDelegate(&level);
        view->setAllowsSelection(false);
        view->setListMode(listMode);
        view->resize(800, 10);
        view->setCellSize(listMode ? QSizeF(800, VLTCollectionView::ListRowHeight) : QSizeF(110, 100));
        area.setWidget(view);
        area.show();
        view->reloadData();
        // Handles the pending show and layout events now, so that they don't fall into the first
        // timed pass.
        QApplication::processEvents();
    }
    ~View()
    {
        view->setDataSource(nullptr);
        view->setLevelDelegate(nullptr);
    }
    void key(int key, const QString &text = {})
    {
        // sendEvent delivers directly: the view has handled the key when this returns, whichever
        // widget has the focus.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view, &event);
    }
};

void BM_TypeSelectLastItem(benchmark::State &state)
{
    platform::ManualAnimationClock clock;
    View v(false);
    const QString last = QStringLiteral("item %1").arg(Items - 1, 5, 10, QLatin1Char('0'));
    for (auto _ : state) {
        clock.advance(2);   // a new type-select text each time
        // One key press carries the whole name as its text, so a single event searches for "item
        // 09999" rather than stopping at the first name that starts with "i".
        v.key(Qt::Key_I, last);
        v.area.viewport()->repaint();
    }
    // Checked once after the loop, outside the timing; a miss marks the run as failed instead of
    // reporting a time for the wrong work.
    if (v.view->highlightedIndex() != Items - 1)
        state.SkipWithError("type-select missed the item");
}
BENCHMARK(BM_TypeSelectLastItem)->Unit(benchmark::kMillisecond);

void BM_ArrowDown(benchmark::State &state)
{
    View v(state.range(0) != 0);
    for (auto _ : state) {
        // Drops the highlight when there is no full row below it, so the loop can run for any
        // number of iterations. With 7 columns, index 9993 is the first to do so: 9993 + 7 =
        // 10000.
        if (v.view->highlightedIndex() + v.view->numberOfColums() >= Items)
            v.view->hideHighlightFrame();
        v.key(Qt::Key_Down);
        v.area.viewport()->repaint();
    }
}
BENCHMARK(BM_ArrowDown)->Arg(0)->Arg(1)->ArgName("list")->Unit(benchmark::kMillisecond);

// A folder holding "Sub" with 1,000 files.
const QString &springFolder()
{
    // Static, so the folder lasts until the program exits and is filled on the first call only.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        QDir(dir.path()).mkdir(QStringLiteral("Sub"));
        for (int i = 0; i < 1000; ++i) {
            QFile file(dir.path() + QStringLiteral("/Sub/file %1.txt").arg(i));
            file.open(QIODevice::WriteOnly);
        }
    }
    static const QString path = dir.path();
    return path;
}

// Runs the event loop for a fixed 300 ms, whether or not work is left. The short sleeps between
// passes give background threads time to deliver their results.
void settleBrowser()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Times openFolder on the root level plus the drawing of the level it pushes. Each pass then goes
// back to the root with the clock paused, so the next one starts from the same stack.
void BM_SpringOpenOf1000ItemFolder(benchmark::State &state)
{
    auto document = std::make_unique<RBDocument>();
    auto model = DataModel::defaultModelForType(FolderDocumentType);
    model->setFolderURL(springFolder());
    model->setSortKey(QStringLiteral("name"));
    document->setModel(std::move(model));
    auto cache = std::make_shared<VLTIconCache>();
    VLTNavigationController stack;
    stack.view()->resize(520, 400);
    stack.view()->show();
    // The level gets a bare pointer to the document, which is declared before the stack and so
    // outlives the levels in it.
    stack.pushViewController(std::make_unique<VLTViewController>(QUrl::fromLocalFile(springFolder()), document.get(), nullptr, cache),
                             QRectF(0, 0, 0, 0));
    stack.finishTransition();
    settleBrowser();
    auto *root = dynamic_cast<VLTViewController *>(stack.viewControllers().front());
    // Looked up after settling, in the root's own listing, so openFolder gets the record that the
    // level itself holds.
    std::shared_ptr<VLTItemRecord> sub;
    for (const auto &record : root->images())
        if (record && record->name == QLatin1String("Sub"))
            sub = record;
    QImage canvas(520, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        root->openFolder(springFolder() + QStringLiteral("/Sub"), VLTItemInfo{sub, QRectF(10, 10, 80, 80)});
        QWidget *pushed = stack.viewControllers().back()->view();
        // Draws into the image at once, without waiting for a paint event or for the push
        // transition to end.
        pushed->render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
        state.PauseTiming();
        // Read before the pop, while the pushed level is still the last in the stack.
        state.counters["items"] = double(dynamic_cast<VLTViewController *>(stack.viewControllers().back())->images().size());
        // The push is brought to its end before the pop, and the pop before the next push, so no
        // two transitions overlap.
        stack.finishTransition();
        settleBrowser();
        stack.popViewController();
        stack.finishTransition();
        settleBrowser();
        state.ResumeTiming();
    }
}
// The count is fixed because each pass spends about 600 ms settling off the clock; left to choose,
// the library would repeat until the timed part alone was long enough.
BENCHMARK(BM_SpringOpenOf1000ItemFolder)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    static QTemporaryDir thumbnails;
    // Set before the application object exists. The shared main redirects the home, config and
    // data folders but not the cache, so this keeps the user's own cache out of the run.
    setenv("XDG_CACHE_HOME", thumbnails.path().toLocal8Bit().constData(), 1);
    (void)springFolder();
    return runOffscreenBenchmarks(argc, argv, false);
}
