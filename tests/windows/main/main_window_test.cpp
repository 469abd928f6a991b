// The main window under a real X display: its six commands, the letters that press them, the
// keyboard's way round them, and the banner.
#include "windows/main/main_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/windows.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"
#include "windows/main/logo.h"

namespace {

using testing_support::tabRound;

struct Command {
    Fl_Button** button;
    const char* label;  // as the user reads it, '&' before the underlined letter
};

// The six commands, as the user knows them.
const Command commands[] = {
    {&searchButton, "&Search"}, {&newButton, "&New"},   {&fileInfoButton, "&File Info"},
    {&helpButton, "&Help"},     {&infoButton, "&Info"}, {&exitButton, "E&xit"},
};

// The underlined letter of a label, in lower case; 0 when there is none.
char underlined(const char* label) {
    const std::string text = label;
    const std::size_t mark = text.find('&');
    if (mark == std::string::npos || mark + 1 >= text.size()) {
        return 0;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[mark + 1])));
}

class MainWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (mainWindow == nullptr) {
            makeWindows();
        }
    }
    void SetUp() override {
        mainWindow->show();
        Fl::flush();
    }
    void TearDown() override {
        mainWindow->hide();
        Fl::flush();
    }
};

TEST_F(MainWindow, ShowsTheLogoBannerWithoutText) {
    EXPECT_EQ(logoBox->image(), &logoPixmap);
    EXPECT_GT(logoPixmap.w(), 0);
    EXPECT_TRUE(logoBox->label() == nullptr || *logoBox->label() == '\0');
}

// Every widget inside the window, none over another, every label and the banner fitting.
TEST_F(MainWindow, LayoutHoldsTogether) {
    testing_support::expectGoodLayout(mainWindow);
}

// Each command has a letter of its own, underlined in its label; typing it in the main window
// runs that button's command, as a click does.
TEST_F(MainWindow, EachCommandIsNamedAndPressedByItsOwnLetter) {
    struct Saved {
        Fl_Callback* callback;
        void* data;
    };
    std::vector<Saved> saved;
    Fl_Widget* pressed = nullptr;
    for (const Command& c : commands) {
        Fl_Button* const button = *c.button;
        saved.push_back({button->callback(), button->user_data()});
        button->callback([](Fl_Widget* w, void* data) { *static_cast<Fl_Widget**>(data) = w; },
                         &pressed);
    }
    std::set<char> letters;
    for (const Command& c : commands) {
        Fl_Button* const button = *c.button;
        SCOPED_TRACE(c.label);
        EXPECT_STREQ(button->label(), c.label);
        const char letter = underlined(c.label);
        ASSERT_NE(letter, 0);
        EXPECT_TRUE(letters.insert(letter).second) << "the letter " << letter << " is taken";
        pressed = nullptr;
        const char text[2] = {letter, 0};
        Fl::e_keysym = static_cast<unsigned char>(letter);
        Fl::e_text = const_cast<char*>(text);
        Fl::e_length = 1;
        Fl::e_state = 0;
        Fl::handle(FL_KEYBOARD, mainWindow);
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        EXPECT_EQ(pressed, button);
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        (*commands[i].button)->callback(saved[i].callback, saved[i].data);
    }
}

// The Tab key reaches every command once, and nothing else (the banner takes no focus).
TEST_F(MainWindow, TabReachesEveryCommand) {
    const std::vector<Fl_Widget*> round = tabRound(mainWindow);
    std::set<Fl_Widget*> expected;
    for (const Command& c : commands) {
        expected.insert(*c.button);
    }
    EXPECT_EQ(std::set<Fl_Widget*>(round.begin(), round.end()), expected);
    EXPECT_EQ(round.size(), expected.size());
}

}  // namespace
