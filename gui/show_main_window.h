// The one thing the windows need of the main window: when one of them closes, it shows the main
// window again, which brings it to the front. The main window is built above them (it includes
// their headers), so they reach it through this function alone, which start-up connects to it.
#pragma once

class Fl_Window;

// Shows the window that setMainWindow() named; nothing while none is named.
void showMainWindow();

// Names the main window for showMainWindow(). app/ does so when it builds the windows.
void setMainWindow(Fl_Window* window);
