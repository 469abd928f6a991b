/*
 * Drives another process's windows by running xdotool through the shell, except for the close
 * request, which goes to the X server directly. Searches turn the printed ids into numbers, and
 * the wait functions repeat those searches until the wanted state shows or the deadline passes. An
 * id of 0 means no window throughout, so callers should test for it before they send input.
 */
#include "tests/support/x11.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/widget_places.h"

namespace testing_support {

namespace {

// xdotool takes the name as a regular expression, so special characters are escaped and both ends
// anchored: "Notes (2)" becomes "^Notes \(2\)$" and does not match "My Notes (2)".
std::string exactTitlePattern(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "$";
}

// Reading stops at the first word that is not a number; empty output, as from a search without a
// match, gives an empty list.
std::vector<unsigned long> ids(const std::string& xdotoolOutput) {
    std::vector<unsigned long> found;
    std::istringstream lines(xdotoolOutput);
    unsigned long id = 0;
    while (lines >> id) {
        found.push_back(id);
    }
    return found;
}

unsigned long findWindow(const std::string& title) {
    const std::vector<unsigned long> found = windowsTitled(title);
    return found.empty() ? 0 : found.front();
}

unsigned long findUntitledWindow(pid_t pid) {
    for (const unsigned long id : windowsOf(pid)) {
        const CommandResult name =
            runCommand("xdotool getwindowname " + std::to_string(id) + " 2>/dev/null");
        // A window can vanish between the search and this query. The status check keeps such a
        // failure, which also prints no name, from passing for an untitled window.
        if (name.status == 0 && (name.output.empty() || name.output == "\n")) {
            return id;
        }
    }
    return 0;
}

}  // namespace

std::vector<unsigned long> windowsTitled(const std::string& title) {
    return ids(runCommand("xdotool search --onlyvisible --name " +
                          shellQuote(exactTitlePattern(title)) + " 2>/dev/null")
                   .output);
}

std::vector<unsigned long> windowsOf(pid_t pid) {
    return ids(
        runCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null")
            .output);
}

unsigned long waitForUntitledWindow(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The test comes at the end so that even a timeout of 0 looks once. The steady clock keeps
    // changes of the system time from stretching or cutting the wait.
    do {
        if (const unsigned long id = findUntitledWindow(pid)) {
            // Give the toolkit a moment to draw and to take input.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

bool waitForUntitledWindowsGone(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (findUntitledWindow(pid) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

unsigned long waitForWindow(const std::string& title, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (unsigned long id = findWindow(title)) {
            // Give the toolkit a moment to draw and to take input.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

bool waitForWindowGone(const std::string& title, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (findWindow(title) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int xdotool(const std::string& args) {
    return runCommand("xdotool " + args).status;
}

void pressKeys(unsigned long window, const std::string& keys) {
    // The keys are sent without a window id and go to whatever has the focus, so --sync waits for
    // the focus to arrive first.
    xdotool("windowfocus --sync " + std::to_string(window));
    // The keys stay unquoted so that the shell splits them: "Tab Return" is two key presses. Shell
    // characters in them would take effect too.
    xdotool("key --delay 30 " + keys);
}

void typeText(unsigned long window, const std::string& text) {
    xdotool("windowfocus --sync " + std::to_string(window));
    // Quoting makes the text one argument, with its spaces and shell characters typed as they are.
    xdotool("type --delay 20 " + shellQuote(text));
}

void clickAt(unsigned long window, int x, int y) {
    // Move and click are chained in one xdotool run, so the click follows once the pointer has
    // moved.
    xdotool("mousemove --sync --window " + std::to_string(window) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click 1");
}

void clickPlace(unsigned long window, const std::string& place) {
    const WidgetPlace at = widgetPlace(place);
    clickAt(window, at.x, at.y);
}

// Only sends the request and does not wait for an answer; the program may still ask a question or
// stay open, so waitForWindowGone is the way to see the result.
void requestClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("no X display");
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs: the protocol atom first, then a timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

}  // namespace testing_support
