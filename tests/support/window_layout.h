// Checks of a window's layout that catch what a change of its .fl file can break, without
// restating its coordinates: every widget inside the window, no two widgets overlapping (a frame,
// an Fl_Box drawn first, may hold widgets drawn over it), every label and picture fitting where
// it is drawn, and labels outside their widget (above it) inside the window and clear of other
// widgets and labels.
#pragma once

#include <FL/Fl_Window.H>

namespace testing_support {

// Records a test failure for each fault found in the window's children, naming the widget.
void expectGoodLayout(Fl_Window* window);

}  // namespace testing_support
