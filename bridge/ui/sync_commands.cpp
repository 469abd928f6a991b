/*
 * Runs the book's sync as a child process while the windows stay usable, and shows its output as
 * it comes. syncNow forks the command-line program with its output on a pipe; FLTK's loop then
 * calls readOutput when the pipe has something to read. At the end of the output waitForEnd polls
 * for the child's exit and hands the status to finish. The variables below are the state these
 * steps share, without a lock, so they belong to the thread that runs FLTK's loop.
 */
#include "bridge/ui/sync_commands.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>

#include "bridge/ui/sync_window.h"
#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "store/data_format.h"

namespace {

// The child while it runs, and the read end of the pipe that carries its output.
pid_t child = -1;
int output = -1;
// What it said and has not ended with a line feed yet.
std::string partLine;
// Its last lines, which a failure shows.
std::deque<std::string> lastLines;
constexpr std::size_t linesTold = 12;
bool outputEnded = false;

void addLine(const std::string& line) {
    syncLines->add(("@." + line).c_str());
    syncLines->bottomline(syncLines->size());
    lastLines.push_back(line);
    if (lastLines.size() > linesTold) {
        lastLines.pop_front();
    }
}

// The busy bar: runs from left to right while the sync works.
void turnBusyBar(void* /*data*/) {
    // finish sets child to -1, so the timer ends by not renewing itself at its next tick.
    if (child < 0) {
        return;
    }
    // Steps of 5 up to 100, then 105 wraps to 0: one sweep is 21 ticks, about 2.1 seconds.
    const float next = syncProgress->value() + 5.0F;
    syncProgress->value(next > 100.0F ? 0.0F : next);
    Fl::repeat_timeout(0.1, turnBusyBar);
}

// Clears child before anything else, so that closeSyncWindow no longer refuses by the time its
// button is active again.
void finish(int status) {
    child = -1;
    syncProgress->value(100.0F);
    syncCloseButton->activate();
    syncWindow->show();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        syncProgress->label("Done");
        syncStatusBox->label("The sync is done.");
        return;
    }
    syncProgress->label("Failed");
    std::string why =
        WIFEXITED(status)
            ? "The sync failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
            : std::string("The sync was ended by signal ") + std::to_string(WTERMSIG(status));
    // The text is a temporary, so the label must copy it; label() keeps only the pointer, which is
    // enough for the literals.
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

// Once the output has ended, waits for the child's end without blocking the windows.
void waitForEnd(void* /*data*/) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) {
        Fl::repeat_timeout(0.05, waitForEnd);
        return;
    }
    // No status could be had. Exit status 127 takes its place, because the untouched 0 would pass
    // for a success.
    if (ended < 0) {
        status = W_EXITCODE(127, 0);
    }
    finish(status);
}

// Reads until the pipe is empty for now (EAGAIN) or ended. This relies on the O_NONBLOCK set in
// syncNow: a blocking read would freeze the windows.
void readOutput(int fd, void* /*data*/) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            partLine.append(buffer, static_cast<std::size_t>(n));
            std::size_t lf = 0;
            // A read may end in mid-line: "ab\ncd" shows "ab" and leaves "cd" in partLine for the
            // next read to complete.
            while ((lf = partLine.find('\n')) != std::string::npos) {
                addLine(partLine.substr(0, lf));
                partLine.erase(0, lf + 1);
            }
            continue;
        }
        if (n < 0 && (errno == EINTR)) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        break;  // the end of its output, or a read error
    }
    if (!partLine.empty()) {
        addLine(partLine);
        partLine.clear();
    }
    // FLTK must stop watching the descriptor before it is closed, or it would poll a dead or
    // reused number.
    Fl::remove_fd(fd);
    ::close(fd);
    output = -1;
    outputEnded = true;
    // The output can end a little before the process does, so the exit is awaited from the loop
    // and not here.
    Fl::add_timeout(0.0, waitForEnd);
}

}  // namespace

bool syncConfigured() {
    return ::faccessat(AT_FDCWD, store::syncConfigName, F_OK, 0) == 0;
}

// The command-line program is looked for beside the running one: "/opt/bin/gui" gives
// "/opt/bin/quorvelin-cli". readlink adds no terminating zero, hence the string is made with its
// length.
std::string syncProgram() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return "quorvelin-cli";
    }
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1) + "quorvelin-cli";
}

bool syncRunning() {
    return child >= 0;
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
    if (::access(program.c_str(), X_OK) != 0) {
        dialogs::alert(("The sync cannot start: " + program + ": " + std::strerror(errno)).c_str());
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        dialogs::alert(
            (std::string("The sync cannot start: a pipe: ") + std::strerror(errno)).c_str());
        return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Kept at once, since the two closes may change errno.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        dialogs::alert((std::string("The sync cannot start: ") + std::strerror(error)).c_str());
        return;
    }
    if (pid == 0) {
        // The child: its output and errors into the pipe, nothing to read, no other file of
        // the program open.
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0) {
            ::dup2(none, 0);
        }
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execl(program.c_str(), "quorvelin-cli", "--dir", folder, "sync",
                static_cast<char*>(nullptr));
        // Reached only when execl failed. Descriptor 2 is the pipe by now, so the message appears
        // among the sync's lines, and status 127 makes finish report a failure.
        const std::string failed =
            "quorvelin: starting " + program + " failed: " + std::strerror(errno) + "\n";
        (void)!::write(2, failed.data(), failed.size());
        ::_exit(127);
    }
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // The parent has closed its copy of the write end; with it open, readOutput would never see
    // the end of the output.
    child = pid;
    output = fds[0];
    outputEnded = false;
    partLine.clear();
    lastLines.clear();
    syncLines->clear();
    syncProgress->minimum(0);
    syncProgress->maximum(100);
    syncProgress->value(0);
    syncProgress->label("Syncing...");
    syncStatusBox->label("The sync runs; the other windows stay usable meanwhile.");
    syncCloseButton->deactivate();
    Fl::add_fd(output, FL_READ, readOutput);
    Fl::add_timeout(0.1, turnBusyBar);
    syncWindow->show();
}

void closeSyncWindow() {
    if (syncRunning()) {
        return;
    }
    syncWindow->hide();
    showMainWindow();
}
