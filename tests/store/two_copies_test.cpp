// Two running copies of the program changing the data file at the same time: one change at a
// time under the folder's lock (store/DESIGN.md, invariant 2).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/checks.h"
#include "gui/dialogs.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/record_stream.h"
#include "store/recovery.h"
#include "tests/support/files.h"
#include "windows/search/friend_changes.h"

namespace {

using testing_support::exists;
using testing_support::InTempDir;
using testing_support::readFile;
using testing_support::writeFile;

// The book of a copy of the program running in the current directory, its program directory.
store::Folder here(store::FileSystem& fs = store::realFileSystem()) {
    return store::Folder(fs, ".");
}

// Holds the lock that every change of the data file takes, as another running copy would.
class HeldLock {
  public:
    HeldLock() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

struct WaitCase {
    const char* name;
    store::Outcome (*change)();
    std::string after;  // the data file "A|B|" after the change
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class WhileAnotherCopyChanges : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WhileAnotherCopyChanges, AChangeWaitsForTheLockThenGoesOn) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "A|B|");
    HeldLock other;
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.release();
    });
    const store::Outcome outcome = GetParam().change();
    finisher.join();
    EXPECT_TRUE(outcome.changed());
    EXPECT_EQ(outcome.message(), "");
    EXPECT_EQ(readFile("Quorvelin.dat"), GetParam().after);
}

TEST_P(WhileAnotherCopyChanges, AChangeGivesUpAfterAWhileAndSaysWhy) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "A|B|");
    HeldLock other;
    const auto start = std::chrono::steady_clock::now();
    const store::Outcome outcome = GetParam().change();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(outcome.changed());
    EXPECT_NE(outcome.message().find("Another running Quorvelin is changing it"), std::string::npos)
        << outcome.message();
    EXPECT_NE(outcome.message().find("Quorvelin.dat is as it was before."), std::string::npos);
    EXPECT_GE(waited, std::chrono::seconds(1));  // it did wait for the other copy
    EXPECT_EQ(readFile("Quorvelin.dat"), "A|B|");
    EXPECT_FALSE(exists("Quorvelin.BAK"));
    EXPECT_FALSE(exists("Quorvelin.new"));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WhileAnotherCopyChanges,
    ::testing::Values(WaitCase{"Append", [] { return store::appendFriend(here(), "C"); }, "A|B|C|"},
                      WaitCase{"Remove", [] { return store::removeRecord(here(), 1); }, "B|"},
                      WaitCase{"Replace", [] { return store::replaceRecord(here(), 1, "X"); },
                               "B|X|"}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// At start-up a lone backup is put back only when no other copy is in the middle of a change
// (whose backup it then is).
TEST(StartUpWhileAnotherCopyChanges, LeavesTheOtherCopysBackupAlone) {
    InTempDir dir;
    writeFile("Quorvelin.BAK", "A|");
    {
        HeldLock other;
        const store::Outcome outcome = store::recoverDataFile(here());
        EXPECT_FALSE(outcome.changed());
        EXPECT_FALSE(exists("Quorvelin.dat"));
    }
    EXPECT_TRUE(store::recoverDataFile(here()).changed());
    EXPECT_EQ(readFile("Quorvelin.dat"), "A|");
}

// A friend on display in one copy while the other copy changes the file: the number shown
// counts in the file as it was read. After a rewrite by the other copy it may name another
// friend, so the change is refused; after an append it still names the same one.
struct OtherChange {
    const char* name;
    store::Outcome (*other)();
    bool (*ours)(const store::RecordStream::Place& shown);
    bool refused;
    std::string after;  // from "A|B|C|D|", with "C" (number 3) on display
};

void PrintTo(const OtherChange& c, std::ostream* os) {
    *os << c.name;
}

class FriendOnDisplay : public ::testing::TestWithParam<OtherChange> {};

TEST_P(FriendOnDisplay, ChangeGoesOnlyWhereTheNumberStillHolds) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "A|B|C|D|");
    store::RecordStream browsing;
    browsing.open(store::dataFileName);
    browsing.next();
    browsing.next();
    ASSERT_EQ(browsing.next(), "C");
    browsing.close();  // as Delete and Update do before they change the file

    const OtherChange& c = GetParam();
    if (c.other != nullptr) {
        ASSERT_TRUE(c.other().changed());
    }
    const std::string before = readFile("Quorvelin.dat");
    EXPECT_EQ(c.ours(browsing.recordPlace()), !c.refused);
    EXPECT_EQ(readFile("Quorvelin.dat"), c.refused ? before : c.after);
}

bool removeShown(const store::RecordStream::Place& shown) {
    const store::Outcome outcome = store::removeRecord(here(), 3, &shown);
    if (!outcome.changed()) {
        EXPECT_NE(outcome.message().find("another running Quorvelin has changed Quorvelin.dat"),
                  std::string::npos)
            << outcome.message();
        EXPECT_NE(outcome.message().find("Quorvelin.dat is as it was before."), std::string::npos);
    }
    return outcome.changed();
}

bool replaceShown(const store::RecordStream::Place& shown) {
    return store::replaceRecord(here(), 3, "X", &shown).changed();
}

INSTANTIATE_TEST_SUITE_P(
    OtherCopy, FriendOnDisplay,
    ::testing::Values(
        OtherChange{"NothingRemove", nullptr, removeShown, false, "A|B|D|"},
        OtherChange{"NothingReplace", nullptr, replaceShown, false, "A|B|D|X|"},
        OtherChange{"AppendedRemove", [] { return store::appendFriend(here(), "E"); }, removeShown,
                    false, "A|B|D|E|"},
        OtherChange{"RemovedAnEarlierFriendRemove", [] { return store::removeRecord(here(), 1); },
                    removeShown, true, ""},
        OtherChange{"ReplacedAFriendReplace", [] { return store::replaceRecord(here(), 4, "Y"); },
                    replaceShown, true, ""},
        OtherChange{"RemovedAnotherFriendRemove", [] { return store::removeRecord(here(), 4); },
                    removeShown, true, ""}),
    [](const ::testing::TestParamInfo<OtherChange>& info) { return std::string(info.param.name); });

// The same through the commands that Delete and Update call, with the browsing stream.
TEST(FriendOnDisplay, DeleteAfterAnotherCopysRewriteIsRefusedWithAnAlert) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "A|B|C|");
    std::string alerted;
    dialogs::Handlers handlers = dialogs::fltkHandlers();
    handlers.alert = [&](const char* text) { alerted = text; };
    const dialogs::Handlers saved = dialogs::setHandlers(handlers);
    dataStream.open(store::dataFileName);
    dataStream.next();
    ASSERT_EQ(dataStream.next(), "B");
    recordCounter = 2;
    dataStream.close();
    dataStream.clear();

    ASSERT_TRUE(store::removeRecord(here(), 1).changed());  // the other copy
    const Browsing browsing(dataStream, recordCounter);
    EXPECT_FALSE(removeCurrentRecord(here(), browsing));
    EXPECT_FALSE(replaceCurrentRecord(here(), browsing, "X"));
    dialogs::setHandlers(saved);
    recordCounter = 0;
    EXPECT_NE(alerted.find("another running Quorvelin has changed Quorvelin.dat"),
              std::string::npos)
        << alerted;
    EXPECT_EQ(readFile("Quorvelin.dat"), "B|C|");
}

// The stress test: two processes make thousands of random changes through the store's code at
// the same time. Each change is logged with the number of its turn at the lock (counted in
// memory that both share); making the logged changes one after another in that order on a
// model of the file has to give the data file byte for byte.

enum class Kind { append, remove, replace };

struct Logged {
    long turn = -1;  // -1: the change never held the lock
    int copy = 0;
    int index = 0;
    Kind kind = Kind::append;
    std::int64_t number = 0;
    bool changed = false;
    std::string message;
};

// A text that only this change of this copy writes: no friend can be mistaken for another.
std::string textOf(int copy, int index) {
    std::string text = "copy " + std::to_string(copy) + " friend " + std::to_string(index);
    if (index % 3 == 0) {
        text += "\nsecond line ";
    }
    if (index % 7 == 0) {
        text += std::string("with \0 and \xff", 12);
    }
    return text;
}

// The real file system, but each time the lock is taken the shared count gives this change its
// turn.
class TurnCounting : public store::FileSystem {
  public:
    explicit TurnCounting(std::atomic<long>& turns) : turns_(turns) {}
    int flock(int fd, int operation) override {
        const int result = store::FileSystem::flock(fd, operation);
        if (result == 0 && (operation & LOCK_EX) != 0) {
            turn = turns_.fetch_add(1);
        }
        return result;
    }
    long turn = -1;

  private:
    std::atomic<long>& turns_;
};

std::int64_t countRecords() {
    store::RecordStream stream;
    stream.open(store::dataFileName);
    std::int64_t count = 0;
    while (stream.good() && !stream.next().empty()) {
        ++count;
    }
    return count;
}

// One copy's part, run in a child process; writes its log to copy-<copy>.log.
void runCopy(int copy, int operations, std::atomic<long>& turns) {
    TurnCounting fs(turns);
    std::mt19937 random(static_cast<unsigned>(1000 + copy));
    std::ofstream log("copy-" + std::to_string(copy) + ".log");
    for (int i = 0; i < operations; ++i) {
        const int dice = static_cast<int>(random() % 4);
        const Kind kind = dice < 2 ? Kind::append : dice == 2 ? Kind::remove : Kind::replace;
        const std::int64_t number =
            kind == Kind::append ? 0
                                 : 1 + static_cast<std::int64_t>(
                                           random() % static_cast<unsigned>(countRecords() + 2));
        fs.turn = -1;
        const store::Folder book = here(fs);
        const store::Outcome outcome =
            kind == Kind::append   ? store::appendFriend(book, textOf(copy, i))
            : kind == Kind::remove ? store::removeRecord(book, number)
                                   : store::replaceRecord(book, number, textOf(copy, i));
        std::string message = outcome.message();
        std::replace(message.begin(), message.end(), '\n', ' ');
        log << fs.turn << ' ' << i << ' ' << static_cast<int>(kind) << ' ' << number << ' '
            << outcome.changed() << ' ' << message << '\n';
    }
}

std::vector<Logged> readLog(int copy) {
    std::vector<Logged> entries;
    std::ifstream in("copy-" + std::to_string(copy) + ".log");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Logged e;
        int kind = 0;
        fields >> e.turn >> e.index >> kind >> e.number >> e.changed;
        std::getline(fields, e.message);
        e.copy = copy;
        e.kind = static_cast<Kind>(kind);
        entries.push_back(e);
    }
    return entries;
}

int operationsPerCopy() {
    const char* setting = std::getenv("QUORVELIN_STRESS_OPERATIONS");  // NOLINT(cert-env33-c)
    return setting != nullptr ? std::atoi(setting) : 1500;             // NOLINT(cert-err34-c)
}

TEST(TwoCopiesAtOnce, ThousandsOfChangesEndAsInOneSerialOrder) {
    InTempDir dir;
    const std::string start = "first friend|second friend|third friend|";
    writeFile("Quorvelin.dat", start);
    const int operations = operationsPerCopy();

    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* turns = new (shared) std::atomic<long>(0);
    ASSERT_TRUE(turns->is_lock_free());

    std::vector<pid_t> copies;
    for (int copy = 0; copy < 2; ++copy) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            runCopy(copy, operations, *turns);
            std::_Exit(0);
        }
        copies.push_back(pid);
    }
    for (const pid_t pid : copies) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::munmap(shared, sizeof(std::atomic<long>));

    std::map<long, Logged> byTurn;
    std::map<Kind, int> made;
    int failed = 0;
    for (int copy = 0; copy < 2; ++copy) {
        const std::vector<Logged> log = readLog(copy);
        ASSERT_EQ(log.size(), static_cast<std::size_t>(operations)) << "copy " << copy;
        for (const Logged& e : log) {
            if (!e.changed) {
                // Waiting too long for the other copy is a failure the user is told about, and
                // it changes nothing (the serial order below leaves it out); any other is a
                // fault.
                ++failed;
                EXPECT_NE(e.message.find("Another running Quorvelin is changing it"),
                          std::string::npos)
                    << "copy " << copy << " change " << e.index << ":" << e.message;
                continue;
            }
            ASSERT_GE(e.turn, 0) << "copy " << copy << " changed the file without the lock";
            ASSERT_TRUE(byTurn.emplace(e.turn, e).second) << "two changes had turn " << e.turn;
            ++made[e.kind];
        }
    }

    // The changes one after another, in the order in which they held the lock.
    std::string model = start;
    for (const auto& [turn, e] : byTurn) {
        model = e.kind == Kind::append ? fuzz_checks::rewritten(model, 0, textOf(e.copy, e.index))
                : e.kind == Kind::remove
                    ? fuzz_checks::rewritten(model, e.number, "")
                    : fuzz_checks::rewritten(model, e.number, textOf(e.copy, e.index));
    }
    const std::string actual = readFile("Quorvelin.dat");
    EXPECT_TRUE(actual == model) << "the data file differs from the serial order of the changes";
    EXPECT_FALSE(exists("Quorvelin.BAK"));
    EXPECT_FALSE(exists("Quorvelin.new"));

    // No friend lost, none twice.
    std::multiset<std::string> friends;
    store::RecordStream stream;
    stream.open(store::dataFileName);
    for (std::string_view r = stream.next(); !r.empty(); r = stream.next()) {
        friends.emplace(r);
    }
    for (const std::string& f : friends) {
        EXPECT_EQ(friends.count(f), 1u) << f;
    }
    std::cout << "two copies: " << 2 * operations << " changes (" << made[Kind::append]
              << " appends, " << made[Kind::remove] << " removals, " << made[Kind::replace]
              << " replacements), " << failed << " gave up waiting for the lock, " << friends.size()
              << " friends at the end, equal to one serial order: "
              << (actual == model ? "yes" : "no") << "\n";
}

}  // namespace
