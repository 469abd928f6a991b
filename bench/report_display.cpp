#include "bench/report_display.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <sys/resource.h>

#include <cstdio>

#include "app/windows.h"
#include "store/data_format.h"
#include "store/folder.h"
#include "windows/main/main_window.h"
#include "windows/report/report_window.h"
#include "windows/search/search_commands.h"
#include "windows/search/search_window.h"

namespace bench {

namespace {

bool viewable(Fl_Window* window) {
    XWindowAttributes attributes{};
    return window->shown() && XGetWindowAttributes(fl_display, fl_xid(window), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

}  // namespace

bool waitUntilDrawn(Fl_Window* window, double timeout) {
    const double deadline = now() + timeout;
    while (now() < deadline) {
        Fl::check();
        if (viewable(window) && window->damage() == 0) {
            // The drawing has been sent; wait until the server has done it.
            XSync(fl_display, False);
            return true;
        }
    }
    return false;
}

Measurement measureReportDisplay(std::string& failure) {
    Measurement result;
    result.status = -1;
    // The windows built as at start-up; the main window is on the screen, and the search window
    // is set for a report of every friend.
    makeWindows();
    // The book, the current directory, opened once and handed to the windows as at start-up.
    static const store::Folder book(store::realFileSystem(), store::programFolder);
    handBookToWindows(book);
    mainWindow->show();
    if (!waitUntilDrawn(mainWindow, 20)) {
        failure = "the main window did not appear";
        return result;
    }
    searchInput->value("");
    makeReportButton->value(1);
    searchWindow->show();
    if (!waitUntilDrawn(searchWindow, 20)) {
        failure = "the search window did not appear";
        return result;
    }

    // GO!, and everything until the report is on the screen.
    const double begin = now();
    goButton->do_callback();
    const double built = now();
    if (!waitUntilDrawn(reportWindow, 60)) {
        failure = "the report window did not appear";
        return result;
    }
    result.seconds = now() - begin;
    (void)std::fprintf(stderr, "report of %d bytes: built and set in %.3f s, drawn %.3f s later\n",
                       reportText->size(), built - begin, begin + result.seconds - built);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    result.peakKb = usage.ru_maxrss;
    result.status = 0;
    return result;
}

}  // namespace bench
