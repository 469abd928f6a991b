// Events sent to the program's own windows inside the test process, as the toolkit gets them
// from a person: mouse clicks at a widget's place, keys typed into the widget with the focus.
// Like the real thing, they reach only widgets that are active, visible and in the modal window.
#pragma once

#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

namespace testing_support {

// Presses and releases the left mouse button in the middle of `widget`'s window area.
void clickOn(Fl_Widget* widget);

// Sends one mouse event (FL_PUSH, FL_DRAG or FL_RELEASE of the left button) at x, y in
// `window`.
void mouseAt(Fl_Window* window, int event, int x, int y);

// Types `text` into `window`, one key per character, to the widget that has the focus.
void typeInto(Fl_Window* window, const std::string& text);

// Presses one key (an FLTK key number such as FL_Enter or FL_Escape) in `window`.
void pressKey(Fl_Window* window, int key);

// The widgets that the Tab key visits in the shown `window`, once round, from the first of them
// that takes the focus. The round stops early where Tab stays on a widget.
std::vector<Fl_Widget*> tabRound(Fl_Window* window);

// The text `display` shows. The toolkit hands out a copy that the caller must free; this
// frees it.
std::string shownText(const Fl_Text_Display* display);

// Lets the toolkit handle what is waiting, for at most `seconds`.
void settle(double seconds = 0.05);

}  // namespace testing_support
