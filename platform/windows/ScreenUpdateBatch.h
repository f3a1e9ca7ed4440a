#pragma once

// Brackets changes to several windows that belong together (frames, alpha, stacking), standing
// for disabling and re-enabling screen updates. Batches nest; when the outermost one ends, the
// requests still buffered for the window server go out together.

namespace platform {

class ScreenUpdateBatch {
public:
    ScreenUpdateBatch();
    ~ScreenUpdateBatch();
    ScreenUpdateBatch(const ScreenUpdateBatch &) = delete;
    ScreenUpdateBatch &operator=(const ScreenUpdateBatch &) = delete;

    // How many batches are open now.
    static int depth();
    // How many outermost batches have ended, for tests.
    static int flushCount();
};

} // namespace platform
