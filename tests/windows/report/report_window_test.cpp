// The report window under a real X display: editing the report, the scrollbar and saving it.
#include "windows/report/report_window.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"
#include "tests/windows/search/window_fixture.h"
#include "windows/main/main_window.h"

namespace {

using namespace testing_support;

class ReportWindow : public WindowTest {
  protected:
    void showReport(const std::string& text) {
        reportText->value(text.data(), static_cast<int>(text.size()));
        reportText->position(0, 0);
        reportWindow->show();
        settle();
    }
    std::string report() const { return {reportText->value(), std::size_t(reportText->size())}; }
    // Save as..., clicked, with the chooser answering `path`.
    void saveAs(const std::string& path) {
        chosenFile = path.c_str();
        clickOn(saveReportButton);
        settle();
        chosenFile = nullptr;
    }
};

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// What the user reads: what the text is, and the two buttons.
TEST_F(ReportWindow, NamesItsTextAndButtons) {
    EXPECT_STREQ(reportText->label(), "This is the result of your query:");
    EXPECT_STREQ(reportOkButton->label(), "OK");
    EXPECT_STREQ(saveReportButton->label(), "Save as...");
}

// The report is text to edit: Enter in it starts a new line and does not press OK, which Enter
// presses everywhere else in the window. The size line takes no typing.
TEST_F(ReportWindow, EnterInTheReportStartsANewLine) {
    showReport("Ann");
    reportSizeOutput->value(" Length: 3 bytes.");
    Fl::focus(reportText);
    reportText->position(3);
    typeInto(reportWindow, "\nBob");
    EXPECT_EQ(report(), "Ann\nBob");
    EXPECT_TRUE(reportWindow->shown());

    Fl::focus(reportSizeOutput);
    typeInto(reportWindow, "x");
    EXPECT_STREQ(reportSizeOutput->value(), " Length: 3 bytes.");

    Fl::focus(saveReportButton);
    pressKey(reportWindow, FL_Enter);
    settle();
    EXPECT_FALSE(reportWindow->shown());
    EXPECT_TRUE(said.empty());
}

// The Tab key reaches the report and both buttons.
TEST_F(ReportWindow, TabReachesTheReportAndBothButtons) {
    showReport("Ann");
    const std::vector<Fl_Widget*> round = tabRound(reportWindow);
    const std::set<Fl_Widget*> reached(round.begin(), round.end());
    for (Fl_Widget* w : std::vector<Fl_Widget*>{reportText, reportOkButton, saveReportButton}) {
        EXPECT_EQ(reached.count(w), 1u) << w->label();
    }
}

// Every widget inside the window, none over another but those on a frame, every label fitting.
TEST_F(ReportWindow, LayoutHoldsTogether) {
    testing_support::expectGoodLayout(reportWindow);
}

// The scrollbar's value stands for a place in the text; the product is taken in single
// precision, so a long report's end can come out one short, and 9639 of 12964 rounds up.
TEST_F(ReportWindow, ScrollbarPutsTheInsertionPointInProportion) {
    struct Case {
        int value;
        int length;
        int place;
    };
    const Case cases[] = {
        {0, 26845, 0},      {20000, 1000, 1000}, {20000, 26845, 26844},
        {10000, 1001, 500}, {9639, 12964, 6248}, {0, 0, 0},
        {1, 0, 0},          {9639, 0, 0},        {20000, 0, 0},
    };
    showReport("");
    for (const Case& c : cases) {
        std::string text(static_cast<std::size_t>(c.length), 'x');
        for (std::size_t i = 40; i < text.size(); i += 41) {
            text[i] = '\n';
        }
        reportText->value(text.data(), c.length);
        reportText->position(c.length / 3, c.length / 2);
        reportScrollbar->value(c.value);
        reportScrollbar->do_callback();
        EXPECT_EQ(reportText->position(), c.place) << c.value << " of " << c.length;
        EXPECT_EQ(reportText->mark(), c.place) << c.value << " of " << c.length;
    }
}

// As a person moves it: a click on the lower arrow moves one line (16), dragging the slider to
// the bottom reaches the end.
TEST_F(ReportWindow, MovingTheScrollbarMovesTheInsertionPoint) {
    showReport(std::string(20000, 'r'));
    Fl_Scrollbar* s = reportScrollbar;
    const int x = s->x() + s->w() / 2;
    mouseAt(reportWindow, FL_PUSH, x, s->y() + s->h() - 4);
    mouseAt(reportWindow, FL_RELEASE, x, s->y() + s->h() - 4);
    EXPECT_EQ(s->value(), 16);
    EXPECT_EQ(reportText->position(), 16);

    const int sliderY = s->y() + s->w() + 5;
    mouseAt(reportWindow, FL_PUSH, x, sliderY);
    mouseAt(reportWindow, FL_DRAG, x, s->y() + s->h() + 200);
    mouseAt(reportWindow, FL_RELEASE, x, s->y() + s->h() + 200);
    EXPECT_EQ(s->value(), 20000);
    EXPECT_EQ(reportText->position(), 20000);
    EXPECT_EQ(reportText->mark(), 20000);
}

TEST_F(ReportWindow, OkHidesTheReportAndShowsTheMainWindow) {
    showReport("Ann");
    clickOn(reportOkButton);
    settle();
    EXPECT_FALSE(reportWindow->shown());
    EXPECT_TRUE(mainWindow->shown());
    EXPECT_EQ(report(), "Ann");
}

const std::string divider = "\n------------------------\n";

TEST_F(ReportWindow, SaveWritesExactlyTheReportText) {
    const std::string texts[] = {
        "Ann" + divider + "Bob" + divider, "",
        "no line break at the end",        std::string("NUL\0inside\n\nand line breaks\n", 28),
        std::string(300000, 'w'),
    };
    int n = 0;
    for (const std::string& text : texts) {
        said.clear();
        showReport(text);
        const std::string path = dir / ("report" + std::to_string(++n) + ".txt");
        saveAs(path);
        EXPECT_EQ(readFile(path), text) << "report " << n;
        EXPECT_EQ(said, std::vector<std::string>{"choose: Save report to file:"});
        EXPECT_EQ(report(), text);
        EXPECT_TRUE(reportWindow->shown());
    }
    EXPECT_EQ(filesIn(dir.path()).size(), 5u);
}

// The field is the report: what the user typed is saved, while the size line keeps the size of
// the report as it was made.
TEST_F(ReportWindow, EditedReportIsSavedAsEdited) {
    showReport("Ann" + divider);
    reportSizeOutput->value(" Length: 29 bytes.");
    Fl::focus(reportText);
    reportText->position(3);
    typeInto(reportWindow, " and Bob\n");
    saveAs(dir / "edited.txt");
    EXPECT_EQ(readFile(dir / "edited.txt"), "Ann and Bob\n" + divider);
    EXPECT_STREQ(reportSizeOutput->value(), " Length: 29 bytes.");
}

TEST_F(ReportWindow, SaveReplacesAnExistingFileWithoutAsking) {
    writeFile(dir / "old.txt", std::string(5000, 'o'));
    ASSERT_EQ(chmod((dir / "old.txt").c_str(), 0640), 0);
    showReport("new");
    saveAs(dir / "old.txt");
    EXPECT_EQ(readFile(dir / "old.txt"), "new");
    struct stat st {};
    ASSERT_EQ(stat((dir / "old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // its permissions stay
    EXPECT_EQ(said, std::vector<std::string>{"choose: Save report to file:"});
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"old.txt"});
}

TEST_F(ReportWindow, SaveThroughASymbolicLinkWritesItsTarget) {
    writeFile(dir / "real.txt", "old");
    std::filesystem::create_symlink("real.txt", dir / "link.txt");
    showReport("new");
    saveAs(dir / "link.txt");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(readFile(dir / "real.txt"), "new");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"link.txt", "real.txt"}));
}

TEST_F(ReportWindow, CancelledChooserWritesNothing) {
    showReport("Ann");
    chosenFile = nullptr;
    clickOn(saveReportButton);
    settle();
    EXPECT_EQ(said, std::vector<std::string>{"choose: Save report to file:"});
    EXPECT_TRUE(filesIn(dir.path()).empty());
    EXPECT_EQ(report(), "Ann");
    EXPECT_TRUE(reportWindow->shown());
}

struct Failing {
    const char* name;
    // Prepares the place in `folder` and returns the path to save to.
    std::function<std::string(const std::string& folder)> prepare;
    std::vector<int> reasons;  // any of these errno values
};

void PrintTo(const Failing& f, std::ostream* os) {
    *os << f.name;
}

class FailingSave : public ReportWindow, public ::testing::WithParamInterface<Failing> {};

// A report that cannot be saved is told, with the file's name and the system's reason; the
// report stays in the window, and nothing is left behind: no partial file, no changed file.
TEST_P(FailingSave, AlertsAndLeavesNothingPartial) {
    const std::string path = GetParam().prepare(dir.path());
    const std::set<std::string> before = filesIn(dir.path());
    const std::string oldContent =
        std::filesystem::is_regular_file(path) ? readFile(path) : std::string();
    const std::string text(5000, 'r');
    showReport(text);

    (void)signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (std::string(GetParam().name) == "FullDisk") {
        rlimit small{100, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    saveAs(path);
    setrlimit(RLIMIT_FSIZE, &saved);

    ASSERT_EQ(said.size(), 2u);
    const std::string& alert = said[1];
    EXPECT_EQ(alert.rfind("alert: ", 0), 0u) << alert;
    EXPECT_NE(alert.find(path), std::string::npos) << alert;
    bool reasonTold = false;
    for (int reason : GetParam().reasons) {
        reasonTold = reasonTold || alert.find(std::strerror(reason)) != std::string::npos;
    }
    EXPECT_TRUE(reasonTold) << alert;
    EXPECT_EQ(report(), text);
    EXPECT_TRUE(reportWindow->shown());
    EXPECT_EQ(filesIn(dir.path()), before);
    if (!oldContent.empty()) {
        EXPECT_EQ(readFile(path), oldContent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReportWindow, FailingSave,
    ::testing::Values(
        Failing{"Folder",
                [](const std::string& folder) {
                    std::filesystem::create_directory(folder + "/reports");
                    return folder + "/reports";
                },
                {EISDIR}},
        Failing{"MissingFolder",
                [](const std::string& folder) { return folder + "/nowhere/report.txt"; },
                {ENOENT}},
        Failing{"WriteProtectedPlace",
                [](const std::string&) { return std::string("/sys/quorvelin-report.txt"); },
                {EACCES, EROFS, EPERM}},
        Failing{"FullDisk",
                [](const std::string& folder) {
                    writeFile(folder + "/report.txt", "the report saved last week");
                    return folder + "/report.txt";
                },
                {EFBIG}},
        Failing{
            "FullDevice", [](const std::string&) { return std::string("/dev/full"); }, {ENOSPC}}),
    [](const ::testing::TestParamInfo<Failing>& info) { return std::string(info.param.name); });

}  // namespace
