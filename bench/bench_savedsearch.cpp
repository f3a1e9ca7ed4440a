// A saved search over a generated tree of 50,000 files (500 folders of 100), by file name,
// against `find` with the same name test over the same tree in the same run (wall time: find
// runs in its own process). The goal is to stay within a small factor of find.

#include "platform/search/MetadataQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using platform::MetadataQuery;
using platform::QueryExpression;

namespace {

const QString &tree()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        for (int d = 0; d < 500; ++d) {
            const QString folder = dir.path() + QStringLiteral("/group%1/folder%2").arg(d % 20).arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < 100; ++f) {
                QFile file(folder + QStringLiteral("/note %1.%2").arg(d * 100 + f).arg(f % 3 ? "txt" : "rtf"));
                file.open(QIODevice::WriteOnly);
            }
        }
    }
    static const QString path = dir.path();
    return path;
}

void BM_SavedSearchByName(benchmark::State &state)
{
    const auto query = QueryExpression::parse(QStringLiteral("kMDItemFSName == \"*7.rtf\"c"));
    qsizetype found = 0;
    for (auto _ : state) {
        auto results = MetadataQuery::crawl(*query, {tree()}, {}, nullptr, nullptr);
        MetadataQuery::sort(&results, MetadataQuery::SortAttribute::DisplayName);
        found = qsizetype(results.size());
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["found"] = double(found);
}

void BM_FindByName(benchmark::State &state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        QProcess find;
        find.start(QStringLiteral("find"), {tree(), QStringLiteral("-iname"), QStringLiteral("*7.rtf")});
        find.waitForFinished(-1);
        found = find.readAllStandardOutput().count('\n');
    }
    state.counters["found"] = double(found);
}

} // namespace

BENCHMARK(BM_SavedSearchByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
