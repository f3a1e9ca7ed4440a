#include "platform/windows/ScreenUpdateBatch.h"

#include "platform/windows/WindowSystem_p.h"

namespace platform {

namespace {

// Windows live on the main thread only, so plain counters do.
int g_depth = 0;
int g_flushes = 0;

} // namespace

ScreenUpdateBatch::ScreenUpdateBatch()
{
    ++g_depth;
}

ScreenUpdateBatch::~ScreenUpdateBatch()
{
    if (--g_depth > 0)
        return;
    WindowSystem::current().flush();
    ++g_flushes;
}

int ScreenUpdateBatch::depth()
{
    return g_depth;
}

int ScreenUpdateBatch::flushCount()
{
    return g_flushes;
}

} // namespace platform
