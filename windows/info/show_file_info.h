// The File Info command of the main window and the info window.
#pragma once

class Fl_Button;

// Shows the data file statistics of the data file in the current directory in a message box.
void showFileInfo(Fl_Button* button, void* data);
