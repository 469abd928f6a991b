// Find duplicates... and Birthdays ahead... of the main window's menu, under a real X display,
// with every message box answered by the test: the groups one at a time, Merge, Skip and Close,
// a book changed by another copy meanwhile, and the birthdays in the report window.
#include <gtest/gtest.h>

// Before X11's headers (through FLTK's), whose macros clash with their names.
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"
#include "tests/windows/window_book.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <string>
#include <vector>

#include "app/windows.h"
#include "gui/dialogs.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"
#include "windows/main/main_menu.h"
#include "windows/main/main_window.h"
#include "windows/report/report_window.h"
#include "windows/tidy/duplicates_window.h"

namespace {

using testing_support::clickOn;
using testing_support::readFile;
using testing_support::settle;
using testing_support::writeFile;

class TidyWindows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (mainWindow == nullptr) {
            makeWindows();
        }
    }
    void SetUp() override {
        dialogs::Handlers h;
        h.ask = [this](const char* question) {
            said.push_back(std::string("ask: ") + question);
            return 1;
        };
        h.message = [this](const char* text) { said.push_back(std::string("message: ") + text); };
        h.alert = [this](const char* text) { said.push_back(std::string("alert: ") + text); };
        previous = dialogs::setHandlers(h);
        mainWindow->show();
        settle();
    }
    void TearDown() override {
        for (Fl_Window* w : std::vector<Fl_Window*>{duplicatesWindow, reportWindow, mainWindow}) {
            w->hide();
        }
        settle();
        dialogs::setHandlers(previous);
    }
    // Chooses the menu's entry `label`, as the menu does.
    static void choose(const std::string& label) {
        for (const Fl_Menu_Item* item = mainMenu(); item->label() != nullptr; ++item) {
            if (label == item->label()) {
                item->do_callback(mainWindow);
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << label;
    }
    static std::string first() { return testing_support::shownText(duplicatesFirstText); }
    static std::string others() { return testing_support::shownText(duplicatesOthersText); }

    testing_support::InTempDir dir;
    testing_support::WindowBook book;
    std::vector<std::string> said;
    dialogs::Handlers previous;
};

TEST_F(TidyWindows, DuplicatesWindowLayoutHoldsTogether) {
    testing_support::expectGoodLayout(duplicatesWindow);
    EXPECT_TRUE(duplicatesWindow->modal());
    EXPECT_FALSE(duplicatesWindow->shown());
}

// Each group in turn, its texts side by side; Skip leaves one, Merge makes one friend of the
// next, and the window never merges what it was not asked to.
TEST_F(TidyWindows, DuplicatesAreShownOneGroupAtATimeAndMergedOnlyWhenAsked) {
    testing_support::FixedTrashClock clock;
    const std::string book =
        "Ann Smith\nann@ex.org|Bob\n030 1234567|Cy|ann smith\nRome|Robert\n+49 30 1234567|";
    writeFile(dir / "Quorvelin.dat", book);
    choose("Find &duplicates...");
    ASSERT_TRUE(duplicatesWindow->shown());
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(std::string(duplicatesWhyBox->label()),
              "2 friends have the same name ann smith. Merge keeps the left one and adds the "
              "lines of the others that it does not hold.");
    EXPECT_EQ(first(), "Friend 1:\n\nAnn Smith\nann@ex.org");
    EXPECT_EQ(others(), "Friend 4:\n\nann smith\nRome");
    EXPECT_EQ(std::string(duplicatesStatusBox->label()), "2 groups left.");
    settle(0.5);
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), book) << "the window merged by itself";

    clickOn(duplicatesSkipButton);
    settle();
    EXPECT_EQ(first(), "Friend 2:\n\nBob\n030 1234567");
    EXPECT_EQ(others(), "Friend 5:\n\nRobert\n+49 30 1234567");
    EXPECT_EQ(std::string(duplicatesStatusBox->label()), "This is the last group.");
    clickOn(duplicatesMergeButton);
    settle();
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"),
              "Ann Smith\nann@ex.org|Cy|ann smith\nRome|Bob\n030 1234567\nRobert\n+49 30 1234567|");
    EXPECT_TRUE(said.empty()) << said[0];
    // The skipped group is not shown again.
    EXPECT_EQ(std::string(duplicatesWhyBox->label()), "No more friends look like duplicates.");
    EXPECT_EQ(std::string(duplicatesStatusBox->label()),
              "Merged: the friend is now the last of the book. Undo (Ctrl+Z in the main window) "
              "takes the merge back.");
    EXPECT_FALSE(duplicatesMergeButton->active());
    EXPECT_FALSE(duplicatesSkipButton->active());
    clickOn(duplicatesCloseButton);
    settle();
    EXPECT_FALSE(duplicatesWindow->shown());
    EXPECT_TRUE(mainWindow->shown());

    // Opened again, the skipped group is back; Undo takes the merge back.
    choose("Find &duplicates...");
    EXPECT_EQ(first(), "Friend 1:\n\nAnn Smith\nann@ex.org");
    clickOn(duplicatesCloseButton);
    settle();
    choose("&Undo");
    EXPECT_EQ(said, std::vector<std::string>{"message: Undo took back the merge of 2 friends."});
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"),
              "Ann Smith\nann@ex.org|Cy|ann smith\nRome|Bob\n030 1234567|Robert\n+49 30 1234567|");
}

// A person in the book three times is one group, the first friend on the left and the other two
// on the right; after Merge the next group is shown with the numbers the book has now.
TEST_F(TidyWindows, APersonThreeTimesIsOneGroupAndTheNextHasTheNumbersOfNow) {
    testing_support::FixedTrashClock clock;
    writeFile(dir / "Quorvelin.dat",
              "Anna Berger\nanna.berger@example.org|Bob\n030 1234567|Berger, Anna\n+49 151 2345678|"
              "A. Berger\nanna.berger@example.org\n+49 151 2345678|Bobby\n+49 30 1234567|");
    choose("Find &duplicates...");
    ASSERT_TRUE(duplicatesWindow->shown());
    // Each reason names the friends that hold it; the keys are left out where the line would not
    // fit.
    const std::string why = duplicatesWhyBox->label();
    EXPECT_EQ(why.rfind("Friends 1 and 4 have the same e-mail address", 0), 0U) << why;
    EXPECT_NE(why.find(", 3 and 4 the same telephone number"), std::string::npos) << why;
    EXPECT_NE(why.find(", 1 and 3 the same name"), std::string::npos) << why;
    // The reasons of three friends fit in their box too.
    testing_support::expectGoodLayout(duplicatesWindow);
    EXPECT_EQ(first(), "Friend 1:\n\nAnna Berger\nanna.berger@example.org");
    EXPECT_EQ(others(),
              "Friend 3:\n\nBerger, Anna\n+49 151 2345678\n\n"
              "Friend 4:\n\nA. Berger\nanna.berger@example.org\n+49 151 2345678");
    EXPECT_EQ(std::string(duplicatesStatusBox->label()), "2 groups left.");

    clickOn(duplicatesMergeButton);
    settle();
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"),
              "Bob\n030 1234567|Bobby\n+49 30 1234567|Anna Berger\nanna.berger@example.org\n"
              "Berger, Anna\n+49 151 2345678\nA. Berger|");
    EXPECT_TRUE(said.empty()) << said[0];
    EXPECT_EQ(first(), "Friend 1:\n\nBob\n030 1234567");
    EXPECT_EQ(others(), "Friend 2:\n\nBobby\n+49 30 1234567");
    clickOn(duplicatesMergeButton);
    settle();
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"),
              "Anna Berger\nanna.berger@example.org\nBerger, Anna\n+49 151 2345678\nA. Berger|"
              "Bob\n030 1234567\nBobby\n+49 30 1234567|");
    EXPECT_EQ(std::string(duplicatesWhyBox->label()), "No more friends look like duplicates.");
}

// The reasons fit their box whatever the group: long keys that both friends hold, and a long
// chain of friends each sharing a number with the next.
TEST_F(TidyWindows, LongReasonsFitTheirBox) {
    const std::string person =
        "Anna-Katharina Berger-Sch\xC3\xB6nfeld von Hohenstein\n"
        "anna-katharina.berger-schoenfeld@mail.example.org\n"
        "+49 151 2345 6789";
    std::string chain;
    for (int i = 0; i < 12; ++i) {
        chain += "Friend " + std::string(1, static_cast<char>('A' + i)) + "\n+49 30 1234 56" +
                 std::to_string(10 + i) + "\n+49 30 1234 56" + std::to_string(11 + i) + "|";
    }
    std::string twice = person;
    twice += "|";
    twice += person;
    twice += "\nBerlin|";
    for (const std::string& book : {twice, chain}) {
        SCOPED_TRACE(book.substr(0, 30));
        writeFile(dir / "Quorvelin.dat", book);
        choose("Find &duplicates...");
        ASSERT_TRUE(duplicatesWindow->shown());
        EXPECT_NE(std::string(duplicatesWhyBox->label()).find("the same"), std::string::npos)
            << duplicatesWhyBox->label();
        testing_support::expectGoodLayout(duplicatesWindow);
        clickOn(duplicatesCloseButton);
        settle();
    }
}

// Another copy of the program changed the book while the group was shown: Merge merges nothing
// and shows the book as it is now.
TEST_F(TidyWindows, MergeOfABookChangedMeanwhileMergesNothing) {
    writeFile(dir / "Quorvelin.dat", "Ann\na@x.org|Bob|Anna\na@x.org|");
    choose("Find &duplicates...");
    ASSERT_TRUE(duplicatesWindow->shown());
    // The address as it is drawn: FLTK takes a single '@' for the start of a symbol's name.
    EXPECT_EQ(std::string(duplicatesWhyBox->label()),
              "2 friends have the same e-mail address a@@x.org. Merge keeps the left one and adds "
              "the lines of the others that it does not hold.");
    writeFile(dir / "Quorvelin.dat", "Bob|Ann\na@x.org|Anna\na@x.org|");
    clickOn(duplicatesMergeButton);
    settle();
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Bob|Ann\na@x.org|Anna\na@x.org|");
    EXPECT_EQ(std::string(duplicatesStatusBox->label()),
              "The book has changed since: nothing was merged. Here it is as it is now. This is "
              "the last group.");
    EXPECT_EQ(first(), "Friend 2:\n\nAnn\na@x.org");
}

TEST_F(TidyWindows, WithoutDuplicatesTheWindowStaysClosedAndSaysSo) {
    writeFile(dir / "Quorvelin.dat", "Ann|Bob|");
    choose("Find &duplicates...");
    EXPECT_FALSE(duplicatesWindow->shown());
    EXPECT_EQ(said, std::vector<std::string>{"message: No friends look like duplicates."});
}

TEST_F(TidyWindows, BirthdaysAheadAreShownInTheReportWindow) {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char born[16];
    ASSERT_EQ(std::strftime(born, sizeof born, "%m-%d", &today), 5U);
    writeFile(dir / "Quorvelin.dat",
              "Ann\nBirthday: --" + std::string(born) +
                  "|Bob|Maximilian Wolfgang Oberhuber-Wendelstein, Weinbau Oberhuber\n"
                  "Birthday: 1950-" +
                  born + "\nAnniversary: 1975-" + born + "|");
    choose("&Birthdays ahead...");
    ASSERT_TRUE(reportWindow->shown());
    const std::string text = reportText->value();
    EXPECT_EQ(text.rfind("Birthdays and anniversaries from today, ", 0), 0U) << text;
    EXPECT_NE(text.find(" today       Ann: birthday (friend 1)\n"), std::string::npos) << text;
    EXPECT_NE(std::string(reportSizeOutput->value()), "");
    // Every line is seen whole in the report window, the long ones going on over lines set in.
    testing_support::expectGoodLayout(reportWindow);
    EXPECT_NE(text.find("Maximilian"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    "), std::string::npos) << text;
}

}  // namespace
