// Bad input, end to end: the real program under X, started in a program directory that holds
// a data file no one should have to meet (random bytes, a million empty records, one record of
// 100 MB, a directory, a pipe, a file it may not read, a read-only folder, a full disk). Each
// time the program starts, File Info answers, adding a friend as a person would either works or
// is refused with an alert, a search and a Delete work on what can be read, nothing that was
// saved is lost, and the program ends normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/checks.h"
#include "gui/version.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/x11.h"

namespace {

using namespace testing_support;

const char* const mainTitle = QUORVELIN_MAIN_TITLE;
const char* const insertTitle = "Insert New";
const char* const newFriend = "Zed";

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// File Info, as a person would: the shortcut, then OK in the message box.
void lookAtFileInfo(pid_t pid, unsigned long mainWindow) {
    pressKeys(mainWindow, "f");
    const unsigned long message = waitForUntitledWindow(pid, 30000);
    ASSERT_NE(message, 0u) << "File Info showed nothing";
    pressKeys(message, "Return");
    ASSERT_TRUE(waitForUntitledWindowsGone(pid, 10000)) << "the File Info message stayed";
}

// GO! in the search window with an empty query, which shows the first friend, then Delete and
// Yes. Returns false when no friend came up or the program said something instead.
void deleteFirstFriend(pid_t pid, unsigned long mainWindow, bool refused) {
    pressKeys(mainWindow, "s");
    const unsigned long search = waitForWindow("Search...");
    ASSERT_NE(search, 0u) << "the search window did not appear";
    pressKeys(search, "Return");
    // The first friend is on display when the search window shows Delete; a message instead
    // (the end of the file) would be an untitled window.
    ASSERT_EQ(waitForUntitledWindow(pid, 3000), 0u) << "no friend came up";
    clickPlace(search, "deleteButton");
    const unsigned long question = waitForUntitledWindow(pid, 30000);
    ASSERT_NE(question, 0u) << "Delete asked nothing";
    pressKeys(question, "Return");
    if (refused) {
        const unsigned long alert = waitForUntitledWindow(pid, 30000);
        ASSERT_NE(alert, 0u) << "the refused removal was not reported";
        pressKeys(alert, "Return");
        ASSERT_TRUE(waitForUntitledWindowsGone(pid, 10000));
    }
    ASSERT_TRUE(waitForWindowGone("Search...", 60000)) << "the search window stayed";
}

// GO! with an empty query where no friend can be read: the search window shows no friend and
// stays until the user closes it (this program's way with a data file that does not open).
void searchShowsNoFriend(pid_t pid, unsigned long mainWindow) {
    pressKeys(mainWindow, "s");
    const unsigned long search = waitForWindow("Search...");
    ASSERT_NE(search, 0u) << "the search window did not appear";
    pressKeys(search, "Return");
    EXPECT_EQ(waitForUntitledWindow(pid, 1500), 0u);
    requestClose(search);
    ASSERT_TRUE(waitForWindowGone("Search..."));
}

// Undoes a mount when it goes away.
class Mounted {
  public:
    explicit Mounted(std::string target) : target_(std::move(target)) {}
    ~Mounted() { ::umount2(target_.c_str(), MNT_DETACH); }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

  private:
    std::string target_;
};

// Where the program runs and what it finds there.
struct Folder {
    TempDir root;
    std::string program = root / "program";  // the program directory
    bool asNobody = false;
    std::unique_ptr<Mounted> mount;
    std::string skip;  // why the case cannot run here, when it cannot

    std::string operator/(const std::string& name) const { return program + "/" + name; }
};

// Some cases need root: to give files to nobody and run the program as nobody, or to mount a
// file system. Anyone else skips them, saying why.
bool haveRoot(Folder& folder, const std::string& why) {
    if (::geteuid() == 0) {
        return true;
    }
    folder.skip = "needs root, to " + why;
    return false;
}

bool runsAsNobody(Folder& folder) {
    folder.asNobody = haveRoot(folder, "run the program as the user nobody");
    return folder.asNobody;
}

// Opens a file, or a folder with everything in it, to everyone for reading (and running, where
// the owner may run or enter it).
void openToAll(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const auto open = [](const fs::path& p) {
        const fs::perms own = fs::status(p).permissions();
        fs::perms added = fs::perms::group_read | fs::perms::others_read;
        if ((own & fs::perms::owner_exec) != fs::perms::none) {
            added |= fs::perms::group_exec | fs::perms::others_exec;
        }
        fs::permissions(p, added, fs::perm_options::add);
    };
    open(path);
    if (fs::is_directory(path)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
            open(entry.path());
        }
    }
}

// The program's files as copies that nobody may read. Linked, they would lie in the build tree,
// which nobody cannot reach when the checkout is inside a private folder.
void copyProgramFilesForNobody(const Folder& folder) {
    namespace fs = std::filesystem;
    for (const char* name : {"quorvelin", "Quorvelin.help.html", "images"}) {
        const fs::path path = folder / name;
        if (fs::is_symlink(path)) {
            const fs::path target = fs::canonical(path);
            fs::remove(path);
            fs::copy(target, path, fs::copy_options::recursive);
        }
        openToAll(path);
    }
}

// The leak checker's options with its suppressions file copied to `copy`, which nobody may read:
// the original may lie in the checkout (tests/lsan.supp), out of nobody's reach.
std::string withSuppressionsAt(const std::string& options, const std::string& copy) {
    const std::string key = "suppressions=";
    std::string result;
    std::size_t at = 0;
    while (at <= options.size()) {
        std::size_t end = options.find(':', at);
        if (end == std::string::npos) {
            end = options.size();
        }
        std::string option = options.substr(at, end - at);
        if (option.compare(0, key.size(), key) == 0) {
            std::filesystem::copy_file(option.substr(key.size()), copy);
            openToAll(copy);
            option = key + copy;
        }
        result += (result.empty() ? "" : ":") + option;
        at = end + 1;
    }
    return result;
}

// Lets nobody reach the program directory, the X display and the leak checker's suppressions.
std::vector<std::string> nobodysCommand(const Folder& folder) {
    ::chmod(folder.root.path().c_str(), 0755);
    copyProgramFilesForNobody(folder);
    std::vector<std::string> command{"/usr/bin/env"};
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) {  // NOLINT(cert-env33-c)
        command.push_back("LSAN_OPTIONS=" + withSuppressionsAt(lsan, folder.root / "lsan.supp"));
    }
    if (const char* xauthority = std::getenv("XAUTHORITY")) {  // NOLINT(cert-env33-c)
        const std::string copy = folder.root / "Xauthority";
        std::filesystem::copy_file(xauthority, copy);
        EXPECT_EQ(::chown(copy.c_str(), nobody, nogroup), 0);
        command.push_back("XAUTHORITY=" + copy);
    }
    for (const char* arg :
         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}) {
        command.emplace_back(arg);
    }
    command.push_back(folder / "quorvelin");
    return command;
}

enum class Deleting { skipped, works, refused };

struct BadInput {
    const char* name;
    void (*lay)(Folder& folder);
    bool refused;  // adding a friend is refused with an alert
    bool alertAtStart = false;
    Deleting deleting = Deleting::skipped;  // the first friend, through the search window
};

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

std::optional<std::string> contents(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return readFile(path);
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, NoCrashNoHangNothingLost) {
    const BadInput& input = GetParam();
    Folder folder;
    std::filesystem::create_directory(folder.program);
    layProgramFiles(folder.program);
    input.lay(folder);
    if (!folder.skip.empty()) {
        GTEST_SKIP() << folder.skip;
    }
    const std::optional<std::string> before = contents(folder / "Quorvelin.dat");
    const std::optional<std::string> backupBefore = contents(folder / "Quorvelin.BAK");

    std::vector<std::string> command =
        folder.asNobody ? nobodysCommand(folder) : std::vector<std::string>{folder / "quorvelin"};
    const std::string executable = command.front();
    command.erase(command.begin());
    Process program(folder.program, executable, command);

    if (input.alertAtStart) {
        const unsigned long alert = waitForUntitledWindow(program.pid(), 15000);
        ASSERT_NE(alert, 0u) << "no alert at start-up";
        pressKeys(alert, "Return");
    }
    const unsigned long mainWindow = waitForWindow(mainTitle, 30000);
    ASSERT_NE(mainWindow, 0u) << "the main window did not appear";
    lookAtFileInfo(program.pid(), mainWindow);

    clickPlace(mainWindow, "newButton");
    unsigned long insert = waitForWindow(insertTitle);
    ASSERT_NE(insert, 0u) << "New did not open the insert window";
    clickPlace(insert, "insertText");
    typeText(insert, newFriend);
    clickPlace(insert, "insertOkButton");

    const unsigned long alert = waitForUntitledWindow(program.pid(), input.refused ? 15000 : 1000);
    if (input.refused) {
        ASSERT_NE(alert, 0u) << "the refused friend was not reported";
        pressKeys(alert, "Return");
        // The insert window is back with the text, to try again later.
        insert = waitForWindow(insertTitle);
        ASSERT_NE(insert, 0u);
        clickPlace(insert, "insertCancelButton");
        ASSERT_TRUE(waitForWindowGone(insertTitle));
        EXPECT_EQ(contents(folder / "Quorvelin.dat"), before);
    } else {
        EXPECT_EQ(alert, 0u) << "an alert came up for a friend that was added";
        ASSERT_TRUE(waitForWindowGone(insertTitle));
        const std::optional<std::string> after = contents(folder / "Quorvelin.dat");
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(*after == before.value_or("") + newFriend + "|")
            << "the data file is not the old one with the new friend behind it";
    }
    if (input.deleting != Deleting::skipped) {
        const std::optional<std::string> friends = contents(folder / "Quorvelin.dat");
        ASSERT_TRUE(friends.has_value());
        deleteFirstFriend(program.pid(), mainWindow, input.deleting == Deleting::refused);
        const std::optional<std::string> left = contents(folder / "Quorvelin.dat");
        EXPECT_TRUE(left == (input.deleting == Deleting::refused
                                 ? *friends
                                 : fuzz_checks::rewritten(*friends, 1, "")))
            << "Delete did not remove exactly the first friend";
        EXPECT_FALSE(exists(folder / "Quorvelin.BAK"));
    } else if (input.refused) {
        searchShowsNoFriend(program.pid(), mainWindow);
        EXPECT_EQ(contents(folder / "Quorvelin.dat"), before);
    }
    // Whatever happened, nothing saved went missing.
    if (backupBefore && !before) {
        const std::optional<std::string> data = contents(folder / "Quorvelin.dat");
        const std::optional<std::string> backup = contents(folder / "Quorvelin.BAK");
        EXPECT_TRUE(backup == backupBefore ||
                    (data && data->compare(0, backupBefore->size(), *backupBefore) == 0));
    }

    lookAtFileInfo(program.pid(), mainWindow);
    pressKeys(mainWindow, "x");
    EXPECT_EQ(program.waitExit(std::chrono::seconds(30)), 0);
}

std::string randomBytes(std::size_t size) {
    std::mt19937_64 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

void ownedByNobody(const std::string& path, mode_t mode) {
    EXPECT_EQ(::chown(path.c_str(), nobody, nogroup), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Program, BadInputs,
    ::testing::Values(
        BadInput{
            "RandomBinaryBytes",
            [](Folder& f) { writeFile(f / "Quorvelin.dat", randomBytes(std::size_t{1} << 20)); },
            false, false, Deleting::works},
        BadInput{"MillionEmptyRecords",
                 [](Folder& f) { writeFile(f / "Quorvelin.dat", std::string(1000000, '|')); },
                 false, false, Deleting::works},
        BadInput{"OneRecordOf100MB",
                 [](Folder& f) {
                     writeFile(f / "Quorvelin.dat", std::string(std::size_t{100} << 20, 'r') + "|");
                 },
                 false, false, Deleting::works},
        BadInput{"DirectoryNamedLikeTheDataFile",
                 [](Folder& f) { std::filesystem::create_directory(f / "Quorvelin.dat"); }, true},
        BadInput{"PipeNamedLikeTheDataFile",
                 [](Folder& f) { ASSERT_EQ(::mkfifo((f / "Quorvelin.dat").c_str(), 0644), 0); },
                 true},
        BadInput{"DataFileThatMayNotBeRead",
                 [](Folder& f) {
                     if (!runsAsNobody(f)) {
                         return;
                     }
                     writeFile(f / "Quorvelin.dat", "Ann|Bob|");
                     ::chmod((f / "Quorvelin.dat").c_str(), 0);
                     ownedByNobody(f.program, 0755);
                 },
                 true},
        BadInput{"ReadOnlyFolderWithADataFile",
                 [](Folder& f) {
                     if (!runsAsNobody(f)) {
                         return;
                     }
                     writeFile(f / "Quorvelin.dat", "Ann|Bob|");
                     ownedByNobody(f / "Quorvelin.dat", 0644);
                     ::chmod(f.program.c_str(), 0555);
                 },
                 false, false, Deleting::refused},
        BadInput{"ReadOnlyFolderWithoutADataFile",
                 [](Folder& f) {
                     if (!runsAsNobody(f)) {
                         return;
                     }
                     ::chmod(f.program.c_str(), 0555);
                 },
                 true},
        BadInput{"ReadOnlyFolderWithALoneBackup",
                 [](Folder& f) {
                     if (!runsAsNobody(f)) {
                         return;
                     }
                     writeFile(f / "Quorvelin.BAK", "Ann|Bob|");
                     ownedByNobody(f / "Quorvelin.BAK", 0644);
                     ::chmod(f.program.c_str(), 0555);
                 },
                 true, true},
        BadInput{"ReadOnlyFileSystem",
                 [](Folder& f) {
                     if (!haveRoot(f, "mount a file system")) {
                         return;
                     }
                     writeFile(f / "Quorvelin.dat", "Ann|Bob|");
                     if (::mount(f.program.c_str(), f.program.c_str(), nullptr, MS_BIND, nullptr) !=
                         0) {
                         f.skip = "cannot bind-mount here";
                         return;
                     }
                     f.mount = std::make_unique<Mounted>(f.program);
                     if (::mount(nullptr, f.program.c_str(), nullptr,
                                 MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                         f.skip = "cannot remount read-only here";
                     }
                 },
                 true, false, Deleting::refused},
        BadInput{"FullDisk",
                 [](Folder& f) {
                     if (!haveRoot(f, "mount a file system")) {
                         return;
                     }
                     if (::mount("tmpfs", f.program.c_str(), "tmpfs", 0, "size=256k") != 0) {
                         f.skip = "cannot mount a tmpfs here";
                         return;
                     }
                     f.mount = std::make_unique<Mounted>(f.program);
                     layProgramFiles(f.program);
                     // Friends up to a page boundary, then a file that takes every page left.
                     writeFile(f / "Quorvelin.dat", "b|" + std::string(8189, 'a') + "|");
                     const int fd = ::open((f / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
                     const std::string page(4096, 'f');
                     while (::write(fd, page.data(), page.size()) > 0) {
                     }
                     ::close(fd);
                 },
                 true, false, Deleting::refused}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// The help document taken away while the program runs: Help shows what it can, the program goes
// on, and the friends stay.
TEST(HelpDocument, RemovedAfterStartUp) {
    ProgramDir dir;
    writeFile(dir / "Quorvelin.dat", "Ann|Bob|");
    Process program(dir.path(), dir.executable());
    const unsigned long mainWindow = waitForWindow(mainTitle);
    ASSERT_NE(mainWindow, 0u) << "the main window did not appear";
    std::filesystem::remove(dir / "Quorvelin.help.html");

    // The help viewer says so itself: its page and title become "Error", and the page names
    // the file and the system's reason.
    pressKeys(mainWindow, "h");
    const unsigned long help = waitForWindow("Error");
    ASSERT_NE(help, 0u) << "Help showed no error page";
    requestClose(help);
    ASSERT_TRUE(waitForWindowGone("Error"));
    ASSERT_TRUE(program.running());

    lookAtFileInfo(program.pid(), mainWindow);
    pressKeys(mainWindow, "x");
    EXPECT_EQ(program.waitExit(), 0);
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|Bob|");
}

}  // namespace
