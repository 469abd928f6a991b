/*
 * Clocks a spawned program until the X server reports a window with the wanted title, then ends it
 * and collects its peak memory. Root window events are selected before the spawn, and the loop
 * then filters them by title until a deadline. Once spawned, the process is signalled and reaped
 * whether or not the window appeared.
 */
#include "bench/window_timing.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>

extern char** environ;

namespace bench {

namespace {

// Lets unique_ptr close the connection on each return path.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

bool titled(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    const bool same = title == name;
    XFree(name);
    return same;
}

}  // namespace

Measurement measureStartup(const std::vector<std::string>& command, const std::string& directory,
                           const std::string& title, std::string& failure) {
    Measurement result;
    result.status = -1;
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        failure = "cannot open the X display";
        return result;
    }
    Display* d = display.get();
    // Without a window manager a new top-level window is mapped straight away as a child of the
    // root window, which reports it to those who listen for its substructure.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // Waits until the server has handled the selection; otherwise a fast program could map its
    // window before this connection listens.
    XSync(d, False);

    // The pointers borrow the words of `command`, which needs at least one word because argv[0]
    // names the program.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    pid_t pid = -1;
    const double begin = now();
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        failure = "cannot start " + command.front();
        return result;
    }

    bool mapped = false;
    const double deadline = begin + 20;
    while (!mapped && now() < deadline) {
        // Events may already sit in Xlib's queue, where poll cannot see them, so the queue is
        // checked first. The 50 ms limit brings the loop back to the deadline when nothing
        // arrives.
        if (XPending(d) == 0) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            (void)poll(&fd, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == MapNotify && titled(d, event.xmap.window, title)) {
            result.seconds = now() - begin;
            mapped = true;
        }
    }
    if (!mapped) {
        failure = "no window titled \"" + title + "\" appeared";
    }

    (void)kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    result.peakKb = usage.ru_maxrss;
    result.status = mapped ? 0 : -1;
    return result;
}

}  // namespace bench
