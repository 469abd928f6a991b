// Every file-system call of appending, removing and replacing made to fail in turn, and the
// process killed before each call: the friends are never lost.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/record_stream.h"
#include "tests/store/contents.h"
#include "tests/store/scripted_file_system.h"
#include "tests/support/files.h"

namespace {

using testing_support::Call;
using testing_support::callName;
using testing_support::contents;
using testing_support::exists;
using testing_support::Fault;
using testing_support::InTempDir;
using testing_support::ScriptedFileSystem;
using testing_support::writeFile;

struct Scenario {
    const char* name;
    std::optional<std::string> dataFile;  // before; nothing when there is none
    std::optional<std::string> backup;    // a lone backup left by a change that was cut off
    std::function<store::Outcome(store::FileSystem&)> change;
    std::string after;  // the data file after the change
    bool noLinks = false;
    bool noKernelCopy = false;
    bool appends = false;
    ScriptedFileSystem::Clones clones = ScriptedFileSystem::Clones::real;

    // The friends before the change, wherever they are.
    std::string before() const { return dataFile ? *dataFile : backup.value_or(""); }

    void lay() const {
        if (dataFile) {
            writeFile(store::dataFileName, *dataFile);
        }
        if (backup) {
            writeFile(store::backupFileName, *backup);
        }
    }

    void configure(ScriptedFileSystem& fs) const {
        fs.noLinks = noLinks;
        fs.noKernelCopy = noKernelCopy;
        fs.clones = clones;
    }
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

std::string bigFile() {
    std::string bytes;
    for (int i = 0; bytes.size() < std::size_t{1536} * 1024; ++i) {
        bytes +=
            "friend " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x');
        bytes += '|';
    }
    return bytes;
}

const std::string big = bigFile();
const std::string bigWithoutFirst = big.substr(big.find('|') + 1);

// `big` without record number `number`.
std::string bigWithout(int number) {
    std::size_t begin = 0;
    for (int i = 1; i < number; ++i) {
        begin = big.find('|', begin) + 1;
    }
    return big.substr(0, begin) + big.substr(big.find('|', begin) + 1);
}

// Delete as the search window makes it: a browsing pass read the friend (through the real file
// system; only the change itself meets the faults), and the change gets the place.
store::Outcome removeShown(store::FileSystem& fs, std::int64_t number) {
    store::RecordStream browsing;
    browsing.open(store::dataFileName);
    for (std::int64_t i = 0; i < number; ++i) {
        browsing.next();
    }
    browsing.close();
    const store::RecordStream::Place shown = browsing.recordPlace();
    return store::removeRecord(fs, number, &shown);
}

constexpr int bigMiddle = 3000;
using Clones = ScriptedFileSystem::Clones;

const Scenario scenarios[] = {
    {"AppendToFile", "Ann|", std::nullopt,
     [](store::FileSystem& fs) { return store::appendFriend(fs, "Bob\nBerlin"); },
     "Ann|Bob\nBerlin|", false, false, true},
    {"AppendCreatingFile", std::nullopt, std::nullopt,
     [](store::FileSystem& fs) { return store::appendFriend(fs, "Ann"); }, "Ann|", false, false,
     true},
    {"AppendAfterCutOff", std::nullopt, "Ann|",
     [](store::FileSystem& fs) { return store::appendFriend(fs, "Bob"); }, "Ann|Bob|", false, false,
     true},
    {"Remove", "A|B||C|\n", std::nullopt,
     [](store::FileSystem& fs) { return store::removeRecord(fs, 2); }, "A|C|\n"},
    {"Replace", "A|B|C|", std::nullopt,
     [](store::FileSystem& fs) { return store::replaceRecord(fs, 1, "X"); }, "B|C|X|"},
    {"RemoveAfterCutOff", std::nullopt, "A|B|C|",
     [](store::FileSystem& fs) { return store::removeRecord(fs, 3); }, "A|B|"},
    {"RemoveWithoutLinks", "A|B|C|", std::nullopt,
     [](store::FileSystem& fs) { return store::removeRecord(fs, 2); }, "A|C|", true},
    {"ReplaceWithoutLinks", "A|B|C|", std::nullopt,
     [](store::FileSystem& fs) { return store::replaceRecord(fs, 3, "Z\n"); }, "A|B|Z\n|", true},
    {"ReplaceWithoutKernelCopy", big, std::nullopt,
     [](store::FileSystem& fs) { return store::replaceRecord(fs, 1, "last"); },
     bigWithoutFirst + "last|", false, true},
    // The bytes before the friend shared with the old file: a clone that fails is a failure,
    // one that the file system refuses becomes a copy.
    {"RemoveSharingBlocks", big, std::nullopt,
     [](store::FileSystem& fs) { return store::removeRecord(fs, bigMiddle); },
     bigWithout(bigMiddle), false, false, false, Clones::copied},
    {"ReplaceWhereBlocksAreNotShared", big, std::nullopt,
     [](store::FileSystem& fs) { return store::replaceRecord(fs, bigMiddle, "X"); },
     bigWithout(bigMiddle) + "X|", false, false, false, Clones::refused},
    {"RemoveAtThePlaceShown", big, std::nullopt,
     [](store::FileSystem& fs) { return removeShown(fs, bigMiddle); }, bigWithout(bigMiddle), true,
     false, false, Clones::copied},
};

// The calls that the change makes when nothing fails.
std::vector<Call> callsOf(const Scenario& s) {
    InTempDir dir;
    s.lay();
    ScriptedFileSystem fs;
    s.configure(fs);
    const store::Outcome outcome = s.change(fs);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(contents(store::dataFileName), s.after);
    EXPECT_FALSE(exists(store::backupFileName));
    EXPECT_FALSE(exists(store::newFileName));
    return fs.calls;
}

struct Mode {
    const char* name;
    int error;
    bool forGood;
    bool shortWrite;
};

const Mode modes[] = {
    {"EIO once", EIO, false, false},
    {"EIO for good", EIO, true, false},
    {"ENOSPC once", ENOSPC, false, false},
    {"ENOSPC for good", ENOSPC, true, false},
    {"short write once", ENOSPC, false, true},
    {"short write, then a full disk", ENOSPC, true, true},
};

class Faults : public ::testing::TestWithParam<Scenario> {};

TEST_P(Faults, EveryCallFailingInTurnKeepsTheFriends) {
    const Scenario& s = GetParam();
    const std::vector<Call> calls = callsOf(s);
    int points = 0;
    int reported = 0;
    int warned = 0;      // changes made, with a word about what could not be tidied up
    int unfinished = 0;  // failed appends whose bytes the dead disk kept at the end
    std::map<std::string, int> absorbed;  // faults after which the change still succeeded
    for (std::size_t at = 0; at < calls.size(); ++at) {
        for (const Mode& mode : modes) {
            if (mode.shortWrite && !testing_support::canBeShort(calls[at])) {
                continue;
            }
            SCOPED_TRACE(std::string(mode.name) + " at call " + std::to_string(at) + " (" +
                         callName(calls[at]) + ")");
            InTempDir dir;
            s.lay();
            ScriptedFileSystem fs;
            s.configure(fs);
            fs.fault = Fault{static_cast<int>(at), mode.error, mode.forGood, mode.shortWrite};
            const store::Outcome outcome = s.change(fs);
            ++points;
            ASSERT_TRUE(fs.faultHit);
            const std::optional<std::string> data = contents(store::dataFileName);
            const std::optional<std::string> backup = contents(store::backupFileName);
            // Bytes that an append wrote cannot be taken back when the disk then fails for good;
            // the old friends are whole and the message says what may be left at the end.
            const bool unfinishedPiece =
                outcome.message.find("unfinished piece") != std::string::npos;
            if (outcome.changed) {
                EXPECT_EQ(data, s.after);
                if (outcome.message.empty()) {
                    ++absorbed[callName(calls[at])];
                } else {
                    ++warned;
                    EXPECT_NE(outcome.message.find(std::strerror(mode.error)), std::string::npos)
                        << outcome.message;
                    EXPECT_NE(outcome.message.find("Quorvelin."), std::string::npos)
                        << outcome.message;
                }
            } else {
                ++reported;
                EXPECT_NE(outcome.message.find(std::strerror(mode.error)), std::string::npos)
                    << outcome.message;
                EXPECT_NE(outcome.message.find("Quorvelin."), std::string::npos) << outcome.message;
                if (unfinishedPiece) {
                    ++unfinished;
                    EXPECT_TRUE(s.appends && mode.forGood) << outcome.message;
                    ASSERT_TRUE(data.has_value());
                    EXPECT_GE(data->size(), s.before().size());
                    EXPECT_EQ(s.after.substr(0, data->size()), *data);
                } else if (data) {
                    EXPECT_EQ(*data, s.before()) << outcome.message;
                } else {
                    // The backup holds the friends: either it did from the start, or the
                    // rename without links moved the data file aside, and the message says so.
                    EXPECT_EQ(backup.value_or(""), s.before()) << outcome.message;
                    if (s.dataFile && !s.before().empty()) {
                        EXPECT_NE(outcome.message.find("Quorvelin.BAK"), std::string::npos)
                            << outcome.message;
                    }
                }
            }
            // The next start of the program.
            store::recoverDataFile(store::realFileSystem());
            const std::string expected = outcome.changed ? s.after : s.before();
            const std::string now = contents(store::dataFileName).value_or("");
            if (unfinishedPiece) {
                EXPECT_EQ(s.after.substr(0, now.size()), now);
            } else {
                EXPECT_EQ(now, expected);
            }
            EXPECT_FALSE(exists(store::newFileName));
        }
    }
    std::string absorbedList;
    for (const auto& [call, count] : absorbed) {
        absorbedList += " " + call + " x" + std::to_string(count);
    }
    std::printf(
        "%s: %zu calls, %d fault points covered: %d failures reported (%d of them with a piece "
        "of the new text left at the end), %d changes made with a warning, %d faults absorbed "
        "by a change that completed:%s\n",
        s.name, calls.size(), points, reported, unfinished, warned, points - reported - warned,
        absorbedList.empty() ? " none" : absorbedList.c_str());
}

class CrashPoints : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashPoints, KilledBeforeEachCallThenStartedAgain) {
    const Scenario& s = GetParam();
    const std::size_t count = callsOf(s).size();
    int oldSeen = 0;
    int newSeen = 0;
    for (std::size_t at = 0; at <= count; ++at) {
        SCOPED_TRACE("killed before call " + std::to_string(at));
        InTempDir dir;
        s.lay();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ScriptedFileSystem fs;
            s.configure(fs);
            fs.beforeCall = [at](int number, Call) {
                if (static_cast<std::size_t>(number) == at) {
                    (void)raise(SIGKILL);
                }
            };
            _exit(s.change(fs).changed ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (at < count) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::optional<std::string> data = contents(store::dataFileName);
        if (!s.noLinks && s.dataFile) {
            // With links the data file is never missing, not even before the next start.
            EXPECT_TRUE(data == s.before() || data == s.after);
        }
        const store::Outcome recovered = store::recoverDataFile(store::realFileSystem());
        EXPECT_EQ(recovered.message, "");
        const std::string now = contents(store::dataFileName).value_or("");
        if (now == s.after) {
            ++newSeen;
        } else {
            EXPECT_EQ(now, s.before());
            ++oldSeen;
        }
        EXPECT_FALSE(exists(store::newFileName));
        if (at == count) {
            EXPECT_EQ(now, s.after);
            EXPECT_FALSE(exists(store::backupFileName));
        }
    }
    std::printf("%s: %zu crash points covered, %d found the old friends, %d the new ones\n", s.name,
                count + 1, oldSeen, newSeen);
}

auto scenarioName = [](const ::testing::TestParamInfo<Scenario>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Changes, Faults, ::testing::ValuesIn(scenarios), scenarioName);
INSTANTIATE_TEST_SUITE_P(Changes, CrashPoints, ::testing::ValuesIn(scenarios), scenarioName);

}  // namespace
