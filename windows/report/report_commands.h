// The commands of the report window.
#pragma once

#include <string>
#include <string_view>

// Shows `text` in the report window, from its start, with its size below it, as a report run
// shows its result.
void showReport(std::string_view text);

// `text` with each line that the report window would not show whole broken over lines set in:
// for the reports the program writes itself (the birthdays ahead), never for friends' texts.
std::string fitToReport(std::string_view text);

// The scrollbar moved: puts the report's insertion point at the matching place of the text.
void scrollReport();

// Save as...: asks for a file name and writes the report there exactly as the field holds it.
// A save that fails is told, with the file's name and the reason; the report stays as it is.
void saveReport();
