// The child runner that the import window and Sync now share, on small shell scripts: its
// output comes in whole lines whatever pieces the pipe carries, its standard error apart or
// mixed in, its end told with the status once the event loop has read everything, and a child
// that will not stop on SIGTERM ended with SIGKILL.
#include "gui/child_process.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

struct ChildRun {
    gui::ChildProcess child;
    std::vector<std::string> lines;
    bool ended = false;
    int status = 0;

    std::string start(const std::string& script, bool errorsApart, int input = -1) {
        return child.start("/bin/sh", {"sh", "-c", script}, input, errorsApart,
                           {[this](const std::string& line) { lines.push_back(line); },
                            [this](int s) {
                                ended = true;
                                status = s;
                            }});
    }
    // Runs the event loop until the child's end was told; false after `seconds`.
    bool waitForEnd(double seconds = 10) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!ended && std::chrono::steady_clock::now() < until) {
            Fl::wait(0.05);
        }
        return ended;
    }
};

TEST(ChildProcess, LinesErrorsAndStatus) {
    struct Case {
        const char* script;
        bool errorsApart;
        std::vector<std::string> lines;
        std::string errors;
        int exitStatus;
    };
    const Case cases[] = {
        // A line written in pieces, a pause between; a last line without its line feed.
        {"printf 'one\\ntw'; sleep 0.2; printf 'o\\n\\nthree'; echo oops >&2; exit 3",
         true,
         {"one", "two", "", "three"},
         "oops\n",
         3},
        // Standard error mixed in, as the sync shows it.
        {"echo out; sleep 0.1; echo err >&2", false, {"out", "err"}, "", 0},
        // Nothing said at all.
        {"exit 0", true, {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildRun run;
        ASSERT_EQ(run.start(c.script, c.errorsApart), "");
        EXPECT_TRUE(run.child.running());
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_FALSE(run.child.running());
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.child.errors(), c.errors);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), c.exitStatus);
    }
}

// Its standard input is the descriptor given, read from where it stands; without one, nothing.
TEST(ChildProcess, ReadsTheInputGiven) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "from the window\n", 16), 16);
    ::close(fds[1]);
    ChildRun given;
    ASSERT_EQ(given.start("cat; ls /proc/self/fd | wc -l >&2", true, fds[0]), "");
    ::close(fds[0]);
    ASSERT_TRUE(given.waitForEnd());
    EXPECT_EQ(given.lines, std::vector<std::string>{"from the window"});
    // 0, 1, 2 and the one ls opens: no file of the program stays open in the child.
    EXPECT_EQ(given.child.errors(), "4\n");
    ChildRun none;
    ASSERT_EQ(none.start("cat", true), "");
    ASSERT_TRUE(none.waitForEnd());
    EXPECT_TRUE(none.lines.empty());
}

// stop(): SIGTERM, which a child that listens for it answers; one that does not is killed after
// the grace time.
TEST(ChildProcess, StopTermsThenKills) {
    ChildRun listening;
    ASSERT_EQ(listening.start("trap 'echo stopping; exit 5' TERM; echo ready; while :; do sleep "
                              "0.05; done",
                              true),
              "");
    while (listening.lines.empty()) {
        Fl::wait(0.05);
    }
    listening.child.stop(10.0);
    EXPECT_TRUE(listening.child.stopAsked());
    ASSERT_TRUE(listening.waitForEnd(5));
    EXPECT_EQ(listening.lines, (std::vector<std::string>{"ready", "stopping"}));
    ASSERT_TRUE(WIFEXITED(listening.status));
    EXPECT_EQ(WEXITSTATUS(listening.status), 5);

    ChildRun deaf;
    ASSERT_EQ(deaf.start("trap '' TERM; echo ready; while :; do sleep 0.05; done", true), "");
    while (deaf.lines.empty()) {
        Fl::wait(0.05);
    }
    deaf.child.stop(0.3);
    ASSERT_TRUE(deaf.waitForEnd(5));
    ASSERT_TRUE(WIFSIGNALED(deaf.status));
    EXPECT_EQ(WTERMSIG(deaf.status), SIGKILL);
}

TEST(ChildProcess, AProgramThatCannotRunIsToldAtOnce) {
    gui::ChildProcess child;
    EXPECT_EQ(child.start("/no/such/quorvelin-cli", {"quorvelin-cli"}, -1, true, {}),
              "/no/such/quorvelin-cli: No such file or directory");
    EXPECT_FALSE(child.running());
}

}  // namespace
