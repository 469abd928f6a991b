// Timing a report from GO! to the report window on the screen.
#pragma once

#include <string>

#include "bench/measure.h"

class Fl_Window;

namespace bench {

// Runs the event loop until the window is on the screen and fully drawn; false after the
// timeout (seconds).
bool waitUntilDrawn(Fl_Window* window, double timeout);

// In this process: builds the program's windows, shows the main and the search window, sets the
// search window for a report of every friend of Quorvelin.dat in the current directory, and
// presses GO!. The time runs from GO! until the report window is mapped and drawn; peakKb is
// this process's peak memory. `status` is 0 on success, -1 with `failure` set otherwise. Needs
// $DISPLAY.
Measurement measureReportDisplay(std::string& failure);

}  // namespace bench
