// The File Info command of the main window and the info window.
#pragma once

#include "store/folder.h"

class Fl_Button;

// Shows the statistics of the book's data file in a message box.
void showFileInfo(Fl_Button* button, void* data);

// The book that the commands work on, opened once at start-up; it must outlive them.
void setFileInfoBook(const store::Folder& book);
