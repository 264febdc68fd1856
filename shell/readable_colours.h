// Colours that a reader with low vision can tell apart, for the whole
// application: set once, before the first window.
#pragma once

// A focus frame and selection dark enough to stand out at 3:1 from the
// frame a box has without the focus.
void UseReadableColours();
