#pragma once

#include "framework/OrvikGlobal.h"

class GraphicsContext;

// Makes a drawing context the calling thread's current one for code that draws through the
// current context, and puts the previous one back afterwards. Pushes nest: each pop makes the
// context current that was current at the matching push. A pop without a push leaves no
// current context. The caller keeps every pushed and saved context alive until its pop.
ORVIK_EXPORT void UIGraphicsPushContext(GraphicsContext *context);
ORVIK_EXPORT void UIGraphicsPopContext();
