// The search window under a real X display: its two modes and every way between them, driven
// through the widgets as a person uses them.
#include "windows/search/search_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/data_format.h"
#include "store/file_system.h"
#include "store/folder.h"
#include "store/trash_listing.h"
#include "store/trash_restore.h"
#include "tests/support/process.h"
#include "tests/support/trash_clock.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"
#include "tests/support/x11.h"
#include "tests/windows/search/window_fixture.h"
#include "windows/main/main_window.h"
#include "windows/report/report_window.h"
#include "windows/search/browsing.h"
#include "windows/search/search_commands.h"

namespace {

using namespace testing_support;

const std::string divider = "\n------------------------\n";

class SearchWindow : public WindowTest {
  protected:
    void openSearch() {
        clickOn(searchButton);
        settle();
        ASSERT_TRUE(searchWindow->shown());
    }
    // Types a query into the empty search field as a person would.
    void typeQuery(const std::string& query) {
        Fl::focus(searchInput);
        searchInput->position(searchInput->size());
        typeInto(searchWindow, query);
    }
    void go() {
        clickOn(goButton);
        settle();
    }
    std::string shown() const { return {resultText->value(), std::size_t(resultText->size())}; }
};

// Every widget state of the query mode: the query area usable, the results area not, the
// stream closed and good.
void expectQueryMode() {
    for (Fl_Widget* w : std::vector<Fl_Widget*>{queryFrame, searchInput, makeReportButton,
                                                viewAllButton, goButton, searchCancelButton}) {
        EXPECT_TRUE(w->active()) << (w->label() ? w->label() : "field");
    }
    for (Fl_Widget* w : std::vector<Fl_Widget*>{resultsFrame, resultText, nextButton,
                                                closeResultsButton, deleteButton, updateButton}) {
        EXPECT_FALSE(w->active()) << (w->label() ? w->label() : "result field");
    }
    EXPECT_EQ(resultText->size(), 0);
    EXPECT_FALSE(dataStream.isOpen());
    EXPECT_TRUE(dataStream.good());
}

// Every widget state of the browsing mode, the other way round.
void expectBrowsingMode(bool updateActive = false) {
    for (Fl_Widget* w : std::vector<Fl_Widget*>{queryFrame, searchInput, makeReportButton,
                                                viewAllButton, goButton, searchCancelButton}) {
        EXPECT_FALSE(w->active()) << (w->label() ? w->label() : "field");
    }
    for (Fl_Widget* w : std::vector<Fl_Widget*>{resultsFrame, resultText, nextButton,
                                                closeResultsButton, deleteButton}) {
        EXPECT_TRUE(w->active()) << (w->label() ? w->label() : "result field");
    }
    EXPECT_EQ(updateButton->active() != 0, updateActive);
}

// What the user reads: the two areas, the query field, the two ways of a query and the buttons.
TEST_F(SearchWindow, NamesItsAreasFieldsAndButtons) {
    const std::pair<Fl_Widget*, const char*> texts[] = {
        {queryFrame, " Query:"},
        {searchInput, " Search for:"},
        {viewAllButton, "view all friends"},
        {makeReportButton, "make a report"},
        {goButton, "GO!"},
        {searchCancelButton, "Cancel"},
        {resultsFrame, " Results"},
        {nextButton, "Next"},
        {deleteButton, "Delete"},
        {updateButton, "Update"},
        {closeResultsButton, "Close"},
    };
    for (const auto& [widget, text] : texts) {
        EXPECT_STREQ(widget->label(), text);
    }
}

// In each mode the Tab key goes round the widgets of the area in use and no others: Update
// joins them once the friend on display is edited.
TEST_F(SearchWindow, TabGoesRoundTheAreaInUse) {
    writeFile("Quorvelin.dat", "Ann|Bob|");
    openSearch();
    const auto reached = [] {
        const std::vector<Fl_Widget*> round = tabRound(searchWindow);
        return std::set<Fl_Widget*>(round.begin(), round.end());
    };
    EXPECT_EQ(reached(), (std::set<Fl_Widget*>{searchInput, makeReportButton, viewAllButton,
                                               goButton, searchCancelButton}));
    go();
    ASSERT_EQ(shown(), "Ann");
    EXPECT_EQ(reached(),
              (std::set<Fl_Widget*>{resultText, nextButton, closeResultsButton, deleteButton}));
    Fl::focus(resultText);
    resultText->position(3);
    typeInto(searchWindow, "e");
    EXPECT_EQ(reached(), (std::set<Fl_Widget*>{resultText, nextButton, closeResultsButton,
                                               deleteButton, updateButton}));
}

// Every widget inside the window, none over another but those on a frame, every label fitting.
TEST_F(SearchWindow, LayoutHoldsTogether) {
    testing_support::expectGoodLayout(searchWindow);
}

// The first Search shows the window in query mode, with an empty query and both ways off.
TEST_F(SearchWindow, SearchInTheMainWindowShowsItInQueryMode) {
    openSearch();
    EXPECT_TRUE(mainWindow->shown());
    expectQueryMode();
    EXPECT_EQ(searchInput->size(), 0);
    EXPECT_EQ(viewAllButton->value(), 0);
    EXPECT_EQ(makeReportButton->value(), 0);
}

// Typing edits switch "view all friends" off; switching it on empties the query. The two round
// buttons are independent toggles.
TEST_F(SearchWindow, RoundButtonsAndQueryKeepEachOtherConsistent) {
    openSearch();
    clickOn(viewAllButton);
    EXPECT_EQ(viewAllButton->value(), 1);
    typeQuery("a");
    EXPECT_EQ(viewAllButton->value(), 0);
    EXPECT_STREQ(searchInput->value(), "a");

    clickOn(makeReportButton);
    clickOn(viewAllButton);
    EXPECT_EQ(viewAllButton->value(), 1);
    EXPECT_EQ(makeReportButton->value(), 1);  // both can be on
    EXPECT_STREQ(searchInput->value(), "");

    clickOn(viewAllButton);
    EXPECT_EQ(viewAllButton->value(), 0);
    EXPECT_EQ(makeReportButton->value(), 1);
    EXPECT_STREQ(searchInput->value(), "");

    clickOn(makeReportButton);
    EXPECT_EQ(makeReportButton->value(), 0);
    EXPECT_EQ(viewAllButton->value(), 0);
}

// Ann|Bob|Carl| with the query b: GO! shows Bob as record 2, Next reads Carl and the end.
TEST_F(SearchWindow, BrowsingShowsEachMatchThenEndsAtTheEndOfTheFile) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    openSearch();
    typeQuery("b");
    go();
    expectBrowsingMode();
    EXPECT_EQ(shown(), "Bob");
    EXPECT_EQ(resultText->position(), 0);
    EXPECT_EQ(resultText->mark(), 0);
    EXPECT_EQ(recordCounter, 2);
    EXPECT_TRUE(dataStream.isOpen());
    EXPECT_TRUE(searchWindow->shown());
    EXPECT_TRUE(said.empty());

    // While " End of file!" is up, the window still shows the pass and its last record.
    bool checked = false;
    duringMessage = [&] {
        expectBrowsingMode();
        EXPECT_EQ(shown(), "Bob");
        EXPECT_TRUE(searchWindow->shown());
        checked = true;
    };
    clickOn(nextButton);
    settle();
    EXPECT_TRUE(checked);
    EXPECT_EQ(said, std::vector<std::string>{"message:  End of file!"});
    EXPECT_EQ(recordCounter, 4);
    expectQueryMode();
    EXPECT_FALSE(searchWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_STREQ(searchInput->value(), "b");
}

TEST_F(SearchWindow, EnterInTheSearchFieldRunsGo) {
    writeFile("Quorvelin.dat", "Ann|Joanna|");
    openSearch();
    typeQuery("ANN");
    pressKey(searchWindow, FL_Enter);
    settle();
    expectBrowsingMode();
    EXPECT_EQ(shown(), "Ann");
    EXPECT_EQ(recordCounter, 1);
    clickOn(nextButton);
    EXPECT_EQ(shown(), "Joanna");
    EXPECT_EQ(recordCounter, 2);
}

// In each mode the widgets of the other do not answer clicks.
TEST_F(SearchWindow, InactiveButtonsIgnoreClicks) {
    writeFile("Quorvelin.dat", "Ann|Bob|");
    openSearch();
    for (Fl_Widget* w :
         std::vector<Fl_Widget*>{nextButton, closeResultsButton, deleteButton, updateButton}) {
        clickOn(w);
    }
    settle();
    expectQueryMode();
    EXPECT_TRUE(searchWindow->shown());
    EXPECT_EQ(recordCounter, 0);
    EXPECT_TRUE(said.empty());

    go();
    for (Fl_Widget* w : std::vector<Fl_Widget*>{goButton, searchCancelButton, updateButton}) {
        clickOn(w);
    }
    settle();
    expectBrowsingMode();
    EXPECT_TRUE(searchWindow->shown());
    EXPECT_EQ(shown(), "Ann");
    EXPECT_EQ(recordCounter, 1);
    EXPECT_TRUE(said.empty());
}

TEST_F(SearchWindow, UpdateBecomesUsableOnlyWhenTheShownFriendIsEdited) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    openSearch();
    go();
    EXPECT_EQ(shown(), "Ann");
    EXPECT_FALSE(updateButton->active());
    Fl::focus(resultText);
    resultText->position(3);
    typeInto(searchWindow, "e\nNew line");
    EXPECT_EQ(shown(), "Anne\nNew line");
    expectBrowsingMode(true);
    clickOn(nextButton);
    EXPECT_EQ(shown(), "Bob");
    expectBrowsingMode(false);
}

struct Leaving {
    const char* name;
    std::function<void()> leave;
};

void PrintTo(const Leaving& l, std::ostream* os) {
    *os << l.name;
}

class LeavingBrowsing : public SearchWindow, public ::testing::WithParamInterface<Leaving> {};

// Every way out of browsing mode closes the stream, returns to query mode, hides the search
// window and shows the main window, and keeps the query and the toggles.
TEST_P(LeavingBrowsing, ReturnsToQueryModeAndClosesTheWindow) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    openSearch();
    clickOn(viewAllButton);
    typeQuery("a");
    go();
    expectBrowsingMode();
    ASSERT_EQ(shown(), "Ann");
    GetParam().leave();
    settle();
    expectQueryMode();
    EXPECT_FALSE(searchWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_STREQ(searchInput->value(), "a");
    EXPECT_EQ(viewAllButton->value(), 0);
    EXPECT_EQ(makeReportButton->value(), 0);
    openSearch();
    expectQueryMode();
}

INSTANTIATE_TEST_SUITE_P(SearchWindow, LeavingBrowsing,
                         ::testing::Values(Leaving{"Close", [] { clickOn(closeResultsButton); }},
                                           Leaving{"EndOfFile",
                                                   [] {
                                                       clickOn(nextButton);
                                                       clickOn(nextButton);
                                                   }}),
                         [](const ::testing::TestParamInfo<Leaving>& info) {
                             return std::string(info.param.name);
                         });

struct FrameClose {
    const char* name;
    void (*close)();
};

void PrintTo(const FrameClose& c, std::ostream* os) {
    *os << c.name;
}

class ClosingTheWindow : public SearchWindow, public ::testing::WithParamInterface<FrameClose> {};

// The window's close box (the window manager's close request) and Escape only hide the window:
// the pass, its stream and the record on display stay, and Next goes on after reopening.
TEST_P(ClosingTheWindow, KeepsTheBrowsingPass) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    openSearch();
    go();
    ASSERT_EQ(shown(), "Ann");
    GetParam().close();
    for (int i = 0; i < 100 && searchWindow->shown(); ++i) {
        settle(0.02);
    }
    EXPECT_FALSE(searchWindow->shown());
    expectBrowsingMode();
    EXPECT_TRUE(dataStream.isOpen());
    EXPECT_EQ(shown(), "Ann");
    openSearch();
    expectBrowsingMode();
    EXPECT_EQ(shown(), "Ann");
    clickOn(nextButton);
    EXPECT_EQ(shown(), "Bob");
    EXPECT_EQ(recordCounter, 2);
}

INSTANTIATE_TEST_SUITE_P(
    SearchWindow, ClosingTheWindow,
    ::testing::Values(FrameClose{"CloseBox", [] { requestClose(waitForWindow("Search...")); }},
                      FrameClose{"Escape", [] { pressKey(searchWindow, FL_Escape); }}),
    [](const ::testing::TestParamInfo<FrameClose>& info) { return std::string(info.param.name); });

TEST_F(SearchWindow, CancelHidesTheWindowInQueryMode) {
    writeFile("Quorvelin.dat", "Ann|");
    openSearch();
    typeQuery("x");
    clickOn(searchCancelButton);
    settle();
    EXPECT_FALSE(searchWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    expectQueryMode();
    EXPECT_STREQ(searchInput->value(), "x");
}

// Without a data file the pass stays open in silence, counting one read per step; with the
// empty query each step "finds" the empty text.
TEST_F(SearchWindow, MissingDataFileLeavesThePassOpenWithoutAWord) {
    openSearch();
    typeQuery("a");
    go();
    expectBrowsingMode();
    EXPECT_FALSE(dataStream.isOpen());
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(recordCounter, 1);
    clickOn(nextButton);
    EXPECT_EQ(recordCounter, 2);
    expectBrowsingMode();
    EXPECT_TRUE(said.empty());
    clickOn(closeResultsButton);
    expectQueryMode();
}

TEST_F(SearchWindow, NoMatchEndsThePassAtOnce) {
    writeFile("Quorvelin.dat", "Ann|Bob|");
    openSearch();
    typeQuery("zed");
    go();
    EXPECT_EQ(said, std::vector<std::string>{"message:  End of file!"});
    expectQueryMode();
    EXPECT_FALSE(searchWindow->shown());
}

// A final piece without its '|' that matches is shown, then the end of the file is told in the
// same step.
TEST_F(SearchWindow, MatchingFinalPieceIsShownBeforeTheEnd) {
    writeFile("Quorvelin.dat", "Ann|Bob");
    openSearch();
    typeQuery("bob");
    std::string duringEnd;
    duringMessage = [&] { duringEnd = shown(); };
    go();
    EXPECT_EQ(duringEnd, "Bob");
    EXPECT_EQ(said, std::vector<std::string>{"message:  End of file!"});
    expectQueryMode();
}

TEST_F(SearchWindow, RecordsAreShownWholeWithEveryByte) {
    const std::string record = std::string("Ann\0Bob\n", 8) + std::string(50000, 'x');
    writeFile("Quorvelin.dat", "Carl||" + record + "|");
    openSearch();
    typeQuery("bob");
    go();
    EXPECT_EQ(shown(), record);
    EXPECT_EQ(recordCounter, 2);
}

// A device that fails while the file is read is told, with the file's name and the reason, and
// the pass ends; it is not passed off as the end of the file.
TEST_F(SearchWindow, ReadErrorIsToldAndEndsThePass) {
    ASSERT_EQ(symlink("/proc/self/mem", "Quorvelin.dat"), 0);
    openSearch();
    go();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("alert: "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Quorvelin.dat"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(std::strerror(EIO)), std::string::npos) << said[0];
    expectQueryMode();
    EXPECT_FALSE(searchWindow->shown());
}

// The browsing stream reads the book through the book's folder and its file system: a data file
// that cannot be opened leaves the pass open in silence, as a missing one does; a read that
// fails is told and ends the pass.
class FailingDataFile : public store::FileSystem {
  public:
    enum class Failing { open, read };
    explicit FailingDataFile(Failing failing) : failing_(failing) {}

    int open(int dir, const char* name, int flags, mode_t mode) override {
        const bool dataFile = std::strcmp(name, store::dataFileName) == 0;
        if (dataFile && failing_ == Failing::open) {
            errno = EACCES;
            return -1;
        }
        const int fd = FileSystem::open(dir, name, flags, mode);
        if (dataFile) {
            dataFd_ = fd;
        }
        return fd;
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        if (fd == dataFd_ && failing_ == Failing::read) {
            errno = EIO;
            return -1;
        }
        return FileSystem::read(fd, buffer, count);
    }

  private:
    Failing failing_;
    int dataFd_ = -1;
};

struct BrowsingFaultCase {
    const char* name;
    FailingDataFile::Failing failing;
};

void PrintTo(const BrowsingFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class BrowsingFault : public SearchWindow, public ::testing::WithParamInterface<BrowsingFaultCase> {
  protected:
    void SetUp() override {
        SearchWindow::SetUp();
        setSearchBook(faultyBook_);
    }
    void TearDown() override {
        SearchWindow::TearDown();
        setSearchBook(book.folder());
    }

  private:
    FailingDataFile fs_{GetParam().failing};
    store::Folder faultyBook_{fs_, store::programFolder};
};

TEST_P(BrowsingFault, IsShownAsForThatFailure) {
    writeFile("Quorvelin.dat", "Ann|Bob|");
    openSearch();
    go();
    if (GetParam().failing == FailingDataFile::Failing::open) {
        expectBrowsingMode();
        EXPECT_FALSE(dataStream.isOpen());
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(recordCounter, 1);
        EXPECT_TRUE(said.empty());
        clickOn(closeResultsButton);
    } else {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("alert: The data file Quorvelin.dat could not be read"),
                  std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find(std::strerror(EIO)), std::string::npos) << said[0];
        EXPECT_EQ(shown(), "");
        EXPECT_FALSE(searchWindow->shown());
    }
    expectQueryMode();
}

INSTANTIATE_TEST_SUITE_P(
    DataFile, BrowsingFault,
    ::testing::Values(BrowsingFaultCase{"OpenFails", FailingDataFile::Failing::open},
                      BrowsingFaultCase{"ReadFails", FailingDataFile::Failing::read}),
    [](const ::testing::TestParamInfo<BrowsingFaultCase>& info) {
        return std::string(info.param.name);
    });

const char* const deleteQuestion = "ask: This friend will be deleted. Are you sure?";
const char* const updateQuestion =
    "ask: This friend will be updated (deleted and then rewritten). Are you sure about this?";

// Delete asks first; Yes removes exactly the friend on display and ends the pass.
TEST_F(SearchWindow, DeleteRemovesTheFriendOnDisplay) {
    writeFile("Quorvelin.dat", "Ann|Bob\n 555 |Carl|");
    openSearch();
    typeQuery("b");
    go();
    ASSERT_EQ(shown(), "Bob\n 555 ");
    clickOn(deleteButton);
    settle();
    EXPECT_EQ(said, std::vector<std::string>{deleteQuestion});
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Carl|");
    EXPECT_FALSE(exists("Quorvelin.BAK"));
    expectQueryMode();
    EXPECT_FALSE(searchWindow->shown());
}

// quorvelin-cli adds and imports friends while the window shows one: the appends move no
// friend, so Delete and Update still act on the friend on display.
TEST_F(SearchWindow, FriendShownWhileTheCommandLineAppendsIsStillTheOneChanged) {
    const std::string cli = std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli --dir . ";
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update" : "Delete");
        writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
        writeFile("new.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eve\r\nEND:VCARD\r\n");
        openSearch();
        searchInput->value("");
        typeQuery("b");
        go();
        ASSERT_EQ(shown(), "Bob");
        ASSERT_EQ(runCommand("printf Dee | " + cli + "add").status, 0);
        const CommandResult imported = runCommand(cli + "import new.vcf");
        ASSERT_EQ(imported.status, 0) << imported.output;
        const std::string appended =
            readFile("Quorvelin.dat").substr(std::string("Ann|Bob|Carl|").size());
        ASSERT_EQ(appended.substr(0, 4), "Dee|");
        EXPECT_NE(appended.find("Eve"), std::string::npos);
        if (update) {
            Fl::focus(resultText);
            resultText->position(3);
            typeInto(searchWindow, "by");
            clickOn(updateButton);
        } else {
            clickOn(deleteButton);
        }
        settle();
        EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Carl|" + appended + (update ? "Bobby|" : ""));
        said.clear();
    }
}

// No changes nothing: the friend stays on display and Next goes on from it.
TEST_F(SearchWindow, DeleteAnsweredNoChangesNothing) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    openSearch();
    go();
    clickOn(nextButton);
    ASSERT_EQ(shown(), "Bob");
    answer = 0;
    clickOn(deleteButton);
    EXPECT_EQ(said, std::vector<std::string>{deleteQuestion});
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Bob|Carl|");
    expectBrowsingMode();
    EXPECT_EQ(shown(), "Bob");
    clickOn(nextButton);
    EXPECT_EQ(shown(), "Carl");
    EXPECT_EQ(recordCounter, 3);
}

// Update replaces the friend on display by the edited text, which moves to the end.
TEST_F(SearchWindow, UpdateMovesTheEditedFriendToTheEnd) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    openSearch();
    typeQuery("ann");
    go();
    ASSERT_EQ(shown(), "Ann");
    Fl::focus(resultText);
    resultText->position(3);
    typeInto(searchWindow, "e\n555 1234");
    answer = 0;
    clickOn(updateButton);
    EXPECT_EQ(said, std::vector<std::string>{updateQuestion});
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Bob|Carl|");
    expectBrowsingMode(true);

    answer = 1;
    clickOn(updateButton);
    settle();
    EXPECT_EQ(readFile("Quorvelin.dat"), "Bob|Carl|Anne\n555 1234|");
    EXPECT_FALSE(exists("Quorvelin.BAK"));
    expectQueryMode();
    EXPECT_FALSE(searchWindow->shown());
}

TEST_F(SearchWindow, UpdateToAnEmptyTextRemovesTheFriend) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    openSearch();
    typeQuery("carl");
    go();
    Fl::focus(resultText);
    resultText->position(4);
    for (int i = 0; i < 4; ++i) {
        pressKey(searchWindow, FL_BackSpace);
    }
    ASSERT_EQ(shown(), "");
    clickOn(updateButton);
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Bob|");
    expectQueryMode();
}

// When the data file cannot be changed, the user is told (by the data file's own message),
// the file stays as it was, and the pass ends as after a change.
TEST_F(SearchWindow, FailedChangeIsToldAndThePassStillEnds) {
    writeFile("Quorvelin.dat", "Ann|Bob|");
    openSearch();
    go();
    ASSERT_EQ(shown(), "Ann");
    // The rewrite's new file cannot be made where a folder of that name stands.
    std::filesystem::create_directory("Quorvelin.new");
    clickOn(deleteButton);
    settle();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], deleteQuestion);
    EXPECT_EQ(said[1].rfind("alert: ", 0), 0u) << said[1];
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Bob|");
    EXPECT_FALSE(exists("Quorvelin.trash"));  // the friend is not in the trash as well
    expectQueryMode();
    EXPECT_FALSE(searchWindow->shown());
}

// What Delete and Update take out of the book waits in the trash, and a restore puts it back
// byte for byte.
TEST_F(SearchWindow, DeletedAndChangedFriendsComeBackFromTheTrash) {
    FixedTrashClock clock;
    const std::string bob = "Bob\n 555 \t\xe9\n";
    writeFile("Quorvelin.dat", "Ann|" + bob + "|Carl|");
    openSearch();
    typeQuery("b");
    go();
    ASSERT_EQ(shown(), bob);
    clickOn(deleteButton);
    settle();

    openSearch();
    searchInput->value("");
    typeQuery("carl");
    go();
    ASSERT_EQ(shown(), "Carl");
    Fl::focus(resultText);
    resultText->position(4);
    typeInto(searchWindow, "y");
    clickOn(updateButton);
    settle();
    EXPECT_EQ(said, (std::vector<std::string>{deleteQuestion, updateQuestion}));
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Carly|");

    const store::Folder book(store::realFileSystem(), ".");
    const store::TrashListing listing = store::listTrash(book);
    ASSERT_FALSE(listing.outcome.failed()) << listing.outcome.message();
    EXPECT_EQ(store::trashListingText(listing.entries),
              "1  changed  2024-03-01 12:00:00 +00:00  Carl\n"
              "2  deleted  2024-03-01 12:00:00 +00:00  Bob\n");
    ASSERT_TRUE(store::restoreFromTrash(book, 2).changed());
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Carly|" + bob + "|");
    ASSERT_TRUE(store::restoreFromTrash(book, 1).changed());
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Carly|" + bob + "|Carl|");
    EXPECT_FALSE(exists("Quorvelin.trash"));
}

// A damaged trash does not stop a Delete: the alert tells where its damaged part went.
TEST_F(SearchWindow, DeleteBesideADamagedTrashIsMadeAndTold) {
    writeFile("Quorvelin.dat", "Ann|Bob|");
    writeFile("Quorvelin.trash", "not a trash");
    openSearch();
    go();
    clickOn(deleteButton);
    settle();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].rfind("alert: Quorvelin.trash was damaged", 0), 0u) << said[1];
    EXPECT_NE(said[1].find("Quorvelin.trash.damaged"), std::string::npos) << said[1];
    EXPECT_EQ(readFile("Quorvelin.dat"), "Bob|");
    EXPECT_EQ(readFile("Quorvelin.trash.damaged"), "not a trash");
    expectQueryMode();
}

// Without a data file at GO! nothing is on display, so there is nothing to delete or update,
// even when friends were added since (the window closed by its frame, New in the main window):
// the pass's count of Next presses names none of them.
TEST_F(SearchWindow, DeleteAndUpdateDoNothingWhenNoFriendIsShown) {
    openSearch();
    go();
    clickOn(nextButton);
    expectBrowsingMode();
    writeFile("Quorvelin.dat", "Ann|Bob|Carl|");
    clickOn(deleteButton);
    Fl::focus(resultText);
    typeInto(searchWindow, "Dan");
    clickOn(updateButton);
    settle();
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Bob|Carl|");
    expectBrowsingMode(true);
}

class ReportRun : public SearchWindow {
  protected:
    std::string report() const { return {reportText->value(), std::size_t(reportText->size())}; }
    void runReport(const std::string& query) {
        openSearch();
        clickOn(makeReportButton);
        typeQuery(query);
        go();
    }
};

TEST_F(ReportRun, GathersTheMatchesIntoTheReportWindow) {
    writeFile("Quorvelin.dat", "Ann|Bob|joANNa\nRome|Carl");
    recordCounter = 7;
    reportScrollbar->value(20000);  // left where an earlier report was scrolled to
    runReport("ann");
    EXPECT_EQ(report(), "Ann" + divider + "joANNa\nRome" + divider);
    EXPECT_EQ(reportText->position(), 0);
    EXPECT_EQ(reportText->mark(), 0);
    EXPECT_STREQ(reportSizeOutput->value(), " Length: 66 bytes.");
    EXPECT_TRUE(reportWindow->shown());
    EXPECT_FALSE(searchWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    expectQueryMode();
    EXPECT_EQ(recordCounter, 7);
    EXPECT_STREQ(searchInput->value(), "ann");
    EXPECT_EQ(makeReportButton->value(), 1);
    EXPECT_TRUE(said.empty());

    clickOn(reportOkButton);
    EXPECT_FALSE(reportWindow->shown());
    openSearch();
    expectQueryMode();
    EXPECT_STREQ(searchInput->value(), "ann");
    EXPECT_EQ(makeReportButton->value(), 1);
}

TEST_F(ReportRun, ViewAllGathersEveryFriendAndTheFinalPieceWithoutDivider) {
    writeFile("Quorvelin.dat", "Ann|Bob|Carl");
    openSearch();
    clickOn(makeReportButton);
    clickOn(viewAllButton);
    go();
    EXPECT_EQ(report(), "Ann" + divider + "Bob" + divider + "Carl");
    EXPECT_STREQ(reportSizeOutput->value(), " Length: 62 bytes.");
}

TEST_F(ReportRun, MissingDataFileGivesAnEmptyReport) {
    reportText->value("an old report");
    runReport("");
    EXPECT_EQ(report(), "");
    EXPECT_STREQ(reportSizeOutput->value(), " Length: 0 bytes.");
    EXPECT_TRUE(reportWindow->shown());
    EXPECT_TRUE(said.empty());
}

// No size limit: a report of several megabytes is in the window whole, and so is a query of
// any length.
TEST_F(ReportRun, LargeReportAndLongQueryAreUsedWhole) {
    const std::string query(3000, 'q');
    std::string file;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string record =
            std::to_string(i) + (i % 2 == 0 ? query : std::string(2999, 'q'));
        file += record + "|";
        if (i % 2 == 0) {
            expected += record + divider;
        }
    }
    writeFile("Quorvelin.dat", file);
    openSearch();
    clickOn(makeReportButton);
    searchInput->value(query.c_str());  // pasted, in effect
    go();
    EXPECT_GT(expected.size(), std::size_t{4} * 1000 * 1000);
    EXPECT_EQ(report(), expected);
    EXPECT_EQ(std::string(reportSizeOutput->value()),
              " Length: " + std::to_string(expected.size()) + " bytes.");
}

TEST_F(ReportRun, ReadErrorIsToldAndTheReportShowsWhatWasRead) {
    ASSERT_EQ(symlink("/proc/self/mem", "Quorvelin.dat"), 0);
    runReport("");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("alert: "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Quorvelin.dat"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(std::strerror(EIO)), std::string::npos) << said[0];
    EXPECT_TRUE(reportWindow->shown());
    EXPECT_STREQ(reportSizeOutput->value(), " Length: 0 bytes.");
    expectQueryMode();
}

}  // namespace
