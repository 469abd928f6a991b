// Driving the real program's windows under X as a person would: xdotool for the mouse and the
// keyboard, and the close request that a window manager sends when the close box is clicked.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// The shown windows with exactly this title.
std::vector<unsigned long> windowsTitled(const std::string& title);
// The shown windows of the process.
std::vector<unsigned long> windowsOf(pid_t pid);
// Waits until the process shows a window without a title (FLTK's message and question boxes
// have none); returns its id, or 0 after the timeout.
unsigned long waitForUntitledWindow(pid_t pid, int timeoutMs);
// Waits until the process shows no window without a title.
bool waitForUntitledWindowsGone(pid_t pid, int timeoutMs);
// Waits until a window with exactly this title is mapped; returns its id, or 0 after the
// timeout.
unsigned long waitForWindow(const std::string& title, int timeoutMs = 10000);
// Waits until no window with exactly this title is mapped.
bool waitForWindowGone(const std::string& title, int timeoutMs = 10000);
// Runs xdotool with the given arguments; returns its exit status.
int xdotool(const std::string& args);
// Gives the window the keyboard focus and types the keys (xdotool key syntax) into it.
void pressKeys(unsigned long window, const std::string& keys);
// Types text into the window that has the focus.
void typeText(unsigned long window, const std::string& text);
// Clicks the left mouse button at x, y inside the window.
void clickAt(unsigned long window, int x, int y);
// Clicks at the place of this name in tests/support/widget_places.txt inside the window.
void clickPlace(unsigned long window, const std::string& place);
// Asks the window to close, as a click on its close box does (WM_DELETE_WINDOW).
void requestClose(unsigned long window);

}  // namespace testing_support
