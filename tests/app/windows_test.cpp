// What the five windows share, under a real X display: the titles the user finds them by, a size
// that stays as built, the four windows over the main window that hold its commands back while
// they are up, and the main window shown again when one of them closes.
#include "app/windows.h"

#include <gtest/gtest.h>

// After the test framework: X11's headers define macros that clash with its names.
#include <FL/Fl.H>
#include <FL/x.H>

#include <ostream>
#include <string>

#include "gui/version.h"
#include "tests/support/files.h"
#include "tests/support/ui_events.h"
#include "tests/windows/window_book.h"
#include "windows/info/info_window.h"
#include "windows/insert/insert_window.h"
#include "windows/main/main_window.h"
#include "windows/report/report_window.h"
#include "windows/search/search_commands.h"
#include "windows/search/search_window.h"

namespace {

using testing_support::clickOn;
using testing_support::settle;

struct Window {
    const char* name;
    Fl_Window* (*window)();
    const char* title;
};

void PrintTo(const Window& w, std::ostream* os) {
    *os << w.name;
}

const Window mainWindowRow = {"Main", []() -> Fl_Window* { return mainWindow; },
                              QUORVELIN_MAIN_TITLE};
// The four windows that open over the main window.
const Window windowsOver[] = {
    {"Info", []() -> Fl_Window* { return infoWindow; }, QUORVELIN_INFO_TITLE},
    {"Insert", []() -> Fl_Window* { return insertWindow; }, "Insert New"},
    {"Search", []() -> Fl_Window* { return searchWindow; }, "Search..."},
    {"Report", []() -> Fl_Window* { return reportWindow; }, QUORVELIN_REPORT_TITLE},
};

// The five windows built once, all hidden again after each test.
class FiveWindows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (mainWindow == nullptr) {
            makeWindows();
        }
        fl_open_display();
    }
    void TearDown() override {
        for (Fl_Window* w : std::initializer_list<Fl_Window*>{
                 infoWindow, reportWindow, searchWindow, insertWindow, mainWindow}) {
            w->hide();
        }
        settle();
    }
};

class Windows : public FiveWindows, public ::testing::WithParamInterface<Window> {};

// Built hidden, with the title that the user, the end-to-end tests and the scripts find it by,
// and a size that the user cannot change.
TEST_P(Windows, IsBuiltHiddenWithItsTitleAndAFixedSize) {
    Fl_Window* const window = GetParam().window();
    EXPECT_FALSE(window->shown());
    EXPECT_STREQ(window->label(), GetParam().title);
    EXPECT_EQ(window->resizable(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(All, Windows,
                         ::testing::Values(mainWindowRow, windowsOver[0], windowsOver[1],
                                           windowsOver[2], windowsOver[3]),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             return std::string(info.param.name);
                         });

class WindowOverTheMainWindow : public Windows {};

// While the window is up, a click on a command of the main window does nothing; once it is
// hidden, the same click works. The command opens a window other than the one up.
TEST_P(WindowOverTheMainWindow, HoldsTheMainWindowBackWhileItIsUp) {
    Fl_Window* const window = GetParam().window();
    Fl_Button* const command = window == insertWindow ? infoButton : newButton;
    Fl_Window* const opened = window == insertWindow ? infoWindow : insertWindow;
    mainWindow->show();
    window->show();
    settle();
    clickOn(command);
    settle();
    EXPECT_FALSE(opened->shown());
    EXPECT_TRUE(window->shown());

    window->hide();
    settle();
    clickOn(command);
    settle();
    EXPECT_TRUE(opened->shown());
}

INSTANTIATE_TEST_SUITE_P(All, WindowOverTheMainWindow, ::testing::ValuesIn(windowsOver),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             return std::string(info.param.name);
                         });

struct Closing {
    const char* name;
    Fl_Window* (*window)();
    void (*prepare)();  // after the window is shown
    Fl_Widget* (*button)();
};

void PrintTo(const Closing& c, std::ostream* os) {
    *os << c.name;
}

class ClosingCommand : public FiveWindows, public ::testing::WithParamInterface<Closing> {};

// The commands that close a window of store/ or search/ show the main window again, which they
// reach through the floor below them: here the main window was closed meanwhile, and comes back.
TEST_P(ClosingCommand, ShowsTheMainWindowAgain) {
    testing_support::InTempDir dir;
    const testing_support::WindowBook book;
    Fl_Window* const window = GetParam().window();
    window->show();
    settle();
    GetParam().prepare();
    ASSERT_FALSE(mainWindow->shown());
    clickOn(GetParam().button());
    settle();
    EXPECT_FALSE(window->shown());
    EXPECT_TRUE(mainWindow->shown());
}

INSTANTIATE_TEST_SUITE_P(
    All, ClosingCommand,
    ::testing::Values(Closing{"InsertOk", []() -> Fl_Window* { return insertWindow; },
                              [] { insertText->value(""); },
                              []() -> Fl_Widget* { return insertOkButton; }},
                      Closing{"InsertCancel", []() -> Fl_Window* { return insertWindow; }, [] {},
                              []() -> Fl_Widget* { return insertCancelButton; }},
                      Closing{"SearchCancel", []() -> Fl_Window* { return searchWindow; }, [] {},
                              []() -> Fl_Widget* { return searchCancelButton; }},
                      Closing{"SearchClose", []() -> Fl_Window* { return searchWindow; },
                              [] { startBrowsing(); },
                              []() -> Fl_Widget* { return closeResultsButton; }},
                      Closing{"ReportOk", []() -> Fl_Window* { return reportWindow; }, [] {},
                              []() -> Fl_Widget* { return reportOkButton; }}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// The main window is the one window that holds no other back (the help viewer beside it takes
// input too).
TEST_F(FiveWindows, OnlyTheMainWindowIsNotModal) {
    EXPECT_FALSE(mainWindow->modal());
    for (const Window& w : windowsOver) {
        EXPECT_TRUE(w.window()->modal()) << w.name;
    }
}

}  // namespace
