/*
 * Keeps one process-wide factory choice, which current() reads afresh on each call.
 */
#include "app/windows/NoteWindows.h"

#include "app/windows/NoteWindowStandIns.h"

namespace {
NoteWindowFactory *installed = nullptr;
} // namespace

NoteWindowFactory &NoteWindowFactory::current()
{
    static NoteWindowStandInFactory standIns;
    return installed ? *installed : standIns;
}

void NoteWindowFactory::setCurrent(NoteWindowFactory *factory)
{
    // The factory must stay alive until another call replaces it.
    installed = factory;
}
