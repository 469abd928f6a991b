// Start-up: the check that the program runs in its own directory, and what the executable
// carries.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "gui/dialogs.h"
#include "gui/version.h"
#include "tests/support/files.h"
#include "windows/search/browsing.h"

namespace {

using testing_support::exists;
using testing_support::InTempDir;
using testing_support::readFile;
using testing_support::writeFile;

// Alerts go to standard error, where the death tests look for them.
class AlertsToStandardError : public ::testing::Test {
  protected:
    void SetUp() override {
        dialogs::Handlers h;
        h.alert = [](const char* text) { (void)std::fprintf(stderr, "ALERT[%s]\n", text); };
        previous_ = dialogs::setHandlers(h);
    }
    void TearDown() override { dialogs::setHandlers(previous_); }

  private:
    dialogs::Handlers previous_;
};

// Runs the check as an ordinary user would, so that file permissions count even for root.
void checkAsOrdinaryUser() {
    if (geteuid() == 0) {
        setfsgid(65534);
        setfsuid(65534);
    }
    checkWorkingDirectory();
    setfsuid(0);
    setfsgid(0);
}

struct StartCase {
    const char* name;
    std::function<void()> prepare;  // runs in the current directory
    bool passes;
};

// Parameters print as their names in test listings.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkingDirectoryCheck : public AlertsToStandardError,
                              public ::testing::WithParamInterface<StartCase> {};

TEST_P(WorkingDirectoryCheck, PassesOrAlertsAndExitsWithStatusOne) {
    InTempDir dir;
    chmod(".", 0755);
    GetParam().prepare();
    if (GetParam().passes) {
        checkAsOrdinaryUser();
        // The stream is left closed and good, as it was built.
        EXPECT_TRUE(dataStream.good());
        EXPECT_FALSE(dataStream.isOpen());
    } else {
        const std::string expected = "ALERT\\[" + std::string(wrongDirectoryText) + "\\]";
        std::string pattern;
        for (char c : expected) {
            pattern += (c == '.') ? std::string("\\.") : std::string(1, c);
        }
        EXPECT_EXIT(checkAsOrdinaryUser(), ::testing::ExitedWithCode(1), pattern);
    }
    // Start-up never makes a data file.
    EXPECT_FALSE(exists("Quorvelin.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    HelpDocument, WorkingDirectoryCheck,
    ::testing::Values(StartCase{"Readable",
                                [] { writeFile("Quorvelin.help.html", "<html></html>"); }, true},
                      StartCase{"Empty", [] { writeFile("Quorvelin.help.html", ""); }, true},
                      StartCase{"Missing", [] {}, false},
                      StartCase{"Unreadable",
                                [] {
                                    writeFile("Quorvelin.help.html", "<html></html>");
                                    chmod("Quorvelin.help.html", 0);
                                },
                                false},
                      StartCase{"ADirectory", [] { mkdir("Quorvelin.help.html", 0755); }, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The version marker names the program and its version, then the day.
TEST(Executable, CarriesBothMarkers) {
    const std::string binary = readFile(std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin");
    EXPECT_NE(binary.find(std::string("$STACK:131072\n") + '\0'), std::string::npos);
    const std::string version = QUORVELIN_VERSION_MARKER;
    EXPECT_EQ(
        version.rfind(std::string("$VER:") + QUORVELIN_NAME + " " + QUORVELIN_VERSION + " ", 0), 0u)
        << version;
    EXPECT_NE(binary.find(version + '\0'), std::string::npos);
}

void ensureStackUnderLowHardLimit() {
    const rlimit hard{rlim_t{64} * 1024, rlim_t{64} * 1024};
    setrlimit(RLIMIT_STACK, &hard);
    std::exit(ensureStackSize(neededStackBytes) ? 0 : 3);
}

TEST(Stack, LowSoftLimitIsRaisedAndHardLimitBelowItRefused) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
    rlimit low{rlim_t{64} * 1024, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &low), 0);
    EXPECT_TRUE(ensureStackSize(neededStackBytes));
    rlimit now{};
    getrlimit(RLIMIT_STACK, &now);
    EXPECT_EQ(now.rlim_cur, neededStackBytes);
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);

    // A hard limit below the need cannot be raised again, so try it in a child.
    EXPECT_EXIT(ensureStackUnderLowHardLimit(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
