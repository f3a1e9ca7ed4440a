// Start-up with 10, 100 and 1000 generated notes (1 KB each, one in ten with a picture): from
// an empty controller to every note open, against reading the same files' bytes (what `cat`
// costs). Goal: at 1000 notes at most 0.2 ms per note beyond the bytes. Also one folder-watch
// reconciliation after one outside change in a folder of 1000 notes.

#include "bench/OffscreenBenchMain.h"
#include "app/shell/AppFactories.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/storage/RBDocumentWindowController.h"
#include "platform/text/RtfWriter.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

class BenchController : public RBDocumentController {
public:
    void openFolder(const QString &folder)
    {
        setDocumentsFolderPath(folder);
        setVltFolderPath(folder + QStringLiteral("/none"));
        openDocuments();
    }
};

QString makeNotes(int count)
{
    static QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/notes-%1").arg(count);
    if (QDir(folder).exists())
        return folder;
    QDir().mkpath(folder);
    const QString filler = QStringLiteral("A line of a note with some words in it. ").repeated(24);
    for (int i = 0; i < count; ++i) {
        platform::AttributedString text(filler.left(1000));
        platform::DocumentAttributes attributes;
        attributes.comment = QStringLiteral("{\"anchor\":%1,\"locationX\":\"0.5\",\"locationY\":\"0\"}").arg(i % 4);
        if (i % 10 == 0) {
            platform::TextAttributes picture;
            picture.setAttachment(platform::TextAttachment(platform::FileWrapper::regularFile(QByteArray(20000, 'p'), QStringLiteral("picture.png"))));
            text.append(QString(QChar(0xFFFC)), picture);
            platform::RtfWriter::writePackage(text, attributes).writeToPath(folder + QStringLiteral("/Note %1.rtfd").arg(i));
        } else {
            QFile f(folder + QStringLiteral("/Note %1.rtf").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(platform::RtfWriter::write(text, attributes));
        }
    }
    return folder;
}

void BM_ReadBytesOnly(benchmark::State &state)
{
    const QString folder = makeNotes(int(state.range(0)));
    for (auto _ : state) {
        qint64 total = 0;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            total += f.readAll().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Takes every note down as a quit does: windows first, then the documents, which are deleted
// on a later turn of the event loop. A bench runs no event loop, so that turn is given here;
// without it every repetition's notes stay in memory.
void closeAllNotes(std::unique_ptr<BenchController> controller)
{
    for (RBDocument *doc : controller->noteDocuments()) {
        if (RBDocumentWindowController *windows = doc->windowController())
            windows->close();
        controller->removeDocument(doc);
    }
    controller.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens every note of folder from an empty controller, then takes them down untimed.
void openAllNotesOf(benchmark::State &state, const QString &folder)
{
    for (auto _ : state) {
        auto controller = std::make_unique<BenchController>();
        controller->openFolder(folder);
        if (controller->noteDocuments().size() != state.range(0))
            state.SkipWithError("not every note opened");
        state.PauseTiming();
        closeAllNotes(std::move(controller));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenAllNotes(benchmark::State &state)
{
    openAllNotesOf(state, makeNotes(int(state.range(0))));
}

// The same notes as Skerrit leaves them once it has saved them: each with its full settings
// (theme, bookmark of its file) in the settings comment.
QString makeSavedNotes(int count)
{
    static QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/saved-%1").arg(count);
    if (QDir(folder).exists())
        return folder;
    QDir().mkpath(folder);
    const QString source = makeNotes(count);
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = folder + QLatin1Char('/') + it.fileName();
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
            for (const QString &name : QDir(path).entryList(QDir::Files))
                QFile::copy(path + QLatin1Char('/') + name, target + QLatin1Char('/') + name);
        } else {
            QFile::copy(path, target);
        }
    }
    auto controller = std::make_unique<BenchController>();
    controller->openFolder(folder);
    int pending = 0;
    for (RBDocument *doc : controller->noteDocuments()) {
        doc->model()->setDirty(true);
        ++pending;
        doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save,
                       [&pending](const platform::Error &) { --pending; });
    }
    while (pending > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    closeAllNotes(std::move(controller));
    return folder;
}

void BM_OpenSavedNotes(benchmark::State &state)
{
    openAllNotesOf(state, makeSavedNotes(int(state.range(0))));
}

void BM_ReconcileOneChange(benchmark::State &state)
{
    const QString folder = makeNotes(1000);
    auto controller = std::make_unique<BenchController>();
    controller->openFolder(folder);
    for (auto _ : state)
        controller->fileModifiedAtPath(folder);
    closeAllNotes(std::move(controller));
}

} // namespace

BENCHMARK(BM_ReadBytesOnly)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAllNotes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSavedNotes)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconcileOneChange)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv, true);
}
