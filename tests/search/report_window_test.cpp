// The report window under a real X display: its widgets, the scrollbar and saving the report.
#include "search/ui/report_window.h"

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
#include <typeinfo>
#include <vector>

#include "app/main_window.h"
#include "tests/search/window_fixture.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"

namespace {

using namespace testing_support;

class ReportWindow : public WindowTest {
  protected:
    // The length is passed on, so NUL bytes reach the field, and the insertion point and its mark
    // both go to the start. The text is put straight into the field: no search runs and the size
    // line is not filled in.
    void showReport(const std::string& text) {
        reportText->value(text.data(), static_cast<int>(text.size()));
        reportText->position(0, 0);
        reportWindow->show();
        settle();
    }
    // size() gives the length, because value() alone would be cut at the first NUL.
    std::string report() const { return {reportText->value(), std::size_t(reportText->size())}; }
    // Save as..., clicked, with the chooser answering `path`.
    void saveAs(const std::string& path) {
        // Set before the click, since the chooser is answered while the click is handled; set back
        // to null below so that a later click is answered as a cancelled one.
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

TEST_F(ReportWindow, IsBuiltAsDesigned) {
    EXPECT_STREQ(reportWindow->label(), "Quorvelin: the report...");
    EXPECT_EQ(reportWindow->labelsize(), 11);
    EXPECT_TRUE(reportWindow->modal());
    EXPECT_EQ(reportWindow->resizable(), nullptr);
    // typeid looks at the real class of the object, so a subclass of Fl_Double_Window would fail
    // here.
    EXPECT_EQ(typeid(*reportWindow), typeid(Fl_Double_Window));
    EXPECT_FALSE(reportWindow->shown());

    ASSERT_EQ(reportWindow->children(), 5);
    EXPECT_EQ(reportWindow->child(0), reportText);
    EXPECT_EQ(reportWindow->child(1), reportOkButton);
    EXPECT_EQ(reportWindow->child(2), reportScrollbar);
    EXPECT_EQ(reportWindow->child(3), saveReportButton);
    EXPECT_EQ(reportWindow->child(4), reportSizeOutput);

    struct Child {
        Fl_Widget* widget;
        const std::type_info& kind;
        const char* label;
        int labelSize;
    };
    const Child table[] = {
        {reportText, typeid(Fl_Input), "This is the result of your query:", FL_NORMAL_SIZE},
        {reportOkButton, typeid(Fl_Return_Button), "OK", 12},
        {reportScrollbar, typeid(Fl_Scrollbar), nullptr, 12},
        {saveReportButton, typeid(Fl_Button), "Save as...", 12},
        {reportSizeOutput, typeid(Fl_Output), nullptr, 12},
    };
    for (const Child& g : table) {
        SCOPED_TRACE(g.label ? g.label : "unlabelled");
        EXPECT_EQ(typeid(*g.widget), g.kind);
        if (g.label == nullptr) {
            EXPECT_EQ(g.widget->label(), nullptr);
        } else {
            EXPECT_STREQ(g.widget->label(), g.label);
        }
        EXPECT_EQ(g.widget->labelsize(), g.labelSize);
        EXPECT_TRUE(g.widget->active());
        EXPECT_EQ(g.widget->tooltip(), nullptr);
    }
    EXPECT_EQ(reportText->type(), FL_MULTILINE_INPUT);
    EXPECT_FALSE(reportText->readonly());
    EXPECT_EQ(reportText->labeltype(), FL_EMBOSSED_LABEL);
    EXPECT_EQ(reportText->align(), FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
    EXPECT_EQ(reportText->size(), 0);
    EXPECT_EQ(reportScrollbar->type(), FL_VERTICAL);
    EXPECT_EQ(reportScrollbar->minimum(), 0.0);
    // The range is fixed whatever the report's length, so a value stands for a share of the text:
    // 10000 is half.
    EXPECT_EQ(reportScrollbar->maximum(), 20000.0);
    EXPECT_EQ(reportScrollbar->step(), 1.0);
    EXPECT_EQ(reportScrollbar->linesize(), 16);
    EXPECT_FLOAT_EQ(reportScrollbar->slider_size(), 0.08f);
    // The callback runs on each change of the value, so the text follows during a drag and not
    // first at the release.
    EXPECT_EQ(reportScrollbar->when(), FL_WHEN_CHANGED);
    EXPECT_EQ(reportScrollbar->value(), 0);
    EXPECT_EQ(reportSizeOutput->type(), FL_NORMAL_OUTPUT);
    EXPECT_EQ(reportSizeOutput->box(), FL_BORDER_BOX);
    EXPECT_EQ(reportSizeOutput->color(), FL_BACKGROUND_COLOR);
    EXPECT_EQ(reportSizeOutput->selection_color(), FL_BACKGROUND_COLOR);
    EXPECT_EQ(reportSizeOutput->textsize(), 12);
    EXPECT_EQ(reportSizeOutput->size(), 0);
}

// The scrollbar's value stands for a place in the text; the product is taken in single
// precision, so a long report's end can come out one short, and 9639 of 12964 rounds up.
// Every widget inside the window, none over another but those on a frame, every label fitting.
TEST_F(ReportWindow, LayoutHoldsTogether) {
    testing_support::expectGoodLayout(reportWindow);
}

TEST_F(ReportWindow, ScrollbarPutsTheInsertionPointInProportion) {
    struct Case {
        int value;
        int length;
        int place;
    };
    // The place is value / 20000 of the length with the fraction cut off: 10000 of 1001 is 500.5
    // and gives 500. 9639 of 12964 is exactly 6247.9998, but floats there lie about 0.0005 apart,
    // so it becomes 6248. An empty text gives 0 for the values tried.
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
        // Insertion point and mark start apart, as a selection, so the checks show that the
        // callback brings both to one place and leaves nothing selected.
        reportText->position(c.length / 3, c.length / 2);
        reportScrollbar->value(c.value);
        // Setting value() on an FLTK valuator does not run its callback, so it is called by hand.
        reportScrollbar->do_callback();
        EXPECT_EQ(reportText->position(), c.place) << c.value << " of " << c.length;
        EXPECT_EQ(reportText->mark(), c.place) << c.value << " of " << c.length;
    }
}

// As a person moves it: a click on the lower arrow moves one line (16), dragging the slider to
// the bottom reaches the end.
TEST_F(ReportWindow, MovingTheScrollbarMovesTheInsertionPoint) {
    // As long as the scrollbar's range, so value and place are the same number.
    showReport(std::string(20000, 'r'));
    Fl_Scrollbar* s = reportScrollbar;
    const int x = s->x() + s->w() / 2;
    mouseAt(reportWindow, FL_PUSH, x, s->y() + s->h() - 4);
    mouseAt(reportWindow, FL_RELEASE, x, s->y() + s->h() - 4);
    EXPECT_EQ(s->value(), 16);
    EXPECT_EQ(reportText->position(), 16);

    // The upper arrow is as high as the bar is wide; 5 pixels below it lies the slider, still near
    // the top at value 16.
    const int sliderY = s->y() + s->w() + 5;
    mouseAt(reportWindow, FL_PUSH, x, sliderY);
    // Dragging 200 pixels past the bar's end must stop at the maximum, not beyond.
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
    // The empty report must still make a file. The text with a NUL is given its length, 28, or it
    // would end at "NUL".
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
    // Behind "Ann" and before the divider's own line break, so the typed text ends up between
    // them.
    reportText->position(3);
    typeInto(reportWindow, " and Bob\n");
    saveAs(dir / "edited.txt");
    EXPECT_EQ(readFile(dir / "edited.txt"), "Ann and Bob\n" + divider);
    EXPECT_STREQ(reportSizeOutput->value(), " Length: 29 bytes.");
}

TEST_F(ReportWindow, SaveReplacesAnExistingFileWithoutAsking) {
    // Much longer than the new text, so old bytes left after "new" would show.
    writeFile(dir / "old.txt", std::string(5000, 'o'));
    // A fresh file put in its place would usually come out with another mode, so this shows that
    // the old permissions are carried over.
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
    // Renaming a new file onto the chosen path would turn the link into a plain file and leave
    // real.txt old.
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
    // Several where the system decides: creating a file under /sys may be refused as permission
    // denied, read-only or not permitted. One match is enough.
    std::vector<int> reasons;  // any of these errno values
};

void PrintTo(const Failing& f, std::ostream* os) {
    *os << f.name;
}

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from the window fixture.
class FailingSave : public ReportWindow, public ::testing::WithParamInterface<Failing> {};

// A report that cannot be saved is told, with the file's name and the system's reason; the
// report stays in the window, and nothing is left behind: no partial file, no changed file.
TEST_P(FailingSave, AlertsAndLeavesNothingPartial) {
    const std::string path = GetParam().prepare(dir.path());
    // Taken after prepare(), so the files it makes count as there before.
    const std::set<std::string> before = filesIn(dir.path());
    // Only a regular file is read: /dev/full would deliver zero bytes without end.
    const std::string oldContent =
        std::filesystem::is_regular_file(path) ? readFile(path) : std::string();
    const std::string text(5000, 'r');
    showReport(text);

    (void)signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the size limit fails with EFBIG instead of killing the
    // test program. The limit of 100 bytes set below is far under the report's 5000, so the save
    // breaks off partway.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (std::string(GetParam().name) == "FullDisk") {
        // The hard limit stays as it was; an unprivileged process could not raise it again.
        rlimit small{100, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    saveAs(path);
    // Put back at once, because the limit holds for the whole process and a failed ASSERT below
    // leaves the test.
    setrlimit(RLIMIT_FSIZE, &saved);

    // The chooser's question and one alert. ASSERT, since said[1] is read next.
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

// FullDisk and FullDevice fail as the data goes in, while the other three places refuse the file
// itself. FullDisk also starts from an old report, which has to survive the failed save whole.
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
