// The main window as built, and its keyboard shortcuts, under a real X display.
#include "app/main_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "app/statics.h"
#include "tests/support/window_layout.h"

namespace {

// The widget is held as the address of its global pointer, because the table is initialised before
// makeMainWindow() runs; the tests dereference it only once the window exists.
struct Child {
    Fl_Widget** widget;
    const char* kind;
    const char* label;
    int labelSize;
    char shortcut;  // 0 for none
};

class MainWindow : public ::testing::Test {
  protected:
    // One window serves the whole suite and is built only if none exists yet, so a test that shows
    // it has to hide it again: WindowAttributes expects it hidden.
    static void SetUpTestSuite() {
        if (mainWindow == nullptr) {
            makeMainWindow();
        }
    }
};

TEST_F(MainWindow, WindowAttributes) {
    EXPECT_STREQ(mainWindow->label(), "Quorvelin - ver. 1.3.0");
    EXPECT_FALSE(mainWindow->modal());
    EXPECT_EQ(mainWindow->resizable(), nullptr);
    EXPECT_FALSE(mainWindow->shown());
    EXPECT_EQ(typeid(*mainWindow), typeid(Fl_Double_Window));
}

// Rows stand in child order, row i against child(i). The shortcut repeats the letter after '&' in
// the label, as 'x' for E&xit.
const Child children[] = {
    {reinterpret_cast<Fl_Widget**>(&searchButton), "Fl_Button", "&Search", 12, 's'},
    {reinterpret_cast<Fl_Widget**>(&newButton), "Fl_Button", "&New", 12, 'n'},
    {reinterpret_cast<Fl_Widget**>(&helpButton), "Fl_Button", "&Help", 12, 'h'},
    {reinterpret_cast<Fl_Widget**>(&infoButton), "Fl_Button", "&Info", 12, 'i'},
    {reinterpret_cast<Fl_Widget**>(&exitButton), "Fl_Button", "E&xit", 12, 'x'},
    {reinterpret_cast<Fl_Widget**>(&logoBox), "Fl_Box", nullptr, 18, 0},
    {reinterpret_cast<Fl_Widget**>(&fileInfoButton), "Fl_Button", "&File Info", 12, 'f'},
};

TEST_F(MainWindow, ChildrenInOrderWithTheirLabels) {
    ASSERT_EQ(mainWindow->children(), 7);
    for (int i = 0; i < 7; ++i) {
        const Child& c = children[i];
        Fl_Widget* w = *c.widget;
        SCOPED_TRACE(c.label ? c.label : "logo");
        EXPECT_EQ(mainWindow->child(i), w);
        const std::string kind = c.kind;
        // typeid compares the exact class: a Fl_Button row needs true here and false below, and a
        // class derived from Fl_Button would fail it.
        EXPECT_EQ(typeid(*w) == typeid(Fl_Button), kind == "Fl_Button");
        EXPECT_EQ(typeid(*w) == typeid(Fl_Box), kind == "Fl_Box");
        if (c.label == nullptr) {
            EXPECT_EQ(w->label(), nullptr);
        } else {
            EXPECT_STREQ(w->label(), c.label);
        }
        EXPECT_EQ(w->labelsize(), c.labelSize);
        EXPECT_EQ(w->labelfont(), FL_HELVETICA);
        EXPECT_EQ(w->tooltip(), nullptr);
        if (kind == "Fl_Button") {
            EXPECT_EQ(w->box(), FL_UP_BOX);
            EXPECT_EQ(w->when(), FL_WHEN_RELEASE);
        }
    }
    EXPECT_EQ(logoBox->box(), FL_ENGRAVED_FRAME);
    EXPECT_EQ(logoBox->color(), 7u);
    EXPECT_EQ(logoBox->image(), &logoPixmap);
    EXPECT_EQ(logoPixmap.w(), 320);
    EXPECT_EQ(logoPixmap.h(), 90);
}

TEST_F(MainWindow, LayoutHoldsTogether) {
    testing_support::expectGoodLayout(mainWindow);
}

// Typing a button's underlined letter in the main window runs that button's command.
TEST_F(MainWindow, EachShortcutLetterPressesItsButton) {
    mainWindow->show();
    Fl::flush();
    Fl_Widget* pressed = nullptr;
    // All callbacks are replaced before the first key, so that a letter reaching the wrong button
    // records that button instead of running its real command.
    for (const Child& c : children) {
        if (c.shortcut != 0) {
            (*c.widget)->callback(
                [](Fl_Widget* w, void* data) { *static_cast<Fl_Widget**>(data) = w; }, &pressed);
        }
    }
    for (const Child& c : children) {
        if (c.shortcut == 0) {
            continue;
        }
        pressed = nullptr;
        char text[2] = {c.shortcut, 0};
        // FLTK's event functions read these static fields, so they are filled before handle(). For
        // a letter the keysym is its character code, 115 for 's'.
        Fl::e_keysym = static_cast<unsigned char>(c.shortcut);
        Fl::e_text = text;
        Fl::e_length = 1;
        Fl::e_state = 0;
        // FLTK offers a key that the focused widget does not use as a shortcut, which is how it
        // gets to the button.
        Fl::handle(FL_KEYBOARD, mainWindow);
        EXPECT_EQ(pressed, *c.widget) << "key " << c.shortcut;
    }
    mainWindow->hide();
    Fl::flush();
}

}  // namespace
