// A long text note in its view: a 1 MB note with 20 pictures (read from an RTFD package, as a
// note file is) opened into a shown 400x600 note text view and painted, a character typed at
// its end and painted, and the note saved as an RTFD package. The argument is the average
// paragraph length: the layout's cost per paragraph dominates short paragraphs.
// Goals: open and type within a frame (16.7 ms); the save re-encodes no unchanged picture.
//
// Typing at the end needs the text laid out up to the end. BM_TypeAtEnd types once the layout
// has worked through the text on the event loop (as after a note has been open a moment);
// BM_TypeAtEndRightAfterOpen types at once, and so pays for the rest of the layout.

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

#include <cstdlib>
#include <map>
#include <optional>
#include <memory>

namespace {

using namespace platform;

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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
