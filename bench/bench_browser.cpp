// The browser level over a folder of 10,000 files: the first listing up to the first painted
// level, against a bare readdir + stat of the same folder in the same run (goal: at most 2x),
// and the refresh after one file changed or arrived there (main-thread time; goal: one 60 Hz
// frame, 16.7 ms).

#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTViewController.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "bench/OffscreenBenchMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

constexpr int FileCount = 10000;

const QString &folder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const char *kinds[] = {"txt", "rtf", "png", "pdf", "html"};
        for (int i = 0; i < FileCount; ++i) {
            QFile file(dir.path() + QStringLiteral("/item %1.%2").arg(i).arg(QLatin1String(kinds[i % 5])));
            file.open(QIODevice::WriteOnly);
        }
    }
    static const QString path = dir.path();
    return path;
}

std::unique_ptr<RBDocument> document()
{
    auto doc = std::make_unique<RBDocument>();
    auto model = DataModel::defaultModelForType(FolderDocumentType);
    model->setSortKey(QStringLiteral("name"));
    doc->setModel(std::move(model));
    return doc;
}

// Lets the icon loads of the shown cells finish outside the timing.
void settle()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void BM_ReaddirStat(benchmark::State &state)
{
    const QByteArray path = folder().toLocal8Bit();
    long entries = 0;
    for (auto _ : state) {
        DIR *dir = opendir(path.constData());
        entries = 0;
        while (dirent *entry = readdir(dir)) {
            struct stat st;
            fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW);
            benchmark::DoNotOptimize(st.st_mtime);
            ++entries;
        }
        closedir(dir);
    }
    state.counters["entries"] = double(entries);
}

void BM_FirstListingToPaintedLevel(benchmark::State &state)
{
    auto doc = document();
    QImage canvas(600, 800, QImage::Format_ARGB32_Premultiplied);
    {
        // Once untimed: what a running program has loaded already (fonts, the type database).
        VLTViewController warm(QUrl::fromLocalFile(folder()), doc.get(), nullptr, std::make_shared<VLTIconCache>());
        warm.view()->resize(600, 800);
        warm.view()->render(&canvas);
        settle();
    }
    for (auto _ : state) {
        auto cache = std::make_shared<VLTIconCache>();
        auto level = std::make_unique<VLTViewController>(QUrl::fromLocalFile(folder()), doc.get(), nullptr, cache);
        level->view()->resize(600, 800);
        level->view()->render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
        state.PauseTiming();
        state.counters["items"] = double(level->images().size());
        settle();
        // Closing the level is not part of the wait for it.
        level.reset();
        state.ResumeTiming();
    }
}

void BM_RefreshAfterOneChange(benchmark::State &state)
{
    const bool adds = state.range(0) == 1;
    auto doc = document();
    auto cache = std::make_shared<VLTIconCache>();
    VLTViewController level(QUrl::fromLocalFile(folder()), doc.get(), nullptr, cache);
    level.view()->resize(600, 800);
    settle();
    const QString changed = folder() + QStringLiteral("/item 5000.txt");
    const QString arriving = folder() + QStringLiteral("/arrived.txt");
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (adds) {
            if (step++ % 2 == 0) {
                QFile file(arriving);
                file.open(QIODevice::WriteOnly);
            } else {
                QFile::remove(arriving);
            }
        } else {
            QFile file(changed);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(step++), QFileDevice::FileModificationTime);
        }
        state.ResumeTiming();
        level.fileModifiedAtPath();
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    QFile::remove(arriving);
    state.counters["items"] = double(level.images().size());
}

} // namespace

BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstListingToPaintedLevel)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RefreshAfterOneChange)->ArgName("adds")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    static QTemporaryDir cache;
    setenv("XDG_CACHE_HOME", cache.path().toLocal8Bit().constData(), 1);
    // The folder is made before any timing.
    (void)folder();
    return runOffscreenBenchmarks(argc, argv, false);
}
