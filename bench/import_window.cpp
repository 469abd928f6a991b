/*
 * Times an import by driving the program's windows in this process, and the contact reader alone
 * for comparison. The message and alert handlers are replaced so that their text lands in a
 * string, and the FLTK event loop runs until that string or the Import button shows that a stage
 * is over. While the import runs, a repeating timer fills the shared list of ticks, and the gaps
 * between them give the longest wait.
 */
#include "bench/import_window.h"

#include <FL/Fl.H>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "app/windows.h"
#include "bench/report_display.h"
#include "exchange/book_import.h"
#include "gui/child_process.h"
#include "gui/dialogs.h"
#include "store/data_format.h"
#include "store/folder.h"
#include "windows/import/import_commands.h"
#include "windows/import/import_window.h"
#include "windows/main/main_window.h"

namespace bench {

namespace {

// When the event loop ran a timer, while the import went on.
std::vector<double> ticks;

void tick(void* /*data*/) {
    ticks.push_back(now());
    // An FLTK timeout fires once, so it is set again here; the 5 ms step also limits how short a
    // stall can be noticed.
    Fl::repeat_timeout(0.005, tick);
}

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The window's and the largest child's peaks: the two run side by side.
long peakWithChildKb() {
    rusage children{};
    // RUSAGE_CHILDREN covers only children that have ended and been waited for, so this is read
    // after the import.
    getrusage(RUSAGE_CHILDREN, &children);
    return peakKb() + children.ru_maxrss;
}

// Runs the event loop until `done` holds; false after `timeout` seconds.
template <typename Done>
bool runUntil(const Done& done, double timeout) {
    const double until = now() + timeout;
    while (!done()) {
        if (now() > until) {
            return false;
        }
        // The 0.1 s limit brings the deadline test round again even when no event comes.
        Fl::wait(0.1);
    }
    return true;
}

}  // namespace

Measurement measureImportWindow(const std::string& cards, const std::string& cli, ImportPart part,
                                std::string& failure) {
    Measurement result;
    result.status = -1;
    std::string told;
    dialogs::Handlers handlers = dialogs::fltkHandlers();
    handlers.message = [&told](const char* text) { told = text; };
    handlers.alert = [&told](const char* text) { told = std::string("alert: ") + text; };
    dialogs::setHandlers(handlers);
    gui::useCliProgram(cli);
    makeWindows();
    // The book, the current directory, opened once and handed to the windows as at start-up.
    static const store::Folder book(store::realFileSystem(), store::programFolder);
    handBookToWindows(book);
    mainWindow->show();
    if (!waitUntilDrawn(mainWindow, 20)) {
        failure = "the main window did not appear";
        return result;
    }

    const double arrived = now();
    previewContacts({contacts::ImportSource::file(cards)});
    // A message ends the wait too, so a refused file fails with its text at once instead of after
    // 600 s.
    if (!runUntil([&told] { return importButton->active() != 0 || !told.empty(); }, 600) ||
        !waitUntilDrawn(importWindow, 60) || importButton->active() == 0) {
        failure = "the preview did not appear: " + told;
        return result;
    }
    const double previewed = now();

    ticks.clear();
    Fl::add_timeout(0.005, tick);
    const double pressed = now();
    importButton->do_callback();
    runUntil([&told] { return !told.empty(); }, 3600);
    const double done = now();
    Fl::remove_timeout(tick);
    // The text must start with "Added "; an alert carries its own prefix and a timeout leaves the
    // text empty, so both end here.
    if (told.rfind("Added ", 0) != 0) {
        failure = "the import did not succeed: " + told;
        return result;
    }
    double longest = 0;
    double last = pressed;
    // The end counts as a last tick, so that a stall just before it is seen. Pressed at 10.000,
    // with ticks at 10.005 and 10.240 and done at 10.250, the gaps are 0.005, 0.235 and 0.010, and
    // the longest is 0.235.
    ticks.push_back(done);
    for (const double t : ticks) {
        longest = std::max(longest, t - last);
        last = t;
    }
    switch (part) {
        case ImportPart::preview:
            result.seconds = previewed - arrived;
            break;
        case ImportPart::import:
            result.seconds = done - pressed;
            break;
        case ImportPart::longestWait:
            result.seconds = longest;
            break;
    }
    result.peakKb = peakWithChildKb();
    result.status = 0;
    return result;
}

Measurement measureContactReader(const std::string& cards, std::string& failure) {
    Measurement result;
    result.status = -1;
    const double begin = now();
    const contacts::ImportPreview counted =
        contacts::countFriends({contacts::ImportSource::file(cards)});
    if (!counted.ok) {
        failure = counted.error;
        return result;
    }
    result.seconds = now() - begin;
    result.peakKb = peakKb();
    result.status = 0;
    return result;
}

}  // namespace bench
