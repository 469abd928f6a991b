#include "tests/support/window_layout.h"

#include <gtest/gtest.h>

// After the test framework: FLTK's drawing header brings in X11's macros.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/fl_draw.H>

#include <string>
#include <vector>

namespace testing_support {

namespace {

struct Rect {
    int x, y, w, h;
};

Rect boundsOf(const Fl_Widget* widget) {
    return {widget->x(), widget->y(), widget->w(), widget->h()};
}

bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool contains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

std::string nameOf(const Fl_Widget* widget, int index) {
    const char* label = widget->label();
    return "child " + std::to_string(index) +
           (label != nullptr && *label != '\0' ? " \"" + std::string(label) + "\"" : "");
}

// Whether `frame` is a frame that holds `widget`: a box drawn before it, around it.
bool holds(const Fl_Window* window, const Fl_Widget* frame, const Fl_Widget* widget) {
    return dynamic_cast<const Fl_Box*>(frame) != nullptr &&
           window->find(frame) < window->find(widget) &&
           contains(boundsOf(frame), boundsOf(widget));
}

bool labelInside(Fl_Align align) {
    return (align & FL_ALIGN_INSIDE) != 0 ||
           (align & (FL_ALIGN_TOP | FL_ALIGN_BOTTOM | FL_ALIGN_LEFT | FL_ALIGN_RIGHT)) == 0;
}

// The width of one line drawn in `font` at `size`, without the symbols that an '@' starts.
int lineWidth(const std::string& line, Fl_Font font, int size) {
    fl_font(font, size);
    int w = 0;
    int h = 0;
    fl_measure(line.c_str(), w, h, 0);
    return w;
}

// Each line of a browser fits between its frame and the scrollbar that may come up beside it,
// with the room the browser leaves at both ends of a line: none needs the scrollbar below.
// Only the formatting the program uses is read: "@b" bold, "@i" italic, "@f" fixed, "@." the
// text begins.
void expectLinesFit(const Fl_Browser* browser, const std::string& name) {
    const int room = browser->w() - Fl::box_dw(browser->box()) - Fl::scrollbar_size() - 6;
    for (int i = 1; i <= browser->size(); ++i) {
        std::string line = browser->text(i) != nullptr ? browser->text(i) : "";
        Fl_Font font = browser->textfont();
        std::size_t at = 0;
        while (at + 1 < line.size() && line[at] == '@') {
            const char code = line[at + 1];
            at += 2;
            if (code == '.') {
                break;
            }
            font |= code == 'b' ? FL_BOLD : code == 'i' ? FL_ITALIC : 0;
            font = code == 'f' ? FL_COURIER : font;
        }
        line.erase(0, at);
        EXPECT_LE(lineWidth(line, font, browser->textsize()), room)
            << name << ": line " << i << " is too wide: " << line;
    }
}

// Each line of a multi-line input fits inside its frame, with the room it leaves at both ends.
void expectLinesFit(const Fl_Input* input, const std::string& name) {
    const int room = input->w() - Fl::box_dw(input->box()) - 6;
    const std::string text(input->value(), static_cast<std::size_t>(input->size()));
    std::size_t start = 0;
    for (int number = 1; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        EXPECT_LE(lineWidth(line, input->textfont(), input->textsize()), room)
            << name << ": line " << number << " is too wide: " << line;
        start = end + 1;
    }
}

}  // namespace

void expectGoodLayout(Fl_Window* window) {
    fl_open_display();
    const Rect whole{0, 0, window->w(), window->h()};
    const int count = window->children();
    std::vector<Rect> outsideLabels;
    std::vector<int> outsideLabelOwners;
    for (int i = 0; i < count; ++i) {
        Fl_Widget* const widget = window->child(i);
        const std::string name = nameOf(widget, i);
        const Rect bounds = boundsOf(widget);
        EXPECT_TRUE(contains(whole, bounds)) << name << " reaches out of the window";
        for (int j = i + 1; j < count; ++j) {
            Fl_Widget* const other = window->child(j);
            if (overlap(bounds, boundsOf(other)) && !holds(window, widget, other) &&
                !holds(window, other, widget)) {
                ADD_FAILURE() << name << " and " << nameOf(other, j) << " overlap";
            }
        }

        // The room a label inside the widget has: within the box's frame, and beside the round
        // mark of a round or light button.
        int roomW = widget->w() - Fl::box_dw(widget->box());
        const int roomH = widget->h() - Fl::box_dh(widget->box());
        if (dynamic_cast<Fl_Light_Button*>(widget) != nullptr) {
            roomW -= widget->labelsize() + 2 * (Fl::box_dx(widget->box()) + 2);
        }
        if (const auto* browser = dynamic_cast<const Fl_Browser*>(widget)) {
            expectLinesFit(browser, name);
        }
        const auto* input = dynamic_cast<const Fl_Input*>(widget);
        if (input != nullptr && input->input_type() == FL_MULTILINE_INPUT) {
            expectLinesFit(input, name);
        }
        if (const Fl_Image* image = widget->image()) {
            EXPECT_LE(image->w(), roomW) << name << ": the picture is too wide";
            EXPECT_LE(image->h(), roomH) << name << ": the picture is too high";
        }
        const char* label = widget->label();
        if (label == nullptr || *label == '\0') {
            continue;
        }
        const Fl_Align align = widget->align();
        const bool wrap = (align & FL_ALIGN_WRAP) != 0;
        fl_font(widget->labelfont(), widget->labelsize());
        if (labelInside(align)) {
            int w = wrap ? roomW : 0;
            int h = 0;
            fl_measure(label, w, h);
            EXPECT_LE(w, roomW) << name << ": the label is too wide for its widget";
            EXPECT_LE(h, roomH) << name << ": the label is too high for its widget";
            continue;
        }
        if ((align & FL_ALIGN_TOP) == 0) {
            ADD_FAILURE() << name << ": a label outside its widget but not above it is not checked";
            continue;
        }
        int w = wrap ? widget->w() : 0;
        int h = 0;
        fl_measure(label, w, h);
        const int x = (align & FL_ALIGN_LEFT) != 0    ? widget->x()
                      : (align & FL_ALIGN_RIGHT) != 0 ? widget->x() + widget->w() - w
                                                      : widget->x() + (widget->w() - w) / 2;
        const Rect labelBounds{x, widget->y() - h, w, h};
        EXPECT_TRUE(contains(whole, labelBounds))
            << name << ": the label reaches out of the window";
        for (int j = 0; j < count; ++j) {
            Fl_Widget* const other = window->child(j);
            if (j != i && overlap(labelBounds, boundsOf(other)) && !holds(window, other, widget)) {
                ADD_FAILURE() << name << ": the label lies over " << nameOf(other, j);
            }
        }
        for (std::size_t k = 0; k < outsideLabels.size(); ++k) {
            EXPECT_FALSE(overlap(labelBounds, outsideLabels[k]))
                << name << ": the label lies over the label of "
                << nameOf(window->child(outsideLabelOwners[k]), outsideLabelOwners[k]);
        }
        outsideLabels.push_back(labelBounds);
        outsideLabelOwners.push_back(i);
    }
}

}  // namespace testing_support
