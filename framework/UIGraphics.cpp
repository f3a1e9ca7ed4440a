#include "framework/UIGraphics.h"

#include "framework/GraphicsContext.h"

#include <vector>

namespace {

// Per thread, like the current context itself: a context pushed on one thread must never
// become current on another.
thread_local std::vector<GraphicsContext *> savedContexts;

} // namespace

void UIGraphicsPushContext(GraphicsContext *context)
{
    savedContexts.push_back(GraphicsContext::current());
    GraphicsContext::setCurrent(context);
}

void UIGraphicsPopContext()
{
    GraphicsContext *saved = nullptr;
    if (!savedContexts.empty()) {
        saved = savedContexts.back();
        savedContexts.pop_back();
    }
    GraphicsContext::setCurrent(saved);
}
