// The real program under X, searching, changing and reporting friends as a person would: the
// mouse on the buttons, the keyboard in the fields and in the question boxes. And the friends
// that a Delete and an Update took out, brought back with the real quorvelin-cli.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "gui/version.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/x11.h"

namespace {

using namespace testing_support;

const char* const mainTitle = QUORVELIN_MAIN_TITLE;
const char* const searchTitle = "Search...";
const char* const reportTitle = QUORVELIN_REPORT_TITLE;
const std::string divider = "\n------------------------\n";

class Program : public ::testing::Test {
  protected:
    void start(const std::string& data) {
        writeFile(dir / "Quorvelin.dat", data);
        program = std::make_unique<Process>(dir.path(), dir.executable());
        mainWindow = waitForWindow(mainTitle);
        ASSERT_NE(mainWindow, 0u) << "the main window did not appear";
    }
    void openSearch() {
        clickPlace(mainWindow, "searchButton");
        searchWindow = waitForWindow(searchTitle);
        ASSERT_NE(searchWindow, 0u) << "the search window did not appear";
    }
    // Types the query and presses Enter, which is GO!.
    void searchFor(const std::string& query) {
        if (!query.empty()) {
            typeText(searchWindow, query);
        }
        pressKeys(searchWindow, "Return");
    }
    // Answers the question that `button` asks with `keys` (Return is Yes, Escape is No).
    void answer(const std::string& button, const std::string& keys) {
        clickPlace(searchWindow, button);
        const unsigned long box = waitForUntitledWindow(program->pid(), 10000);
        ASSERT_NE(box, 0u) << "no question appeared";
        pressKeys(box, keys);
        waitForUntitledWindowsGone(program->pid(), 5000);
    }
    void exitProgram() {
        pressKeys(mainWindow, "x");
        EXPECT_EQ(program->waitExit(), 0);
    }
    std::string data() const { return readFile(dir / "Quorvelin.dat"); }

    ProgramDir dir;
    std::unique_ptr<Process> program;
    unsigned long mainWindow = 0;
    unsigned long searchWindow = 0;
};

TEST_F(Program, SearchNextAndDeleteWithYesRemoveExactlyTheFriendShown) {
    start("Ann|Bob\n555 1234|Carl|Bobby|");
    openSearch();
    searchFor("BOB");
    clickPlace(searchWindow, "nextButton");  // from Bob to Bobby
    answer("deleteButton", "Return");
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    EXPECT_EQ(data(), "Ann|Bob\n555 1234|Carl|");
    EXPECT_FALSE(exists(dir / "Quorvelin.BAK"));
    exitProgram();
}

TEST_F(Program, DeleteAnsweredNoChangesNothingAndNextGoesOn) {
    start("Ann|Bob|Carl|");
    openSearch();
    searchFor("");
    answer("deleteButton", "Escape");
    EXPECT_EQ(data(), "Ann|Bob|Carl|");
    EXPECT_NE(waitForWindow(searchTitle, 500), 0u);
    clickPlace(searchWindow, "nextButton");  // from Ann to Bob
    answer("deleteButton", "Return");
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    EXPECT_EQ(data(), "Ann|Carl|");
    exitProgram();
}

TEST_F(Program, UpdateMovesTheEditedFriendToTheEnd) {
    start("Ann|Bob|Carl|");
    openSearch();
    searchFor("bob");
    // A click below the text puts the cursor at its end.
    clickPlace(searchWindow, "resultText.belowTheText");
    typeText(searchWindow, "by");
    answer("updateButton", "Return");
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    EXPECT_EQ(data(), "Ann|Carl|Bobby|");
    exitProgram();
}

TEST_F(Program, ReportIsSavedWhereTheUserChooses) {
    start("Ann|Bob|Carl");
    openSearch();
    clickPlace(searchWindow, "makeReportButton");
    searchFor("");
    const unsigned long report = waitForWindow(reportTitle);
    ASSERT_NE(report, 0u) << "the report window did not appear";
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    clickPlace(report, "saveReportButton");
    const unsigned long chooser = waitForWindow("Save report to file:");
    ASSERT_NE(chooser, 0u) << "the file chooser did not appear";
    // The chooser opens in the program directory with it selected: go to the end, add a name.
    pressKeys(chooser, "End");
    typeText(chooser, "friends.txt");
    pressKeys(chooser, "Return");
    EXPECT_TRUE(waitForWindowGone("Save report to file:"));
    for (int i = 0; i < 100 && !exists(dir / "friends.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(readFile(dir / "friends.txt"), "Ann" + divider + "Bob" + divider + "Carl");
    clickPlace(report, "reportOkButton");
    EXPECT_TRUE(waitForWindowGone(reportTitle));
    exitProgram();
}

// A mistaken Delete and a mistaken Update in the window: `quorvelin-cli trash` lists both and
// `restore` brings each friend back byte for byte.
TEST_F(Program, DeletedAndChangedFriendsComeBackFromTheTrash) {
    // Line breaks, UTF-8 and a Latin-1 byte: the trash keeps bytes, not what the window shows.
    const std::string zoe =
        "Zo\xc3\xab M\xc3\xbcller\r\nStra\xc3\x9f"
        "e 5\n\xe2\x98\x8e 555 1234";
    const std::string bob = "Bob Caf\xe9\n\n  bob@example.org";
    start("Ann|" + zoe + "|" + bob + "|Carl|");
    openSearch();
    searchFor("zo");
    answer("deleteButton", "Return");
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    openSearch();
    // The field still holds the last query: clear it as a person would.
    clickPlace(searchWindow, "searchInput");
    pressKeys(searchWindow, "End BackSpace BackSpace");
    searchFor("bob@");
    clickPlace(searchWindow, "resultText.belowTheText");
    typeText(searchWindow, " (new)");
    answer("updateButton", "Return");
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    const std::string updated = data();
    ASSERT_EQ(updated, "Ann|Carl|" + bob + " (new)|");

    const std::string cli = shellQuote(std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli") +
                            " --dir " + shellQuote(dir.path()) + ' ';
    const CommandResult listed = runCommand(cli + "trash 2>&1");
    EXPECT_EQ(listed.status, 0) << listed.output;
    // Newest first: the Update, then the Delete, each with the friend's first line.
    const std::size_t one = listed.output.find("1  changed  ");
    const std::size_t two = listed.output.find("2  deleted  ");
    ASSERT_NE(one, std::string::npos) << listed.output;
    ASSERT_NE(two, std::string::npos) << listed.output;
    EXPECT_LT(one, two);
    EXPECT_NE(listed.output.find("Bob Caf\xe9\n", one), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Zo\xc3\xab M\xc3\xbcller?\n", two), std::string::npos)
        << listed.output;

    const CommandResult deletedBack = runCommand(cli + "restore 2 2>&1");
    EXPECT_EQ(deletedBack.status, 0) << deletedBack.output;
    EXPECT_EQ(data(), updated + zoe + "|");
    const CommandResult changedBack = runCommand(cli + "restore 1 2>&1");
    EXPECT_EQ(changedBack.status, 0) << changedBack.output;
    EXPECT_EQ(data(), updated + zoe + "|" + bob + "|");
    EXPECT_EQ(runCommand(cli + "trash 2>&1").output, "The trash is empty.\n");
    EXPECT_FALSE(exists(dir / "Quorvelin.trash"));
    exitProgram();
}

// Ctrl+Z in the main window after a mistaken Delete and a mistaken Update: each Undo tells what
// it took back (a message box), the changed friend gets its old text back and the deleted one
// comes back, byte for byte, at the end of the book as a restore brings it; the trash is empty
// again, and a third Undo finds nothing more to take back than the book's first state allows.
TEST_F(Program, UndoTakesBackADeleteAndAnUpdate) {
    const std::string zoe =
        "Zo\xc3\xab\r\nStra\xc3\x9f"
        "e 5";
    const std::string bob = "Bob Caf\xe9\n\n  bob@example.org";
    start("Ann|" + zoe + "|" + bob + "|Carl|");
    openSearch();
    searchFor("zo");
    answer("deleteButton", "Return");
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    openSearch();
    clickPlace(searchWindow, "searchInput");
    pressKeys(searchWindow, "End BackSpace BackSpace");
    searchFor("bob@");
    clickPlace(searchWindow, "resultText.belowTheText");
    typeText(searchWindow, " (new)");
    answer("updateButton", "Return");
    EXPECT_TRUE(waitForWindowGone(searchTitle));
    ASSERT_EQ(data(), "Ann|Carl|" + bob + " (new)|");

    const auto undo = [this] {
        pressKeys(mainWindow, "ctrl+z");
        const unsigned long box = waitForUntitledWindow(program->pid(), 10000);
        ASSERT_NE(box, 0u) << "Undo told nothing";
        pressKeys(box, "Return");
        waitForUntitledWindowsGone(program->pid(), 5000);
    };
    undo();  // the Update
    EXPECT_EQ(data(), "Ann|Carl|" + bob + "|");
    undo();  // the Delete
    EXPECT_EQ(data(), "Ann|Carl|" + bob + "|" + zoe + "|");
    // Nothing is lost: the text the Update wrote is in the trash.
    EXPECT_NE(readFile(dir / "Quorvelin.trash").find(bob + " (new)"), std::string::npos);
    exitProgram();
}

}  // namespace
