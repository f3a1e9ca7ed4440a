// A long text note in its view: a 1 MB note with 20 pictures (read from an RTFD package, as a
// note file is) opened into a shown 400x600 note text view and painted, a character typed at
// its end and painted, and the note saved as an RTFD package. The argument is the average
// paragraph length: the layout's cost per paragraph dominates short paragraphs.
// Goals: open and type within a frame (16.7 ms); the save re-encodes no unchanged picture.
//
// Typing at the end needs the end laid out. BM_TypeAtEnd types once the layout has worked
// through the text on the event loop (as after a note has been open a moment);
// BM_TypeAtEndRightAfterOpen types at once, while the rest is still to be laid out.
//
// BM_OpenHugeNote puts a very long note (the argument in millions of characters, paragraphs of
// about 400 characters, a run of other attributes every 60 000 characters, 20 pictures) into a
// shown view and runs the event loop until all of it is in and laid out (the pictures' cells are
// made before, as the note's controller makes them). Goal: no step of the main thread (setText, or any one
// event the event loop handles meanwhile) longer than 50 ms. Counters: the longest step, when
// the text was all in and when laid out, and the peak memory of the process.

#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "app/textnote/RBNoteTextView.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/text/TextStorage.h"
#include "bench/MegabyteNote.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>

namespace {

using namespace platform;

// Times every event the main thread handles (the outermost dispatch).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        longest_ = std::max(longest_, timer.nsecsElapsed());
        return handled;
    }
    static inline qint64 longest_ = 0;   // nanoseconds

private:
    int depth_ = 0;
};

QByteArray tiffPicture(int seed)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 17 % 360, 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.write(image);
    return bytes;
}

// The note as its file gives it: plain "file.tiff" attachments, through an RTFD package.
AttributedString megabyteNote(int paragraphLength)
{
    const AttributedString note = ::megabyteNote(paragraphLength, false, [](int i) {
        return TextAttachment(FileWrapper::regularFile(tiffPicture(i), QStringLiteral("file.tiff")));
    });
    const auto read = RtfReader::readPackage(RtfWriter::writePackage(note));
    if (!read) {
        std::fprintf(stderr, "the note's package did not read back\n");
        std::abort();
    }
    return *read;
}

const AttributedString &note(int paragraphLength)
{
    static std::map<int, AttributedString> notes;
    auto it = notes.find(paragraphLength);
    if (it == notes.end())
        it = notes.emplace(paragraphLength, megabyteNote(paragraphLength)).first;
    return it->second;
}

std::unique_ptr<RBNoteTextView> shownView()
{
    auto view = std::make_unique<RBNoteTextView>();
    view->resize(400, 600);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

void open(RBNoteTextView &view, const AttributedString &text)
{
    const auto converted = AttachmentCellConverter::sharedAttachmentCellConverter().convertFromAttributedString(text, &view);
    view.setText(*converted);
    benchmark::DoNotOptimize(view.grab());
}

// Runs the event loop until the layout has reached the last paragraph.
void letLayoutFinish(RBNoteTextView &view)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        const QTextLayout *last = view.document()->lastBlock().layout();
        if (last && last->lineCount() > 0)
            return;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

void typeAtEnd(RBNoteTextView &view)
{
    view.setSelectedRange({view.textStorage()->length(), 0});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(&view, &press);
    benchmark::DoNotOptimize(view.grab());
}

void BM_OpenNote(benchmark::State &state)
{
    const AttributedString &text = note(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = shownView();
        state.ResumeTiming();
        open(*view, text);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenNote)->Arg(400)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_TypeAtEnd(benchmark::State &state)
{
    auto view = shownView();
    open(*view, note(int(state.range(0))));
    letLayoutFinish(*view);
    for (auto _ : state)
        typeAtEnd(*view);
    state.counters["paragraphs"] = double(view->document()->blockCount());
}
BENCHMARK(BM_TypeAtEnd)->Arg(400)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_TypeAtEndRightAfterOpen(benchmark::State &state)
{
    const AttributedString &text = note(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = shownView();
        open(*view, text);
        state.ResumeTiming();
        typeAtEnd(*view);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TypeAtEndRightAfterOpen)->Arg(400)->Arg(80)->Unit(benchmark::kMillisecond);

bool laidOutToTheEnd(const RBNoteTextView &view)
{
    const QTextLayout *last = view.document()->lastBlock().layout();
    return !view.textStorage()->isFilling() && last && last->lineCount() > 0;
}

void BM_OpenHugeNote(benchmark::State &state)
{
    const qsizetype size = state.range(0) * 1000 * 1000;
    const AttributedString text = longNote(size, 400, int(size / 60000), false, [](int i) {
        return TextAttachment(FileWrapper::regularFile(tiffPicture(i), QStringLiteral("file.tiff")));
    });
    for (auto _ : state) {
        auto view = shownView();
        QElapsedTimer clock;
        clock.start();
        const auto converted = AttachmentCellConverter::sharedAttachmentCellConverter().convertFromAttributedString(text, view.get());
        const double convertMs = clock.nsecsElapsed() / 1e6;

        clock.restart();
        view->setText(*converted);
        const qint64 first = clock.nsecsElapsed();
        TimedApplication::longest_ = first;
        qint64 filled = 0;
        while (!laidOutToTheEnd(*view)) {
            QCoreApplication::processEvents();
            if (!filled && !view->textStorage()->isFilling())
                filled = clock.nsecsElapsed();
        }
        const qint64 total = clock.nsecsElapsed();
        state.SetIterationTime(total / 1e9);
        if (view->textStorage()->length() != text.length())
            state.SkipWithError("the text did not all go in");

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["first_step_ms"] = first / 1e6;
        state.counters["longest_step_ms"] = TimedApplication::longest_ / 1e6;
        state.counters["filled_s"] = filled / 1e9;
        state.counters["laid_out_s"] = total / 1e9;
        state.counters["convert_ms"] = convertMs;
        state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
        state.counters["blocks"] = view->document()->blockCount();
    }
}
BENCHMARK(BM_OpenHugeNote)->Arg(50)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

QList<RBGraphicAttachmentCell *> cellsOf(const RBNoteTextView &view)
{
    QList<RBGraphicAttachmentCell *> cells;
    for (const auto &[index, attachment] : view.textStorage()->attachmentsInRange({0, view.textStorage()->length()}))
        if (auto *cell = dynamic_cast<RBGraphicAttachmentCell *>(attachment.cell().get()))
            cells.append(cell);
    return cells;
}

void BM_Save(benchmark::State &state)
{
    auto view = shownView();
    open(*view, note(int(state.range(0))));
    DocumentAttributes attributes;
    attributes.comment = QStringLiteral("{\"zoom\":1,\"color\":0}");
    // A cell keeps the TIFF bytes it was read with; a save that encodes a picture again makes
    // new bytes.
    const QList<RBGraphicAttachmentCell *> cells = cellsOf(*view);
    QList<const char *> before;
    for (const RBGraphicAttachmentCell *cell : cells)
        before.append(cell->tiffRepresentation().constData());
    const AttachmentCellConverter &converter = AttachmentCellConverter::sharedAttachmentCellConverter();
    std::optional<FileWrapper> package;
    for (auto _ : state) {
        package = converter.convertAttributedStringToRTFDFileWrapper(view->textStorage()->attributedString(), attributes);
        benchmark::DoNotOptimize(package);
    }
    int reencoded = 0;
    for (qsizetype i = 0; i < cells.size(); ++i)
        reencoded += cells.at(i)->tiffRepresentation().constData() != before.at(i);
    // The package holds the very bytes the note was read with.
    int unchanged = 0;
    if (package) {
        for (const FileWrapper &file : package->fileWrappers()) {
            for (int i = 0; i < 20; ++i)
                if (file.isRegularFile() && file.regularFileContents() == tiffPicture(i)) {
                    ++unchanged;
                    break;
                }
        }
    }
    state.counters["pictures_as_read"] = unchanged;
    state.counters["pictures"] = double(cells.size());
    state.counters["reencoded"] = reencoded;
}
BENCHMARK(BM_Save)->Arg(400)->Arg(80)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
