/*
 * Checks the stack of saved drawing contexts behind UIGraphicsPushContext and
 * UIGraphicsPopContext, and what GraphicsContext::current() answers after each. A push saves the
 * context that was current and a pop brings it back. That state belongs to the thread and outlives
 * a single test, so tests empty it through resetThread before they rely on it. The last test draws
 * through a pushed context and reads the pixels back.
 */
#include "framework/GraphicsContext.h"
#include "framework/UIColor.h"
#include "framework/UIGraphics.h"

#include <gtest/gtest.h>

#include <functional>

#include <thread>

namespace {

// Leaves the calling thread without a current context and without saved ones.
void resetThread()
{
    // The table leaves at most one context saved, so eight pops are more than enough. Surplus pops
    // do no harm, because a pop with nothing saved just leaves no current context.
    for (int i = 0; i < 8; ++i)
        UIGraphicsPopContext();
    GraphicsContext::setCurrent(nullptr);
}

} // namespace

TEST(UIGraphics, PushAndPopTable)
{
    QImage a(4, 4, QImage::Format_ARGB32_Premultiplied);
    QImage b = a.copy();
    QImage c = a.copy();
    GraphicsContext ca(a), cb(b), cc(c);

    // Contexts are compared by address, so ca, cb and cc must outlive the loop. Each row starts
    // with nothing current, which is why most of them set ca first.
    struct Row {
        const char *name;
        std::function<void()> steps;
        GraphicsContext *current;
    } rows[] = {
        {"pop without a push leaves no current context",
         [&] { GraphicsContext::setCurrent(&ca); UIGraphicsPopContext(); }, nullptr},
        {"push makes the context current", [&] { GraphicsContext::setCurrent(&ca); UIGraphicsPushContext(&cb); }, &cb},
        {"push then pop restores the previous context",
         [&] { GraphicsContext::setCurrent(&ca); UIGraphicsPushContext(&cb); UIGraphicsPopContext(); }, &ca},
        {"push with nothing current, then pop",
         [&] { UIGraphicsPushContext(&cb); UIGraphicsPopContext(); }, nullptr},
        {"nested pushes: first pop returns to the outer pushed context",
         [&] { GraphicsContext::setCurrent(&ca); UIGraphicsPushContext(&cb); UIGraphicsPushContext(&cc); UIGraphicsPopContext(); }, &cb},
        {"nested pushes: second pop returns to the context before both",
         [&] { GraphicsContext::setCurrent(&ca); UIGraphicsPushContext(&cb); UIGraphicsPushContext(&cc);
               UIGraphicsPopContext(); UIGraphicsPopContext(); }, &ca},
        {"a pop more than pushed leaves no current context",
         [&] { GraphicsContext::setCurrent(&ca); UIGraphicsPushContext(&cb); UIGraphicsPopContext(); UIGraphicsPopContext(); }, nullptr},
        {"pushing the current context again", [&] { GraphicsContext::setCurrent(&ca); UIGraphicsPushContext(&ca); UIGraphicsPopContext(); }, &ca},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        resetThread();
        row.steps();
        EXPECT_EQ(GraphicsContext::current(), row.current);
    }
    resetThread();
}

TEST(UIGraphics, SavedContextsBelongToTheirThread)
{
    resetThread();
    QImage a(4, 4, QImage::Format_ARGB32_Premultiplied);
    QImage b = a.copy();
    GraphicsContext ca(a), cb(b);
    GraphicsContext::setCurrent(&ca);
    UIGraphicsPushContext(&cb);

    // Starts as &cb, so the null expected later can only have been written by the other thread.
    GraphicsContext *seenAfterPop = &cb;
    std::thread other([&] {
        UIGraphicsPopContext(); // nothing was pushed on this thread
        seenAfterPop = GraphicsContext::current();
    });
    // The join must come before the checks: it makes the write to seenAfterPop visible here and
    // ends the use of the captured locals.
    other.join();
    EXPECT_EQ(seenAfterPop, nullptr) << "another thread's context must never become current";
    EXPECT_EQ(GraphicsContext::current(), &cb);
    UIGraphicsPopContext();
    EXPECT_EQ(GraphicsContext::current(), &ca);
    resetThread();
}

// Code that draws through the current context reaches the pushed one, in its y-up space.
TEST(UIGraphics, DrawingThroughThePushedContext)
{
    resetThread();
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        GraphicsContext context(image);
        UIGraphicsPushContext(&context);
        UIColor::redColor().set();
        // With y counted upwards, y 0 to 3 covers image rows 9, 8 and 7. Row 6 is therefore the
        // first that must stay white.
        GraphicsContext::current()->fillRect(QRectF(0, 0, 10, 3)); // the bottom three rows
        UIGraphicsPopContext();
    }
    EXPECT_EQ(image.pixel(5, 9), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 7), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 6), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 0), qRgb(255, 255, 255));
    // Nothing was current before the push, so the pop left null and not a pointer to the destroyed
    // context.
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}
