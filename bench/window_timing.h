// Timing what a person waits for on the screen.
#pragma once

#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

// Starts the command in `directory` and waits until a top-level window titled `title` is mapped
// on the X display; the time runs from the start of the process to that moment. The process is
// then ended. `status` is 0 when the window appeared, -1 otherwise (with the reason in
// `failure`). Needs $DISPLAY.
Measurement measureStartup(const std::vector<std::string>& command, const std::string& directory,
                           const std::string& title, std::string& failure);

}  // namespace bench
