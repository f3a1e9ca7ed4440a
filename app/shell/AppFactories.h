#pragma once

// Hands the lower folders what they make or call above them: the window controllers of text and
// folder notes, the RTFD writer of note text, what a new icon size changes in the open notes and
// the preference window.
// Runs before anything opens a note; the test programs run it too.

void registerAppFactories();
