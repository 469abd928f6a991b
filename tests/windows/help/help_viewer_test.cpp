// The help viewer and the info window in the real program, started in a program directory under
// X and used as a person would.
#include <gtest/gtest.h>
#include <unistd.h>

// After the test framework: X11's headers define macros that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/version.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/x11.h"

namespace {

using namespace testing_support;

const char* const mainTitle = QUORVELIN_MAIN_TITLE;
// The help dialog takes the title of the document it shows.
const char* const helpTitle = "Quorvelin help";
const char* const infoTitle = QUORVELIN_INFO_TITLE;

// Waits until exactly `count` windows with this title are shown; returns their ids.
std::vector<unsigned long> waitForCount(const std::string& title, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<unsigned long> ids = windowsTitled(title);
    while (ids.size() != count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ids = windowsTitled(title);
    }
    // Give the toolkit a moment to draw and to take input.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return ids;
}

// Counts the pixels of the window that are clearly blue rather than grey, black or white: the
// document's text and the dialog's controls are neutral, the pictures of the program's windows
// show its blue banner.
long bluishPixels(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return -1;
    }
    XWindowAttributes attributes{};
    long count = -1;
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            count = 0;
            for (int y = 0; y < image->height; ++y) {
                for (int x = 0; x < image->width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    const long red = static_cast<long>((pixel & image->red_mask) >> 16);
                    const long blue = static_cast<long>(pixel & image->blue_mask);
                    if (blue - red >= 20) {
                        ++count;
                    }
                }
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return count;
}

class HelpViewer : public ::testing::Test {
  protected:
    void SetUp() override {
        main_ = waitForWindow(mainTitle);
        ASSERT_NE(main_, 0u) << "the main window did not appear";
    }
    // Presses Help in the main window and waits for one more viewer; returns the new one.
    unsigned long openViewer() {
        const std::vector<unsigned long> before = windowsTitled(helpTitle);
        pressKeys(main_, "h");
        const std::vector<unsigned long> after = waitForCount(helpTitle, before.size() + 1);
        EXPECT_EQ(after.size(), before.size() + 1) << "no help viewer appeared";
        for (unsigned long id : after) {
            if (std::find(before.begin(), before.end(), id) == before.end()) {
                return id;
            }
        }
        return 0;
    }

    ProgramDir dir_;
    Process program_{dir_.path(), dir_.executable()};
    unsigned long main_ = 0;
};

// The viewer opens on the help document (its title is the document's), the main window stays
// usable meanwhile, and closing the viewer leaves the program running with the main window.
TEST_F(HelpViewer, OpensOnTheDocumentAndClosesBackToTheMainWindow) {
    const unsigned long viewer = openViewer();
    ASSERT_NE(viewer, 0u);
    // The main window still takes commands: Info opens the info window above the viewer.
    pressKeys(main_, "i");
    const unsigned long info = waitForWindow(infoTitle);
    ASSERT_NE(info, 0u) << "Info did not open while the viewer was open";
    pressKeys(info, "Return");
    ASSERT_TRUE(waitForWindowGone(infoTitle));
    EXPECT_EQ(windowsTitled(helpTitle).size(), 1u);

    pressKeys(viewer, "Escape");
    ASSERT_TRUE(waitForWindowGone(helpTitle));
    EXPECT_TRUE(program_.running());
    EXPECT_NE(waitForWindow(mainTitle), 0u);
    requestClose(main_);
    EXPECT_EQ(program_.waitExit(), 0);
}

// The document's first picture, the main window, shows at the top: the image file handlers are
// in place and the pictures lie beside the document.
TEST_F(HelpViewer, ShowsTheDocumentsPictures) {
    const unsigned long viewer = openViewer();
    ASSERT_NE(viewer, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(bluishPixels(viewer), 10000);
    pressKeys(main_, "x");
    EXPECT_EQ(program_.waitExit(), 0);
}

TEST_F(HelpViewer, TwoViewersCanBeOpenAtOnce) {
    const unsigned long first = openViewer();
    const unsigned long second = openViewer();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(first, second);
    // The first one closes while the second one's run is nested inside its own.
    requestClose(first);
    EXPECT_EQ(waitForCount(helpTitle, 1), std::vector<unsigned long>{second});
    EXPECT_TRUE(program_.running());
    requestClose(second);
    EXPECT_TRUE(waitForCount(helpTitle, 0).empty());
    EXPECT_TRUE(program_.running());
    // Both runs ended: the main window takes commands again, and closing it ends the program.
    requestClose(waitForWindow(mainTitle));
    EXPECT_EQ(program_.waitExit(), 0);
}

TEST_F(HelpViewer, ClosingTheMainWindowMeanwhileDoesNotEndTheProgram) {
    const unsigned long viewer = openViewer();
    ASSERT_NE(viewer, 0u);
    requestClose(main_);
    ASSERT_TRUE(waitForWindowGone(mainTitle));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(program_.running());
    // Closing the viewer brings the main window back.
    requestClose(viewer);
    ASSERT_TRUE(waitForWindowGone(helpTitle));
    const unsigned long again = waitForWindow(mainTitle);
    ASSERT_NE(again, 0u) << "the main window did not come back";
    EXPECT_TRUE(program_.running());
    pressKeys(again, "x");
    EXPECT_EQ(program_.waitExit(), 0);
}

TEST_F(HelpViewer, ExitMeanwhileEndsTheProgramWithStatusZero) {
    ASSERT_NE(openViewer(), 0u);
    ASSERT_NE(openViewer(), 0u);
    pressKeys(main_, "x");
    EXPECT_EQ(program_.waitExit(), 0);
    EXPECT_TRUE(windowsTitled(helpTitle).empty());
}

// The info window as a person uses it: Info opens it, Enter closes it, and so does Escape.
TEST(InfoWindowInUse, EnterAndEscapeCloseIt) {
    ProgramDir dir;
    Process program(dir.path(), dir.executable());
    const unsigned long main = waitForWindow(mainTitle);
    ASSERT_NE(main, 0u);
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        pressKeys(main, "i");
        const unsigned long info = waitForWindow(infoTitle);
        ASSERT_NE(info, 0u);
        pressKeys(info, key);
        EXPECT_TRUE(waitForWindowGone(infoTitle));
        EXPECT_TRUE(program.running());
    }
    pressKeys(main, "x");
    EXPECT_EQ(program.waitExit(), 0);
}

}  // namespace
