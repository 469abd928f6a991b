#include "windows/main/main_window_frame.h"

#include <FL/Fl.H>

#include <string_view>

#include "windows/main/main_menu.h"

namespace {

// The menu works while no window over the main window holds it back.
bool menuAllowed(const Fl_Window* window) {
    return Fl::modal() == nullptr || Fl::modal() == window;
}

}  // namespace

int MainWindowFrame::handle(int event) {
    switch (event) {
        case FL_PUSH:
            if (Fl::event_button() == FL_RIGHT_MOUSE && menuAllowed(this)) {
                popUpMainMenu(this, Fl::event_x(), Fl::event_y());
                return 1;
            }
            break;
        case FL_KEYBOARD:
        case FL_SHORTCUT:
            if (!menuAllowed(this)) {
                break;
            }
            if (isMenuKey()) {
                // Under the pointer when it is in the window, else below the button with the
                // focus.
                int x = 5;
                int y = 5;
                if (Fl::event_inside(0, 0, w(), h())) {
                    x = Fl::event_x();
                    y = Fl::event_y();
                } else if (Fl::focus() != nullptr && Fl::focus()->window() == this) {
                    x = Fl::focus()->x();
                    y = Fl::focus()->y() + Fl::focus()->h();
                }
                popUpMainMenu(this, x, y);
                return 1;
            }
            if (event == FL_SHORTCUT && runMenuShortcut(this)) {
                return 1;
            }
            break;
        // Files and text dragged over the window: it takes them wherever they are dropped, and
        // FLTK then hands them over in a paste event.
        case FL_DND_ENTER:
        case FL_DND_DRAG:
            Fl::belowmouse(this);
            return 1;
        case FL_DND_LEAVE:
        case FL_DND_RELEASE:
            return 1;
        case FL_PASTE:
            takeDrop(
                std::string_view(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
            return 1;
        default:
            break;
    }
    return Fl_Double_Window::handle(event);
}
