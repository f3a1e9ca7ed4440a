// The status menu and the note search over 1000 notes of 2 KB each. Goals: opening the status
// menu (its rebuild and layout) within one 60 Hz frame, 16.7 ms; one search keystroke within
// one frame too, animations excluded (the text found in no note, so nothing unfolds). The
// uncached search, folding every note's text at every keystroke, is the baseline. Filling the
// Documents submenu (one item per note, each note's own menu made only when it opens) is
// measured too.

#include "bench/OffscreenBenchMain.h"
#include "app/shell/AppFactories.h"
#include "app/shell/RBStatusMenu.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/text/RtfWriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int NoteCount = 1000;

RBEdgeDocumentController *controllerWithNotes()
{
    static RBEdgeDocumentController *controller = [] {
        const QString folder = RBDocumentController::applicationSupportFolderPath();
        QDir().mkpath(folder);
        const QString filler = QStringLiteral("A line of a note with some words in it, and a few more. ").repeated(40);
        for (int i = 0; i < NoteCount; ++i) {
            QFile f(folder + QStringLiteral("/Note %1.rtf").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(platform::RtfWriter::write(platform::AttributedString(QStringLiteral("Note %1. ").arg(i) + filler.left(2040)), {}));
        }
        return RBEdgeDocumentController::sharedDocumentController();
    }();
    return controller;
}

void BM_OpenStatusMenu(benchmark::State &state)
{
    controllerWithNotes();
    RBStatusMenuController menus;
    for (auto _ : state) {
        Q_EMIT menus.statusMenu()->aboutToShow();
        benchmark::DoNotOptimize(menus.statusMenu()->sizeHint());
    }
    state.counters["notes"] = double(controllerWithNotes()->noteDocuments().size());
}

void BM_OpenDocumentsSubmenu(benchmark::State &state)
{
    controllerWithNotes();
    RBStatusMenuController menus;
    menus.updateStatusMenu();
    for (auto _ : state) {
        QMenu *documents = menus.documentSubmenu();
        Q_EMIT documents->aboutToShow();
        benchmark::DoNotOptimize(documents->actions().size());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Two texts no note holds, in turn, as keystrokes would change it.
const QString Needles[] = {QStringLiteral("zebra"), QStringLiteral("zebras")};

void BM_SearchKeystroke(benchmark::State &state)
{
    RBEdgeDocumentController *controller = controllerWithNotes();
    controller->findNotes(Needles[0]);   // the texts are folded once
    int i = 0;
    for (auto _ : state)
        controller->findNotes(Needles[++i % 2]);
}

void BM_SearchKeystrokeUncached(benchmark::State &state)
{
    QStringList texts;
    for (RBDocument *document : controllerWithNotes()->noteDocuments())
        texts.append(document->currentText().value_or(platform::AttributedString()).string());
    int i = 0;
    for (auto _ : state) {
        const QString &needle = Needles[++i % 2];
        for (const QString &text : texts)
            benchmark::DoNotOptimize(RBDocument::findFolded(text, needle));
    }
}

} // namespace

BENCHMARK(BM_OpenStatusMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocumentsSubmenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeUncached)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv, true);
}
