// Lines of text broken or shortened to fit the width a window gives them: the import window's
// problems, the report window's birthdays, the trash window's list. The breaking is plain C++ and
// takes the measure of a piece of text as a function; widgetWidth() gives the toolkit's measure for
// a widget's text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Fl_Widget;

namespace gui {

// `line` (no line feed in it) as lines each no wider than `room` by `width`: broken at blanks,
// and inside a word only where the word alone is wider than a line; the blanks where it is
// broken are left out. Each line after the first begins with `indent`. A line always holds at
// least one character, so even a room narrower than any character gives an end.
std::vector<std::string> wrapLine(std::string_view line, int room,
                                  const std::function<int(std::string_view)>& width,
                                  std::string_view indent);

// `line` as it is where it fits in `room`; else as much of its start as fits with "..." after
// it (a "..." it ends with already is taken as part of that mark). No UTF-8 character is cut.
std::string shortenLine(std::string_view line, int room,
                        const std::function<int(std::string_view)>& width);

// The width that a line of text has in `widget`, a browser (beside the scrollbar that may come
// up) or a multi-line input: inside its frame, less the room it leaves at both ends of a line.
int lineRoom(const Fl_Widget* widget);

// The width of `text` drawn in the text font and size of `widget` (a browser's or an input's).
int textWidth(const Fl_Widget* widget, std::string_view text);

}  // namespace gui
