/*
 * Feeds FLTK events by hand: the static event fields of Fl are filled in, the event goes to
 * Fl::handle, and a flush draws the result before the test looks at it. Clicks pass through
 * mouseAt and keys through sendKey, so these two set the state that widget handlers read. That
 * state is global to the toolkit, so a call overwrites what the one before it left.
 */
#include "tests/support/ui_events.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>

#include <cstdlib>
#include <memory>

namespace testing_support {

void mouseAt(Fl_Window* window, int event, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_clicks = 0;
    Fl::e_is_click = event == FL_RELEASE ? 1 : 0;
    Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
    Fl::handle(event, window);
    Fl::flush();
}

void clickOn(Fl_Widget* widget) {
    Fl_Window* window = widget->window() != nullptr ? widget->window() : widget->as_window();
    // A widget's position is relative to its enclosing window, as mouseAt expects: x 10 and width
    // 80 give a click at x 50.
    const int x = widget->x() + widget->w() / 2;
    const int y = widget->y() + widget->h() / 2;
    mouseAt(window, FL_PUSH, x, y);
    mouseAt(window, FL_RELEASE, x, y);
}

namespace {

void sendKey(Fl_Window* window, int key, const char* text, int length) {
    Fl::e_keysym = key;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = length;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, window);
    // The text belongs to the caller, often a short-lived array on its stack, so the global
    // pointer is moved off it before the key-up event.
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::handle(FL_KEYUP, window);
    Fl::flush();
}

}  // namespace

void typeInto(Fl_Window* window, const std::string& text) {
    for (char c : text) {
        const char one[2] = {c, 0};
        // The cast keeps bytes above 127 from turning into negative key numbers where char is
        // signed.
        const int key = c == '\n' ? FL_Enter : static_cast<unsigned char>(c);
        sendKey(window, key, one, 1);
    }
}

void pressKey(Fl_Window* window, int key) {
    const char none[1] = {0};
    sendKey(window, key, none, 0);
}

std::vector<Fl_Widget*> tabRound(Fl_Window* window) {
    std::vector<Fl_Widget*> visited;
    Fl_Widget* first = nullptr;
    for (int i = 0; i < window->children() && first == nullptr; ++i) {
        if (window->child(i)->take_focus() != 0) {
            first = window->child(i);
        }
    }
    Fl_Widget* current = first;
    // The size bound ends the round even when the focus never comes back to the first widget: with
    // 3 children, at most 4 visits are recorded.
    while (current != nullptr && visited.size() <= static_cast<std::size_t>(window->children())) {
        visited.push_back(current);
        pressKey(window, FL_Tab);
        current = Fl::focus();
        if (current == first || current == visited.back()) {
            break;
        }
    }
    return visited;
}

std::string shownText(const Fl_Text_Display* display) {
    const std::unique_ptr<char, decltype(&std::free)> copy(display->buffer()->text(), &std::free);
    return copy.get();
}

void settle(double seconds) {
    Fl::flush();
    Fl::wait(seconds);
    // Fl::wait can return once something was handled; the loop takes what is still pending without
    // sleeping again.
    while (Fl::ready()) {
        Fl::check();
    }
}

}  // namespace testing_support
