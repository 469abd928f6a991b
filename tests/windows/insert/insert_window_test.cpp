// The insert window and its commands, under a real X display.
#include "windows/insert/insert_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/windows.h"
#include "gui/dialogs.h"
#include "store/data_format.h"
#include "tests/support/files.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"
#include "tests/windows/window_book.h"
#include "windows/insert/insert_commands.h"
#include "windows/main/main_window.h"

namespace {

using testing_support::clickOn;
using testing_support::exists;
using testing_support::InTempDir;
using testing_support::pressKey;
using testing_support::readFile;
using testing_support::tabRound;
using testing_support::typeInto;

class InsertWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (mainWindow == nullptr) {
            makeWindows();
        }
    }

    void SetUp() override {
        dialogs::Handlers handlers = dialogs::fltkHandlers();
        handlers.alert = [this](const char* text) { alerts.emplace_back(text); };
        saved = dialogs::setHandlers(handlers);
        mainWindow->show();
        Fl::flush();
    }

    void TearDown() override {
        dialogs::setHandlers(saved);
        insertWindow->hide();
        mainWindow->hide();
        Fl::flush();
    }

    // New, then the text put in the field.
    void openWith(const char* text) {
        clickOn(newButton);
        ASSERT_TRUE(insertWindow->shown());
        insertText->value(text);
    }

    InTempDir dir;
    testing_support::WindowBook book;
    dialogs::Handlers saved;
    std::vector<std::string> alerts;
};

// What the user reads: where to type, the two buttons, and the hint that keeps the separator out
// of a friend's text.
TEST_F(InsertWindow, TellsWhereToTypeAndWhatNotToType) {
    EXPECT_STREQ(insertText->label(), " Insert here the new friend:");
    EXPECT_STREQ(insertOkButton->label(), "OK");
    EXPECT_STREQ(insertCancelButton->label(), "Cancel");
    EXPECT_NE(std::string(insertHintBox->label()).find("\"|\""), std::string::npos)
        << insertHintBox->label();
}

// A friend is many lines: Enter in the field starts a new line and does not press OK, which
// Enter presses everywhere else in the window.
TEST_F(InsertWindow, EnterInTheFieldStartsANewLine) {
    openWith("");
    Fl::focus(insertText);
    typeInto(insertWindow, "Ann\nRome");
    EXPECT_STREQ(insertText->value(), "Ann\nRome");
    EXPECT_TRUE(insertWindow->shown());
    EXPECT_FALSE(exists(store::dataFileName));

    Fl::focus(insertCancelButton);
    pressKey(insertWindow, FL_Enter);
    EXPECT_FALSE(insertWindow->shown());
    EXPECT_EQ(readFile(store::dataFileName), "Ann\nRome|");
}

// The Tab key reaches the field and both buttons; the hint takes no focus.
TEST_F(InsertWindow, TabReachesTheFieldAndBothButtons) {
    openWith("");
    const std::vector<Fl_Widget*> round = tabRound(insertWindow);
    EXPECT_EQ(std::set<Fl_Widget*>(round.begin(), round.end()),
              (std::set<Fl_Widget*>{insertText, insertOkButton, insertCancelButton}));
    EXPECT_EQ(round.size(), 3u);
}

// Every widget inside the window, none over another but those on a frame, every label fitting.
TEST_F(InsertWindow, LayoutHoldsTogether) {
    testing_support::expectGoodLayout(insertWindow);
}

TEST_F(InsertWindow, NewEmptiesTheFieldAndShowsTheWindowOverTheMainWindow) {
    insertText->value("typed before");
    clickOn(newButton);
    EXPECT_TRUE(insertWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_STREQ(insertText->value(), "");
}

TEST_F(InsertWindow, OkAppendsTheTextAndGoesBackToTheMainWindow) {
    testing_support::writeFile(store::dataFileName, "Ann|");
    openWith("Bob\n 555 1234 \n");
    clickOn(insertOkButton);
    EXPECT_FALSE(insertWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_EQ(readFile(store::dataFileName), "Ann|Bob\n 555 1234 \n|");
    EXPECT_TRUE(alerts.empty());
}

TEST_F(InsertWindow, OkWithAnEmptyFieldWritesNothing) {
    openWith("");
    clickOn(insertOkButton);
    EXPECT_FALSE(insertWindow->shown());
    EXPECT_FALSE(exists(store::dataFileName));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(InsertWindow, CancelWritesNothingAndTheNextNewShowsAnEmptyField) {
    openWith("Bob");
    clickOn(insertCancelButton);
    EXPECT_FALSE(insertWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_FALSE(exists(store::dataFileName));
    EXPECT_STREQ(insertText->value(), "Bob");
    clickOn(newButton);
    EXPECT_STREQ(insertText->value(), "");
}

// While the modal insert window is up, the main window's buttons take no clicks.
TEST_F(InsertWindow, MainWindowTakesNoClicksWhileTheWindowIsUp) {
    openWith("Bob");
    clickOn(newButton);
    EXPECT_STREQ(insertText->value(), "Bob");
}

TEST_F(InsertWindow, FailedAppendAlertsAndShowsTheTextAgain) {
    ASSERT_EQ(mkdir(store::dataFileName, 0755), 0);
    openWith("Bob\nRome");
    clickOn(insertOkButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], std::string("The friend could not be added: opening Quorvelin.dat "
                                     "failed: ") +
                             std::strerror(EISDIR) + ".");
    EXPECT_TRUE(insertWindow->shown());
    EXPECT_STREQ(insertText->value(), "Bob\nRome");
}

}  // namespace
