/*
 * Holds a pointer to one window, not owned, and shows that window on request.
 */
#include "gui/show_main_window.h"

#include <FL/Fl_Window.H>

namespace {

Fl_Window* mainWindowToShow = nullptr;

}  // namespace

void showMainWindow() {
    if (mainWindowToShow != nullptr) {
        mainWindowToShow->show();
    }
}

void setMainWindow(Fl_Window* window) {
    mainWindowToShow = window;
}
