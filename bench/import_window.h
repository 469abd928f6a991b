// Timing an import through the import window, and the contact reader alone, for comparison.
#pragma once

#include <string>

#include "bench/measure.h"

namespace bench {

// What is timed of an import through the window.
enum class ImportPart {
    preview,      // from the file's arrival until its preview is on the screen
    import,       // from Import until the friends are on the disk and the result is told
    longestWait,  // the longest the event loop went without running, during the import
};

// In this process, with the book in the current directory: builds the windows, shows the main
// window, hands `cards` to the import window, which runs the quorvelin-cli `cli` for the preview
// and the import, and presses Import once the preview is shown. The seconds are those of
// `part`; peakKb the peak memory of this process and of its largest child together. `status` is
// 0 on success, -1 with `failure` set otherwise. Needs $DISPLAY.
Measurement measureImportWindow(const std::string& cards, const std::string& cli, ImportPart part,
                                std::string& failure);

// The contact reader alone reading every card of `cards` as the preview reads them, in this
// process: what the preview is measured against.
Measurement measureContactReader(const std::string& cards, std::string& failure);

}  // namespace bench
