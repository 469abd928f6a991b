// Every file-system call of appending, removing and replacing, and of restoring from and emptying
// the trash, made to fail in turn, and the process killed before each call: the friends are never
// lost, and a friend removed is in the book, in the trash or in both, never in neither.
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
#include "store/trash.h"
#include "tests/store/changes.h"
#include "tests/store/scripted_file_system.h"
#include "tests/support/file_bytes.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::Call;
using testing_support::callName;
using testing_support::changed;
using testing_support::deleted;
using testing_support::exists;
using testing_support::Fault;
using testing_support::fileBytes;
using testing_support::FixedTrashClock;
using testing_support::importFriends;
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
    // An import: while it was cut off its journal stands for the friends before it, and the
    // next start cuts the data file back to them.
    bool journaled = false;
    // The trash before and after the change, and after a change that failed (when it was
    // written afresh without the expired or damaged parts; otherwise it is as before).
    std::optional<std::string> trash = std::nullopt;
    std::optional<std::string> trashAfter = std::nullopt;
    std::optional<std::optional<std::string>> trashPruned = std::nullopt;
    // The change takes the friend out of the trash after it has changed the book (a restore,
    // emptying the trash), rather than putting it in before.
    bool trashLast = false;
    // What a change that found a damaged trash says, and keeps aside.
    std::string note = {};
    std::optional<std::string> damagedAfter = std::nullopt;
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
        if (trash) {
            writeFile(store::trashFileName, *trash);
        }
    }

    std::optional<std::string> pruned() const { return trashPruned.value_or(trash); }

    // Whether `now` may be the trash beside a book that holds `book`.
    bool trashFits(const std::optional<std::string>& now, const std::string& book,
                   bool copyKept) const {
        if (book == after && book != before()) {
            return trashLast ? now == trashAfter || now == trash : now == trashAfter;
        }
        if (trashLast) {
            return book == after ? now == trashAfter || now == trash : now == trash;
        }
        // The book as it was: the friend may be in the trash too when a crash came between, and
        // a part of the entry when the disk failed for good before it could be taken out again
        // (the message says so).
        if (copyKept && now && trashAfter && now->size() >= pruned().value_or("").size() &&
            trashAfter->compare(0, now->size(), *now) == 0) {
            return true;
        }
        return now == trash || now == pruned() || (copyKept && now == trashAfter);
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

const std::string recent = deleted("R", "2024-02-20T08:00:00+00:00");
const std::string older = changed("Q\nq", "2024-02-25T08:00:00-03:00");
const std::string expired = deleted("E", "2024-01-01T08:00:00+00:00");

Scenario withTrash(Scenario s, std::optional<std::string> before, std::optional<std::string> after,
                   std::optional<std::optional<std::string>> pruned = std::nullopt,
                   bool trashLast = false) {
    s.trash = std::move(before);
    s.trashAfter = std::move(after);
    s.trashPruned = std::move(pruned);
    s.trashLast = trashLast;
    return s;
}

Scenario damaged(Scenario s) {
    s.damagedAfter = "junk\n";
    s.note =
        "Quorvelin.trash was damaged: its 5 damaged bytes are kept aside in "
        "Quorvelin.trash.damaged, and the trash goes on with the 1 entry that was whole.";
    return s;
}

// `big` without record number `number`.
std::string bigWithout(int number) {
    std::size_t begin = 0;
    for (int i = 1; i < number; ++i) {
        begin = big.find('|', begin) + 1;
    }
    return big.substr(0, begin) + big.substr(big.find('|', begin) + 1);
}

constexpr int bigMiddle = 3000;
using Clones = ScriptedFileSystem::Clones;

// Record `number` of `big`.
std::string bigRecord(int number) {
    std::size_t begin = 0;
    for (int i = 1; i < number; ++i) {
        begin = big.find('|', begin) + 1;
    }
    return big.substr(begin, big.find('|', begin) - begin);
}

Scenario withClones(Scenario s, Clones clones) {
    s.clones = clones;
    return s;
}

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
    withTrash({"Remove", "A|B||C|\n", std::nullopt,
               [](store::FileSystem& fs) { return store::removeRecord(fs, 2); }, "A|C|\n"},
              std::nullopt, deleted("B")),
    withTrash({"Replace", "A|B|C|", std::nullopt,
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 1, "X"); }, "B|C|X|"},
              std::nullopt, changed("A")),
    withTrash({"RemoveAfterCutOff", std::nullopt, "A|B|C|",
               [](store::FileSystem& fs) { return store::removeRecord(fs, 3); }, "A|B|"},
              std::nullopt, deleted("C")),
    withTrash({"RemoveWithoutLinks", "A|B|C|", std::nullopt,
               [](store::FileSystem& fs) { return store::removeRecord(fs, 2); }, "A|C|", true},
              std::nullopt, deleted("B")),
    withTrash({"ReplaceWithoutLinks", "A|B|C|", std::nullopt,
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 3, "Z\n"); }, "A|B|Z\n|",
               true},
              std::nullopt, changed("C")),
    withTrash({"ReplaceWithoutKernelCopy", big, std::nullopt,
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 1, "last"); },
               bigWithoutFirst + "last|", false, true},
              std::nullopt, changed("friend 0")),
    withTrash({"RemoveBesideATrash", "A|B|", std::nullopt,
               [](store::FileSystem& fs) { return store::removeRecord(fs, 1); }, "B|"},
              recent, recent + deleted("A")),
    withTrash({"ReplaceBesideExpiredEntries", "A|B|", std::nullopt,
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 2, "X"); }, "A|X|"},
              expired + recent + expired, recent + changed("B"), recent),
    damaged(withTrash({"RemoveBesideADamagedTrash", "A|B|", std::nullopt,
                       [](store::FileSystem& fs) { return store::removeRecord(fs, 2); }, "A|"},
                      "junk\n" + recent, recent + deleted("B"), recent)),
    withTrash({"RestoreFromTheTrash", "A|", std::nullopt,
               [](store::FileSystem& fs) { return store::restoreFromTrash(fs, 2); }, "A|R|", false,
               false, true},
              recent + older, older, std::nullopt, true),
    withTrash({"RestoreTheLastEntry", std::nullopt, std::nullopt,
               [](store::FileSystem& fs) { return store::restoreFromTrash(fs, 1); }, "Q\nq|", false,
               false, true},
              older, std::nullopt, std::nullopt, true),
    withTrash({"EmptyTheTrash", "A|", std::nullopt,
               [](store::FileSystem& fs) { return store::emptyTrash(fs); }, "A|"},
              recent + older, std::nullopt, std::nullopt, true),
    {"ImportToFile", "Ann|Bob|", std::nullopt,
     [](store::FileSystem& fs) {
         return importFriends(fs, {"Cy", "Ann", "Dee\nx", "Cy", ""});
     },
     "Ann|Bob|Cy|Dee\nx|", false, false, true, true},
    {"ImportCreatingFile", std::nullopt, std::nullopt,
     [](store::FileSystem& fs) {
         return importFriends(fs, {"A", "B"});
     },
     "A|B|", false, false, true, true},
    {"ImportInBatches", "A|", std::nullopt,
     [](store::FileSystem& fs) {
         // About two texts a batch: later batches compare with what earlier ones wrote.
         return importFriends(fs, {"B", "C", "A", "B", "D", "E", "C", "F"},
                              2 * (sizeof(std::string) + 1));
     },
     "A|B|C|D|E|F|", false, false, true, true},
    {"ImportAfterCutOff", std::nullopt, "Ann|",
     [](store::FileSystem& fs) {
         return importFriends(fs, {"Bob", "Ann"});
     },
     "Ann|Bob|", false, false, true, true},
    {"ImportBehindBigFile", big, std::nullopt,
     [](store::FileSystem& fs) {
         return importFriends(fs, {"friend 1x", "new"});
     },
     big + "new|", false, false, true, true},
    // The bytes before the friend shared with the old file: a clone that fails is a failure,
    // one that the file system refuses becomes a copy.
    withClones(withTrash({"RemoveSharingBlocks", big, std::nullopt,
                          [](store::FileSystem& fs) { return store::removeRecord(fs, bigMiddle); },
                          bigWithout(bigMiddle)},
                         std::nullopt, deleted(bigRecord(bigMiddle))),
               Clones::copied),
    withClones(
        withTrash({"ReplaceWhereBlocksAreNotShared", big, std::nullopt,
                   [](store::FileSystem& fs) { return store::replaceRecord(fs, bigMiddle, "X"); },
                   bigWithout(bigMiddle) + "X|"},
                  std::nullopt, changed(bigRecord(bigMiddle))),
        Clones::refused),
    withClones(withTrash({"RemoveAtThePlaceShown", big, std::nullopt,
                          [](store::FileSystem& fs) {
                              return testing_support::removeShown(store::realFileSystem(), fs,
                                                                  bigMiddle);
                          },
                          bigWithout(bigMiddle), true},
                         std::nullopt, deleted(bigRecord(bigMiddle))),
               Clones::copied),
};

// The calls that the change makes when nothing fails.
std::vector<Call> callsOf(const Scenario& s) {
    InTempDir dir;
    s.lay();
    ScriptedFileSystem fs;
    s.configure(fs);
    const store::Outcome outcome = s.change(fs);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.message, s.note);
    EXPECT_EQ(fileBytes(store::dataFileName), s.after);
    EXPECT_EQ(fileBytes(store::trashFileName), s.trashAfter);
    EXPECT_EQ(fileBytes(store::damagedTrashFileName), s.damagedAfter);
    EXPECT_FALSE(exists(store::backupFileName));
    EXPECT_FALSE(exists(store::newFileName));
    EXPECT_FALSE(exists(store::newTrashFileName));
    EXPECT_FALSE(exists(store::appendJournalName));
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
    FixedTrashClock clock;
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
            const std::optional<std::string> data = fileBytes(store::dataFileName);
            const std::optional<std::string> backup = fileBytes(store::backupFileName);
            // Bytes that an append wrote cannot be taken back when the disk then fails for good;
            // the old friends are whole and the message says what may be left at the end.
            const bool unfinishedPiece =
                outcome.message.find("unfinished piece") != std::string::npos;
            const bool copyKept = outcome.message.find("may hold a copy") != std::string::npos;
            const std::optional<std::string> trash = fileBytes(store::trashFileName);
            // What the message says beyond the word about a damaged trash.
            std::string rest = outcome.message;
            if (!s.note.empty() && rest.find(s.note) != std::string::npos) {
                rest.erase(rest.find(s.note), s.note.size());
                rest.erase(rest.find_last_not_of('\n') + 1);
            }
            if (outcome.changed) {
                EXPECT_EQ(data, s.after);
                EXPECT_TRUE(s.trashFits(trash, s.after, copyKept)) << outcome.message;
                if (!s.trashLast) {
                    // The trash is written first: a damaged one was set aside and told.
                    EXPECT_EQ(fileBytes(store::damagedTrashFileName), s.damagedAfter);
                    EXPECT_NE(outcome.message.find(s.note), std::string::npos) << outcome.message;
                }
                if (rest.empty()) {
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
                    EXPECT_TRUE(s.trashFits(trash, *data, copyKept)) << outcome.message;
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
            const std::string now = fileBytes(store::dataFileName).value_or("");
            if (unfinishedPiece && !s.journaled) {
                EXPECT_EQ(s.after.substr(0, now.size()), now);
            } else {
                EXPECT_EQ(now, expected);
            }
            EXPECT_FALSE(exists(store::newFileName));
            EXPECT_FALSE(exists(store::appendJournalName));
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
    FixedTrashClock clock;
    const std::size_t count = callsOf(s).size();
    int oldSeen = 0;
    int newSeen = 0;
    int inBoth = 0;  // the book as it was, and the friend in the trash too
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
        const std::optional<std::string> data = fileBytes(store::dataFileName);
        if (!s.noLinks && s.dataFile && !s.journaled) {
            // With links the data file is never missing, not even before the next start.
            EXPECT_TRUE(data == s.before() || data == s.after);
        }
        const store::Outcome recovered = store::recoverDataFile(store::realFileSystem());
        EXPECT_EQ(recovered.message, "");
        const std::string now = fileBytes(store::dataFileName).value_or("");
        const std::optional<std::string> trash = fileBytes(store::trashFileName);
        if (now == s.after) {
            ++newSeen;
        } else {
            EXPECT_EQ(now, s.before());
            ++oldSeen;
        }
        EXPECT_TRUE(s.trashFits(trash, now, true)) << "book " << testing::PrintToString(now)
                                                   << ", trash " << testing::PrintToString(trash);
        if (now != s.after && s.trashAfter != s.trash && trash == s.trashAfter) {
            ++inBoth;
        }
        EXPECT_FALSE(exists(store::newFileName));
        EXPECT_FALSE(exists(store::appendJournalName));
        if (at == count) {
            EXPECT_EQ(now, s.after);
            EXPECT_EQ(trash, s.trashAfter);
            EXPECT_FALSE(exists(store::backupFileName));
        }
    }
    std::printf(
        "%s: %zu crash points covered, %d found the old friends (%d of them with the friend in "
        "the trash too), %d the new ones\n",
        s.name, count + 1, oldSeen, inBoth, newSeen);
}

auto scenarioName = [](const ::testing::TestParamInfo<Scenario>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Changes, Faults, ::testing::ValuesIn(scenarios), scenarioName);
INSTANTIATE_TEST_SUITE_P(Changes, CrashPoints, ::testing::ValuesIn(scenarios), scenarioName);

}  // namespace
