// quorvelin_bench_windows: the benchmarks that need an X display (bench/run.sh starts one).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/import_window.h"
#include "bench/report_display.h"
#include "bench/window_timing.h"
#include "windows/main/main_window.h"

namespace {

const char usage[] =
    "usage: quorvelin_bench_windows COMMAND ...\n"
    "  startup [--in DIR] TITLE -- PROGRAM ARGS...\n"
    "                   start PROGRAM, print seconds and peak KiB until the window TITLE maps\n"
    "  main-title       print the title of the program's main window\n"
    "  show-report      time GO! for a report of every friend of Quorvelin.dat in the current\n"
    "                   directory, until the report window is drawn; print seconds and peak KiB\n"
    "  import-window PART CARDS CLI\n"
    "                   import the vCard file CARDS through the import window, which runs the\n"
    "                   quorvelin-cli CLI, into the book in the current directory; print the\n"
    "                   seconds of PART and peak KiB of the window and CLI: preview\n"
    "                   (the file's arrival to its preview on the screen), import (Import to\n"
    "                   done) or longest-wait (the longest the windows waited for a repaint)\n"
    "  read-contacts CARDS\n"
    "                   the contact reader alone reading CARDS; print seconds and peak KiB\n";

// Turns a measurement into the exit code: 1 with the reason on stderr, or 0 with one tab-separated
// line on stdout. For example, 0.25 s and 51200 KiB give "0.250000", a tab and "51200".
int printed(const bench::Measurement& m, const std::string& failure) {
    if (m.status != 0) {
        (void)std::fprintf(stderr, "quorvelin_bench_windows: %s\n", failure.c_str());
        return 1;
    }
    (void)std::printf("%.6f\t%ld\n", m.seconds, m.peakKb);
    return 0;
}

// Parses by position from argv[2], moving `i` past the optional --in pair so that the title is at
// argv[i] in both forms.
int startup(int argc, char** argv) {
    std::string directory;
    int i = 2;
    if (i + 1 < argc && std::strcmp(argv[i], "--in") == 0) {
        directory = argv[i + 1];
        i += 2;
    }
    // Title, "--" and a program must all be there. With "startup Main -- prog" argc is 5 and i is
    // 2, so i + 2 = 4 is just in range. The count is tested first, which keeps argv[i + 1] within
    // the arguments, and passing it means `command` below is never empty, as measureStartup
    // requires.
    if (i + 2 >= argc || std::strcmp(argv[i + 1], "--") != 0) {
        (void)std::fputs(usage, stderr);
        return 2;
    }
    const std::string title = argv[i];
    // Everything after "--" goes to the program untouched, including words that look like options.
    const std::vector<std::string> command(argv + i + 2, argv + argc);
    std::string failure;
    const bench::Measurement m = bench::measureStartup(command, directory, title, failure);
    if (m.status != 0) {
        (void)std::fprintf(stderr, "quorvelin_bench_windows: %s\n", failure.c_str());
        return 1;
    }
    (void)std::printf("%.6f\t%ld\n", m.seconds, m.peakKb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // The argument count varies here, so startup checks it itself; the other commands compare argc
    // exactly.
    if (command == "startup") {
        return startup(argc, argv);
    }
    if (command == "show-report" && argc == 2) {
        std::string failure;
        const bench::Measurement m = bench::measureReportDisplay(failure);
        if (m.status != 0) {
            (void)std::fprintf(stderr, "quorvelin_bench_windows: %s\n", failure.c_str());
            return 1;
        }
        (void)std::printf("%.6f\t%ld\n", m.seconds, m.peakKb);
        return 0;
    }
    if (command == "import-window" && argc == 5) {
        const std::string part = argv[2];
        // An unknown word also ends up as longestWait here, so the check of `part` below has to
        // come before the measurement.
        const bench::ImportPart which = part == "preview"  ? bench::ImportPart::preview
                                        : part == "import" ? bench::ImportPart::import
                                                           : bench::ImportPart::longestWait;
        if (part != "preview" && part != "import" && part != "longest-wait") {
            (void)std::fputs(usage, stderr);
            return 2;
        }
        std::string failure;
        // `printed` takes `failure` by reference, so it sees the text set by the measurement
        // whichever argument is evaluated first.
        return printed(bench::measureImportWindow(argv[3], argv[4], which, failure), failure);
    }
    if (command == "read-contacts" && argc == 3) {
        std::string failure;
        return printed(bench::measureContactReader(argv[2], failure), failure);
    }
    if (command == "main-title" && argc == 2) {
        // The window is built, not shown: no display is needed.
        makeMainWindow();
        (void)std::puts(mainWindow->label());
        return 0;
    }
    (void)std::fputs(usage, stderr);
    // Reached without a command, with an unknown one, or with a wrong argument count for a known
    // one. Exit code 2 tells wrong usage from a failed measurement, which gives 1.
    return 2;
}
