#include "tests/support/window_layout.h"

#include <gtest/gtest.h>

// After the test framework: FLTK's drawing header brings in X11's macros.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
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
