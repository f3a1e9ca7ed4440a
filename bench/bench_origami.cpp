// Origami frames: one fold frame of a 400 x 600 point note at scale 1 and 2, drawn by the banded
// renderer and by the projective reference; the animation window's whole frame (strip, tab,
// shadow); and a whole unfold at the configured "RBFoldAnimationSpeed", one frame per 60 Hz
// tick, reporting the worst frame. Goals: a frame within 1.7 ms at scale 1 and 5 ms at
// scale 2, the banded renderer at least 5 times faster than the reference.

#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "app/windows/AnimationWindow.h"
#include "app/windows/OrigamiBandedRenderer.h"
#include "app/windows/OrigamiFrame.h"
#include "app/windows/OrigamiReferenceRenderer.h"
#include "app/windows/OrigamiShadow.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screens/ScreenList.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const QSizeF NoteSize(400, 600);

void screenAt(double factor)
{
    platform::Screen screen;
    screen.id = 1;
    screen.frame = QRectF(0, 0, 1440, 900);
    screen.visibleFrame = QRectF(0, 0, 1440, 878);
    screen.backingScaleFactor = factor;
    platform::ScreenList::setFake({screen});
}

QImage notePicture(QSizeF points, double dpr)
{
    QImage image(int(points.width() * dpr), int(points.height() * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(255, 248, 196));
    QPainter p(&image);
    p.setPen(QColor(200, 190, 150));
    for (double y = 30; y < points.height(); y += 22)
        p.drawLine(QPointF(10, y), QPointF(points.width() - 10, y));
    return image;
}

// A tab of 120 x 30 points drawn as a plain rounded rectangle.
class BenchTheme : public Theme {
public:
    BenchTheme() { setScale(1.0); }
    std::unique_ptr<Theme> copy() const override { return std::make_unique<BenchTheme>(); }
    QSizeF sizeForAnchor(long anchor) override { return isHorizontalAnchor(anchor) ? QSizeF(120, 30) : QSizeF(30, 120); }
    QImage createScaledImageForAnchor(long anchor, double length) override
    {
        const double dpr = RimletsExtension::maximumScaleFactor();
        const QSizeF size = isHorizontalAnchor(anchor) ? QSizeF(length, 30) : QSizeF(30, length);
        QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 40, 90));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(QPointF(0, 0), image.size()), 8 * dpr, 8 * dpr);
        p.end();
        image.setDevicePixelRatio(dpr);
        return image;
    }
};

// A note on an edge in its animation window, laid out as the controller lays it out: top and
// bottom notes fold vertically, left and right ones horizontally.
struct Note {
    std::unique_ptr<DataModel> model;
    std::unique_ptr<AnimationWindow> window;
    QImage target;

    Note(long anchor, double scale)
    {
        screenAt(scale);
        model = DataModel::defaultModelForType(RTFDocumentType);
        BenchTheme theme;
        model->setTheme(&theme);
        const bool across = anchor == AnchorLeft || anchor == AnchorRight;
        const QSizeF size = across ? NoteSize.transposed() : NoteSize;
        model->setWindowSize(size);
        model->setLocation(anchor == AnchorTop      ? QPointF(0.5, 1)
                           : anchor == AnchorBottom ? QPointF(0.5, 0)
                           : anchor == AnchorRight  ? QPointF(1, 0.5)
                                                    : QPointF(0, 0.5));
        UIImage snapshot;
        snapshot.setImage(notePicture(size, scale));
        window = std::make_unique<AnimationWindow>(platform::ScreenList::primary(), model.get(), &snapshot, true);
        const QMarginsF inset = model->windowContentInsetForAnimationWindow();
        window->setFrame(QRectF(300, 100, size.width() + inset.left() + inset.right(), size.height() + inset.top() + inset.bottom()),
                         false);
        target = window->renderedImage();
    }

    void clear() { target.fill(Qt::transparent); }
    // What the window does between frames: clears where the frame will draw.
    void clear(const QRectF &bounds)
    {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bounds.toAlignedRect(), Qt::transparent);
    }
};

// The machine may be busy: the fastest repetition is the one that shows the code's own cost.
double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Edge argument: 0 top, 1 left, 2 bottom, 3 right.
long anchorArg(const benchmark::State &state)
{
    static const long anchors[] = {AnchorTop, AnchorLeft, AnchorBottom, AnchorRight};
    return anchors[std::clamp<int64_t>(state.range(1), 0, 3)];
}

void label(benchmark::State &state, const std::string &more = {})
{
    static const char *const names[] = {"top edge", "left edge", "bottom edge", "right edge"};
    state.SetLabel(std::string(names[std::clamp<int64_t>(state.range(1), 0, 3)]) + ", scale " + std::to_string(state.range(0))
                   + more);
}

void BM_FoldFrameBanded(benchmark::State &state)
{
    Note note(anchorArg(state), double(state.range(0)));
    note.window->origamiLayer().setProgress(0.5);
    OrigamiBandedRenderer renderer;
    if (state.range(2) > 0)
        renderer.setThreads(int(state.range(2)));
    for (auto _ : state) {
        const OrigamiFrame frame = note.window->currentFrame();
        note.clear(frame.bounds());
        renderer.render(frame, note.target);
        benchmark::ClobberMemory();
    }
    label(state, state.range(2) == 1 ? ", one thread" : ", up to " + std::to_string(renderer.threads()) + " threads");
}
BENCHMARK(BM_FoldFrameBanded)->ArgsProduct({{1, 2}, {0, 1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_FoldFrameReference(benchmark::State &state)
{
    Note note(anchorArg(state), double(state.range(0)));
    note.window->origamiLayer().setProgress(0.5);
    for (auto _ : state) {
        const OrigamiFrame frame = note.window->currentFrame();
        note.clear(frame.bounds());
        OrigamiReferenceRenderer::render(frame, note.target);
        benchmark::ClobberMemory();
    }
    label(state);
}
BENCHMARK(BM_FoldFrameReference)->ArgsProduct({{1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// What the window draws per frame: the banded strip, the tab and the shadow.
void BM_WindowFrame(benchmark::State &state)
{
    Note note(anchorArg(state), double(state.range(0)));
    note.window->origamiLayer().setProgress(0.5);
    for (auto _ : state) {
        note.clear(note.window->currentFrame().bounds());
        note.window->drawContents(note.target);
        benchmark::ClobberMemory();
    }
    label(state);
}
BENCHMARK(BM_WindowFrame)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The shadow alone, laid into the cleared area of a frame.
void BM_Shadow(benchmark::State &state)
{
    Note note(anchorArg(state), double(state.range(0)));
    note.window->origamiLayer().setProgress(0.5);
    const OrigamiFrame frame = note.window->currentFrame();
    for (auto _ : state) {
        note.clear(frame.bounds());
        OrigamiShadow::render(frame, note.target);
        benchmark::ClobberMemory();
    }
    label(state);
}
BENCHMARK(BM_Shadow)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The whole unfold: the controller's eased progress (the square of the time fraction) turned
// into the height the note shows, one window frame per 60 Hz tick from the first to the last.
void BM_Unfold(benchmark::State &state)
{
    Note note(anchorArg(state), double(state.range(0)));
    const double duration = platform::UserDefaults::standard().floatForKey(QStringLiteral("RBFoldAnimationSpeed"));
    const int frames = std::max(1, int(std::lround(duration * 60)));
    const QSizeF content = note.model->contentSize();
    const bool across = anchorArg(state) == AnchorLeft || anchorArg(state) == AnchorRight;
    const double extent = across ? content.width() : content.height();
    // The window draws the folded note once before the animation starts.
    note.window->origamiLayer().setHeight(0);
    note.window->drawContents(note.target);
    double worst = 0, total = 0;
    long drawn = 0;
    for (auto _ : state) {
        for (int k = 0; k <= frames; ++k) {
            const double t = double(k) / frames;
            const auto start = std::chrono::steady_clock::now();
            note.window->origamiLayer().setHeight(extent * t * t);
            note.clear(note.window->currentFrame().bounds());
            note.window->drawContents(note.target);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            worst = std::max(worst, ms);
            total += ms;
            ++drawn;
        }
    }
    state.counters["frames"] = frames + 1;
    state.counters["duration_s"] = duration;
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = drawn ? total / double(drawn) : 0;
    label(state);
}
BENCHMARK(BM_Unfold)->ArgsProduct({{1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The shipped defaults, "RBFoldAnimationSpeed" among them.
    PreferenceController::sharedPreferenceController().updateUserDefaults();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
