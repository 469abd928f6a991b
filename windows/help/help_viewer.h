// The Help command: the help document in FLTK's help dialog.
#pragma once

class Fl_Button;

// The help document, looked for in the current directory, which must be the program directory.
inline constexpr const char* helpDocumentName = "Quorvelin.help.html";

// Opens a new help dialog on the help document and waits, dispatching the events of every
// window, until the user closes it; then destroys it and shows the main window again. Presses
// of Help meanwhile open further dialogs, each in a run of its own nested in this one.
void showHelp(Fl_Button* button, void* data);
