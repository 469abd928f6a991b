// The info window as built, its two commands, and the File Info command of the main window,
// under a real X display.
#include "app/info_window.h"

#include <gtest/gtest.h>

// After the test framework: FLTK's drawing header brings in X11's macros.
#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/statics.h"
#include "search/ui/show_file_info.h"
#include "tests/support/files.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"

namespace {

using testing_support::clickOn;
using testing_support::InTempDir;
using testing_support::pressKey;
using testing_support::writeFile;

const std::string libraries =
    "This program uses the following libraries:\n"
    "FLTK\n"
    "HelpDialog Widget for FLTK\n"
    "\n"
    "Both are distributed under GNU Library General Public License, version 2. You can download "
    "them from www.fltk.org (for the HelpDialog Widget look at the \"bazaar\" section).";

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
        if (infoWindow == nullptr) {
            makeInfoWindow();
        }
        if (mainWindow == nullptr) {
            makeMainWindow();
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

TEST_F(InfoWindow, WindowAttributes) {
    EXPECT_STREQ(infoWindow->label(), "Quorvelin: info...");
    EXPECT_TRUE(infoWindow->modal());
    EXPECT_EQ(infoWindow->resizable(), nullptr);
    EXPECT_FALSE(infoWindow->shown());
    EXPECT_EQ(typeid(*infoWindow), typeid(Fl_Double_Window));
    EXPECT_EQ(infoWindow->callback(), reinterpret_cast<Fl_Callback*>(Fl_Window::default_callback));
}

struct Child {
    Fl_Widget** widget;
    const std::type_info& kind;
    Fl_Boxtype box;
    const char* label;  // nullptr: none; "": checked in a test of its own
    Fl_Labeltype labelType;
    int labelSize;
    Fl_Color labelColor;
    Fl_Align align;
};

const Child children[] = {
    {reinterpret_cast<Fl_Widget**>(&infoTopFrame), typeid(Fl_Box), FL_ENGRAVED_BOX, nullptr,
     FL_NORMAL_LABEL, FL_NORMAL_SIZE, FL_FOREGROUND_COLOR, FL_ALIGN_CENTER},
    {reinterpret_cast<Fl_Widget**>(&infoBottomFrame), typeid(Fl_Box), FL_ENGRAVED_BOX, nullptr,
     FL_NORMAL_LABEL, FL_NORMAL_SIZE, FL_FOREGROUND_COLOR, FL_ALIGN_CENTER},
    {reinterpret_cast<Fl_Widget**>(&versionBox), typeid(Fl_Box), FL_EMBOSSED_BOX,
     "Quorvelin  -  version 1.3.0", FL_EMBOSSED_LABEL, 18, 176, FL_ALIGN_CENTER},
    {reinterpret_cast<Fl_Widget**>(&licenceBox), typeid(Fl_Box), FL_NO_BOX, "", FL_NORMAL_LABEL, 10,
     FL_FOREGROUND_COLOR, FL_ALIGN_WRAP},
    {reinterpret_cast<Fl_Widget**>(&infoOkButton), typeid(Fl_Return_Button), FL_UP_BOX, "OK",
     FL_NORMAL_LABEL, 12, FL_FOREGROUND_COLOR, FL_ALIGN_CENTER},
    {reinterpret_cast<Fl_Widget**>(&librariesBox), typeid(Fl_Box), FL_NO_BOX, libraries.c_str(),
     FL_NORMAL_LABEL, 10, FL_FOREGROUND_COLOR, FL_ALIGN_WRAP},
    {reinterpret_cast<Fl_Widget**>(&infoFileInfoButton), typeid(Fl_Button), FL_UP_BOX,
     "File info...", FL_NORMAL_LABEL, 12, FL_FOREGROUND_COLOR, FL_ALIGN_CENTER},
};

TEST_F(InfoWindow, ChildrenInOrderWithTheirBoxesAndLabels) {
    ASSERT_EQ(infoWindow->children(), 7);
    for (int i = 0; i < 7; ++i) {
        const Child& c = children[i];
        Fl_Widget* w = *c.widget;
        SCOPED_TRACE("child " + std::to_string(i + 1));
        EXPECT_EQ(infoWindow->child(i), w);
        EXPECT_EQ(typeid(*w), c.kind);
        EXPECT_EQ(w->box(), c.box);
        if (c.label == nullptr) {
            EXPECT_EQ(w->label(), nullptr);
        } else if (*c.label != '\0') {
            EXPECT_STREQ(w->label(), c.label);
        }
        EXPECT_EQ(w->labeltype(), c.labelType);
        EXPECT_EQ(w->labelsize(), c.labelSize);
        EXPECT_EQ(w->labelcolor(), c.labelColor);
        EXPECT_EQ(w->labelfont(), FL_HELVETICA);
        EXPECT_EQ(w->align(), c.align);
        EXPECT_EQ(w->tooltip(), nullptr);
        if (c.kind == typeid(Fl_Box)) {
            EXPECT_EQ(w->callback(), Fl_Widget::default_callback);
        } else {
            EXPECT_EQ(w->when(), FL_WHEN_RELEASE);
        }
    }
    EXPECT_EQ(infoFileInfoButton->callback(), reinterpret_cast<Fl_Callback*>(showFileInfo));
    EXPECT_EQ(fileInfoButton->callback(), reinterpret_cast<Fl_Callback*>(showFileInfo));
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
