// The info window, its two commands, and the File Info command of the main window, under a real
// X display.
#include "windows/info/info_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/windows.h"
#include "gui/dialogs.h"
#include "gui/version.h"
#include "tests/support/files.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"
#include "tests/windows/window_book.h"
#include "windows/info/show_file_info.h"
#include "windows/main/main_window.h"
#include "windows/search/browsing.h"

namespace {

using testing_support::clickOn;
using testing_support::InTempDir;
using testing_support::pressKey;
using testing_support::writeFile;

void showAndWait(Fl_Window* window) {
    window->show();
    while (!window->visible()) {
        Fl::wait(0.05);
    }
    Fl::flush();
}

class InfoWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (mainWindow == nullptr) {
            makeWindows();
        }
    }
    void SetUp() override {
        dialogs::Handlers h;
        h.message = [this](const char* text) {
            messages_.emplace_back(text);
            infoShownDuringMessage_.push_back(infoWindow->shown() != 0);
        };
        previous_ = dialogs::setHandlers(h);
    }
    void TearDown() override {
        dialogs::setHandlers(previous_);
        infoWindow->hide();
        mainWindow->hide();
        Fl::flush();
    }

    std::vector<std::string> messages_;
    std::vector<bool> infoShownDuringMessage_;

  private:
    dialogs::Handlers previous_;
};

// What the window is for: the program's name and version, and the libraries it uses.
TEST_F(InfoWindow, ShowsTheVersionAndTheLibraries) {
    EXPECT_STREQ(versionBox->label(), QUORVELIN_VERSION_BANNER);
    const std::string libraries = librariesBox->label();
    for (const char* named : {"FLTK", "HelpDialog Widget", "GNU Library General Public License"}) {
        EXPECT_NE(libraries.find(named), std::string::npos) << named;
    }
    EXPECT_STREQ(infoOkButton->label(), "OK");
    EXPECT_STREQ(infoFileInfoButton->label(), "File info...");
}

// The Tab key goes between the two buttons, and the texts take no focus.
TEST_F(InfoWindow, TabGoesBetweenTheTwoButtons) {
    showAndWait(infoWindow);
    const std::vector<Fl_Widget*> round = testing_support::tabRound(infoWindow);
    EXPECT_EQ(std::set<Fl_Widget*>(round.begin(), round.end()),
              (std::set<Fl_Widget*>{infoOkButton, infoFileInfoButton}));
    EXPECT_EQ(round.size(), 2u);
}

// The licence notice: a copyright line, an empty line, the grant, a line holding one blank, the
// disclaimer of warranty.
TEST_F(InfoWindow, LicenceTextIsCopyrightGrantAndDisclaimer) {
    const std::string text = licenceBox->label();
    const std::size_t grant = text.find("\n\n");
    const std::size_t disclaimer = text.find("\n \n");
    ASSERT_NE(grant, std::string::npos);
    ASSERT_NE(disclaimer, std::string::npos);
    ASSERT_LT(grant, disclaimer);
    const std::string copyright = text.substr(0, grant);
    const std::string grantText = text.substr(grant + 2, disclaimer - grant - 2);
    const std::string disclaimerText = text.substr(disclaimer + 3);
    for (const std::string* piece : {&copyright, &grantText, &disclaimerText}) {
        EXPECT_FALSE(piece->empty());
        EXPECT_EQ(piece->find('\n'), std::string::npos) << *piece;
    }
    EXPECT_EQ(copyright.rfind("Copyright (C) ", 0), 0u) << copyright;
    EXPECT_NE(copyright.find("the Quorvelin developers"), std::string::npos) << copyright;
    EXPECT_NE(grantText.find("GNU General Public License"), std::string::npos);
    EXPECT_NE(grantText.find("either version 2 of the License, or (at your option) any later "
                             "version"),
              std::string::npos);
    EXPECT_NE(disclaimerText.find("WITHOUT ANY WARRANTY"), std::string::npos);
    // '&' would underline the next letter and '@' would draw a symbol in a label.
    EXPECT_EQ(text.find_first_of("&@"), std::string::npos);
}

// Every widget inside the window, none over another but the text boxes on their frames, and
// every label, the licence and the libraries texts among them, fitting its box at its size.
TEST_F(InfoWindow, LayoutHoldsTogether) {
    showAndWait(infoWindow);
    testing_support::expectGoodLayout(infoWindow);
}

TEST_F(InfoWindow, MainWindowInfoButtonShowsIt) {
    showAndWait(mainWindow);
    clickOn(infoButton);
    EXPECT_TRUE(infoWindow->shown());
}

struct Closing {
    const char* name;
    void (*close)();
    bool showsMainWindow;
};

// Parameters print as their names in test listings.
void PrintTo(const Closing& c, std::ostream* os) {
    *os << c.name;
}

class InfoWindowClosing : public InfoWindow, public ::testing::WithParamInterface<Closing> {};

// OK (a click or Enter) hides the window and shows the main window again; Escape only hides it.
TEST_P(InfoWindowClosing, HidesTheWindow) {
    showAndWait(mainWindow);
    showAndWait(infoWindow);
    mainWindow->hide();  // so that showing it again can be seen
    Fl::flush();
    GetParam().close();
    EXPECT_FALSE(infoWindow->shown());
    EXPECT_EQ(mainWindow->shown() != 0, GetParam().showsMainWindow);
    EXPECT_TRUE(messages_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, InfoWindowClosing,
    ::testing::Values(Closing{"ClickOk", [] { clickOn(infoOkButton); }, true},
                      Closing{"Enter", [] { pressKey(infoWindow, FL_Enter); }, true},
                      Closing{"EnterWithFileInfoFocused",
                              [] {
                                  infoFileInfoButton->take_focus();
                                  pressKey(infoWindow, FL_Enter);
                              },
                              true},
                      Closing{"Escape", [] { pressKey(infoWindow, FL_Escape); }, false}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// "File info..." shows the statistics above the info window, which stays open; the main
// window's File Info shows the same text for the same file.
TEST_F(InfoWindow, FileInfoKeepsTheWindowOpenAndMatchesTheMainWindow) {
    InTempDir dir;
    const testing_support::WindowBook book;
    writeFile("Quorvelin.dat", "Ann|Bob Jones|");
    const std::string expected =
        "DATA FILE INFO:\nLength: 14 bytes\nNumber of \"friends\": 2\n"
        "Bytes used per \"friend\" on avarage: 7 bytes.";
    showAndWait(mainWindow);
    showAndWait(infoWindow);
    clickOn(infoFileInfoButton);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], expected);
    EXPECT_TRUE(infoShownDuringMessage_[0]);
    EXPECT_TRUE(infoWindow->shown());
    clickOn(infoOkButton);
    ASSERT_FALSE(infoWindow->shown());
    clickOn(fileInfoButton);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1], expected);
}

// While the modal info window is shown, the main window's buttons do not respond.
TEST_F(InfoWindow, MainWindowIsBlockedWhileItIsShown) {
    InTempDir dir;
    const testing_support::WindowBook book;
    showAndWait(mainWindow);
    showAndWait(infoWindow);
    clickOn(fileInfoButton);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(infoWindow->shown());
}

// The statistics read the data file through their own streams: a browsing pass that is under
// way on the same file goes on where it was.
TEST_F(InfoWindow, FileInfoLeavesTheBrowsingStreamAlone) {
    InTempDir dir;
    const testing_support::WindowBook book;
    writeFile("Quorvelin.dat", "Ann|Bob|Cy|");
    dataStream.open("Quorvelin.dat");
    ASSERT_EQ(dataStream.next(), "Ann");
    showFileInfo(nullptr, nullptr);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("Number of \"friends\": 3\n"), std::string::npos);
    EXPECT_TRUE(dataStream.good());
    EXPECT_EQ(dataStream.next(), "Bob");
    dataStream.close();
    dataStream.clear();
}

}  // namespace
