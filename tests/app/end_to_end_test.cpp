// The real program, started in a program directory under X and used as a person would.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <ostream>
#include <string>

#include "gui/version.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/x11.h"

namespace {

using namespace testing_support;

const char* const mainTitle = QUORVELIN_MAIN_TITLE;

// Each row is one way to end the program, given the X id of the main window. A plain function
// pointer is enough because the lambdas in the table capture nothing.
struct EndCase {
    const char* name;
    void (*end)(unsigned long window);
};

// Parameters print as their names in test listings.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class Ending : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ending, EndsWithStatusZero) {
    ProgramDir dir;
    Process program(dir.path(), dir.executable());
    const unsigned long window = waitForWindow(mainTitle);
    ASSERT_NE(window, 0u) << "the main window did not appear";
    GetParam().end(window);
    EXPECT_EQ(program.waitExit(), 0);
    EXPECT_FALSE(exists(dir / "Quorvelin.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, Ending,
    ::testing::Values(EndCase{"ExitButton", [](unsigned long w) { clickPlace(w, "exitButton"); }},
                      EndCase{"ShortcutX", [](unsigned long w) { pressKeys(w, "x"); }},
                      EndCase{"CloseBox", [](unsigned long w) { requestClose(w); }},
                      EndCase{"Escape", [](unsigned long w) { pressKeys(w, "Escape"); }}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(StartUp, WrongDirectoryAlertsAndEndsWithStatusOne) {
    TempDir dir;
    // A bare TempDir, where the other tests use a ProgramDir, makes this the wrong directory;
    // hence the built executable and not dir.executable().
    Process program(dir.path(), builtExecutable());
    // The alert is the only window that comes up; Enter dismisses it.
    const unsigned long alert = waitForUntitledWindow(program.pid(), 10000);
    ASSERT_NE(alert, 0u) << "no alert appeared";
    EXPECT_EQ(waitForWindow(mainTitle, 200), 0u);
    pressKeys(alert, "Return");
    EXPECT_EQ(program.waitExit(), 1);
    EXPECT_FALSE(exists(dir / "Quorvelin.dat"));
}

// A soft stack limit below what the program needs is raised for the run.
TEST(StartUp, StackLimitIsRaisedToWhatTheProgramNeeds) {
    ProgramDir dir;
    rlimit saved{};
    getrlimit(RLIMIT_STACK, &saved);
    // The soft limit becomes 64 * 1024 = 65536 bytes. The hard limit stays, since an unprivileged
    // process can raise its soft limit only as far as the hard one.
    rlimit low{rlim_t{64} * 1024, saved.rlim_max};
    // A child inherits its parent's limits, so the low one is set before the start and put back
    // right after it, for the test's own process.
    setrlimit(RLIMIT_STACK, &low);
    Process program(dir.path(), dir.executable());
    setrlimit(RLIMIT_STACK, &saved);
    const unsigned long window = waitForWindow(mainTitle);
    ASSERT_NE(window, 0u);
    // Read before the program is told to exit, because its /proc entry goes with it.
    std::ifstream limits("/proc/" + std::to_string(program.pid()) + "/limits");
    std::string line;
    std::string stackLine;
    while (std::getline(limits, line)) {
        if (line.rfind("Max stack size", 0) == 0) {
            stackLine = line;
        }
    }
    // 131072 bytes is twice the 65536 the program was started with.
    EXPECT_NE(stackLine.find("131072"), std::string::npos) << stackLine;
    pressKeys(window, "x");
    EXPECT_EQ(program.waitExit(), 0);
}

}  // namespace
