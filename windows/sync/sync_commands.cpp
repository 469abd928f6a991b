/*
 * Runs the sync as a background child and shows its progress in the sync window. syncNow() starts
 * the child with two callbacks: addLine() takes its output line by line, finish() its end.
 * Meanwhile a timer moves the busy bar for as long as the child runs. The last lines are kept
 * aside so that finish() can quote them in the alert of a failure.
 */
#include "windows/sync/sync_commands.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>

#include "gui/child_process.h"
#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "store/data_format.h"
#include "windows/sync/sync_window.h"

namespace {

// The child while it runs.
gui::ChildProcess child;
// Its last lines, which a failure shows.
std::deque<std::string> lastLines;
constexpr std::size_t linesTold = 12;
// The colour of the bar of a failed sync, which must not look like one that was done.
constexpr Fl_Color failedBarColour = FL_RED;

// The colour of the busy bar as the window was built.
Fl_Color runningBarColour() {
    // Read once, so the first call has to come before finish() turns the bar red; syncNow()
    // restores this colour for each later run.
    static const Fl_Color built = syncProgress->selection_color();
    return built;
}

void addLine(const std::string& line) {
    // "@." makes the browser show the rest of the line literally, even where it holds an '@'.
    syncLines->add(("@." + line).c_str());
    syncLines->bottomline(syncLines->size());
    lastLines.push_back(line);
    if (lastLines.size() > linesTold) {
        lastLines.pop_front();
    }
}

// The busy bar: runs from left to right while the sync works.
void turnBusyBar(void* /*data*/) {
    // The timeout fires once per request, so returning without a new one stops the bar.
    if (!child.running()) {
        return;
    }
    // From 0 the bar reaches 100 in 20 ticks; the next would be 105, so it restarts at 0, about
    // 2.1 seconds a round.
    const float next = syncProgress->value() + 5.0F;
    syncProgress->value(next > 100.0F ? 0.0F : next);
    Fl::repeat_timeout(0.1, turnBusyBar);
}

void finish(int status) {
    syncProgress->value(100.0F);
    syncCloseButton->activate();
    syncWindow->show();
    // The status is in wait() form: an exit code exists only if the child exited by itself, not by
    // a signal.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        syncProgress->label("Done");
        syncStatusBox->label("The sync is done.");
        return;
    }
    syncProgress->label("Failed");
    syncProgress->selection_color(failedBarColour);
    std::string why =
        WIFEXITED(status)
            ? "The sync failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
            : std::string("The sync was ended by signal ") + std::to_string(WTERMSIG(status));
    // label() keeps just the pointer, enough for the literals above; this text is a temporary and
    // has to be copied.
    syncStatusBox->copy_label((why + '.').c_str());
    if (!lastLines.empty()) {
        why += ':';
        for (const std::string& line : lastLines) {
            why += '\n' + line;
        }
    } else {
        why += '.';
    }
    dialogs::alert(why.c_str());
}

}  // namespace

bool syncConfigured() {
    // A relative name is looked up in the working directory, which syncNow() also passes as the
    // book's folder. Only existence is tested, not whether the file can be read.
    return ::faccessat(AT_FDCWD, store::syncConfigName, F_OK, 0) == 0;
}

std::string syncProgram() {
    return gui::cliProgram();
}

bool syncRunning() {
    return child.running();
}

void syncNow(Fl_Widget* /*widget*/, void* /*data*/) {
    if (syncRunning()) {
        syncWindow->show();
        return;
    }
    const std::string program = syncProgram();
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) {
        dialogs::alert(
            (std::string("The sync cannot start: the book's folder: ") + std::strerror(errno))
                .c_str());
        return;
    }
    const std::string failed = child.start(program, {"quorvelin-cli", "--dir", folder, "sync"}, -1,
                                           false, {addLine, finish});
    // An empty text means that the child started. On failure the previous run's lines and bar stay
    // as they were.
    if (!failed.empty()) {
        dialogs::alert(("The sync cannot start: " + failed).c_str());
        return;
    }
    lastLines.clear();
    syncLines->clear();
    syncProgress->minimum(0);
    syncProgress->maximum(100);
    syncProgress->value(0);
    syncProgress->selection_color(runningBarColour());
    syncProgress->label("Syncing...");
    syncStatusBox->label("The sync runs; the other windows stay usable meanwhile.");
    syncCloseButton->deactivate();
    Fl::add_timeout(0.1, turnBusyBar);
    syncWindow->show();
}

void closeSyncWindow() {
    // Holds for every caller, beyond the Close button that syncNow() disables until finish().
    if (syncRunning()) {
        return;
    }
    syncWindow->hide();
    showMainWindow();
}
