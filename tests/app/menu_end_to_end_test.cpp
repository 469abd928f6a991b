// The real program under X, its menu used as a person would: a right click and the keyboard open
// it, a contact file imported through the file chooser, the book exported, the trash window's
// Restore and Empty trash, a merge in the duplicates window taken back, files dragged from a drag
// source written for the test (the X drag-and-drop protocol), files handed over by the quorvelin
// command, and Sync now with a stand-in for quorvelin-cli.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/version.h"
#include "store/trash_format.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/widget_places.h"
#include "tests/support/x11.h"

namespace {

using namespace testing_support;

const char* const mainTitle = QUORVELIN_MAIN_TITLE;
const char* const importTitle = "Import contacts";

std::string card(const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nEND:VCARD\r\n";
}

bool eventually(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Whether a child process of `parent` runs with `word` among its arguments.
bool childRuns(pid_t parent, const std::string& word) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;  // not a process, or one that has ended
        }
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size() ||
            std::strtol(line.c_str() + close + 4, nullptr, 10) != parent) {
            continue;
        }
        std::ifstream command(entry.path() / "cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(command)),
                                    std::istreambuf_iterator<char>());
        if (arguments.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class MenuProgram : public ::testing::Test {
  protected:
    void start(const std::string& data, const std::string& executable = "") {
        writeFile(dir / "Quorvelin.dat", data);
        program = std::make_unique<Process>(dir.path(),
                                            executable.empty() ? dir.executable() : executable);
        mainWindow = waitForWindow(mainTitle);
        ASSERT_NE(mainWindow, 0u) << "the main window did not appear";
    }
    // Waits for a message box, a question or the menu (windows without a title); its id.
    unsigned long untitled() { return waitForUntitledWindow(program->pid(), 10000); }
    // Answers the box that is up with `keys` and waits until it is gone.
    void answerBox(const std::string& keys) {
        const unsigned long box = untitled();
        ASSERT_NE(box, 0u) << "no message box appeared";
        pressKeys(box, keys);
        EXPECT_TRUE(waitForUntitledWindowsGone(program->pid(), 5000));
    }
    // Imports from the preview (Enter) and answers the box that tells the result. Import takes
    // no key while the preview's child process still reads the file, which can last seconds on
    // a busy machine: Enter waits until the child has ended and the window has heard of it.
    void importFrom(unsigned long preview) {
        EXPECT_TRUE(eventually([&] { return !childRuns(program->pid(), "--preview"); }, 60000))
            << "the preview did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pressKeys(preview, "Return");
        answerBox("Return");
    }
    void exitProgram() {
        pressKeys(mainWindow, "x");
        EXPECT_EQ(program->waitExit(), 0);
    }
    std::string data() const { return readFile(dir / "Quorvelin.dat"); }

    ProgramDir dir;
    std::unique_ptr<Process> program;
    unsigned long mainWindow = 0;
};

// A right click anywhere on the main window, on a button too, opens the menu (and presses no
// button); the arrow keys and Enter choose Trash.... There Restore brings the selected friend
// back, and Empty trash asks first.
TEST_F(MenuProgram, RightClickOpensTheMenuAndTheTrashWindowRestoresAndEmpties) {
    // Entries of today, which no change drops as expired.
    const std::time_t now = std::time(nullptr);
    writeFile(
        dir / "Quorvelin.trash",
        store::trashEntryBytes(store::TrashEntry::Kind::deleted, now - 60, "Bob\nbob@example.org") +
            store::trashEntryBytes(store::TrashEntry::Kind::deleted, now, "Carl"));
    start("Ann|");
    const WidgetPlace onNew = widgetPlace("newButton");
    xdotool("mousemove --sync --window " + std::to_string(mainWindow) + " " +
            std::to_string(onNew.x) + " " + std::to_string(onNew.y) + " click 3");
    const unsigned long menu = untitled();
    ASSERT_NE(menu, 0u) << "no menu appeared";
    EXPECT_EQ(waitForWindow("Insert New", 300), 0u) << "the right click pressed New";
    xdotool("key --delay 50 Down Down Down Return");
    const unsigned long trash = waitForWindow("Trash");
    ASSERT_NE(trash, 0u) << "Trash... did not open the trash window";

    clickPlace(trash, "trashList.firstLine");  // Carl, the newest
    clickPlace(trash, "trashRestoreButton");
    EXPECT_TRUE(eventually([this] { return data() == "Ann|Carl|"; })) << data();
    clickPlace(trash, "trashEmptyButton");
    answerBox("Escape");  // No
    EXPECT_TRUE(exists(dir / "Quorvelin.trash"));
    xdotool("mousemove 0 0");  // xdotool waits for the pointer to move to the same place again
    clickPlace(trash, "trashEmptyButton");
    answerBox("Return");  // Yes
    EXPECT_TRUE(eventually([this] { return !exists(dir / "Quorvelin.trash"); }));
    clickPlace(trash, "trashCloseButton");
    EXPECT_TRUE(waitForWindowGone("Trash"));
    EXPECT_EQ(data(), "Ann|Carl|");
    exitProgram();
}

// Find duplicates... chosen from the menu with the keyboard: the pair shown, Merge makes one
// friend of it, Close; then Ctrl+Z takes the merge back, byte for byte.
TEST_F(MenuProgram, MergeInTheDuplicatesWindowAndUndoIt) {
    const std::string book =
        "Zed|Ann Smith\nann@example.org\n|Ann S.\nANN@example.org\n+44 20 7946 0958|";
    start(book);
    pressKeys(mainWindow, "Menu");
    ASSERT_NE(untitled(), 0u) << "no menu appeared";
    // Import, Export, Trash, Undo, then Find duplicates... (Sync now is hidden).
    xdotool("key --delay 50 Down Down Down Down Down Return");
    const unsigned long duplicates = waitForWindow("Find duplicates");
    ASSERT_NE(duplicates, 0u) << "Find duplicates... did not open its window";
    EXPECT_EQ(data(), book);
    clickPlace(duplicates, "duplicatesMergeButton");
    EXPECT_TRUE(eventually([this] {
        return data() ==
               "Zed|Ann Smith\nann@example.org\nAnn S.\nANN@example.org\n+44 20 7946 0958\n|";
    })) << data();
    clickPlace(duplicates, "duplicatesCloseButton");
    EXPECT_TRUE(waitForWindowGone("Find duplicates"));

    pressKeys(mainWindow, "ctrl+z");
    answerBox("Return");  // "Undo took back the merge of 2 friends."
    EXPECT_EQ(data(), book);
    exitProgram();
}

// The Menu key and Shift+F10 open the menu too; Escape closes it and nothing happens.
TEST_F(MenuProgram, MenuKeyAndShiftF10OpenTheMenu) {
    start("Ann|");
    for (const char* keys : {"Menu", "shift+F10"}) {
        SCOPED_TRACE(keys);
        pressKeys(mainWindow, keys);
        ASSERT_NE(untitled(), 0u) << "no menu appeared";
        xdotool("key Escape");
        EXPECT_TRUE(waitForUntitledWindowsGone(program->pid(), 5000));
    }
    EXPECT_NE(waitForWindow(mainTitle, 500), 0u);
    exitProgram();
}

// Ctrl+I: the file chosen in the chooser, its preview, Import (Enter), and the result told;
// then Ctrl+Z takes the import back.
TEST_F(MenuProgram, ImportThroughTheFileChooser) {
    writeFile(dir / "friends.vcf", card("Ann") + card("Dora") + card("Emil"));
    start("Ann|");
    pressKeys(mainWindow, "ctrl+i");
    const unsigned long chooser = waitForWindow("Import contacts from:");
    ASSERT_NE(chooser, 0u) << "the file chooser did not appear";
    // The chooser opens in the program directory: add the file's name to it.
    pressKeys(chooser, "End");
    typeText(chooser, "friends.vcf");
    pressKeys(chooser, "Return");
    const unsigned long preview = waitForWindow(importTitle);
    ASSERT_NE(preview, 0u) << "the preview did not appear";
    importFrom(preview);
    EXPECT_TRUE(waitForWindowGone(importTitle));
    EXPECT_EQ(data(), "Ann|Dora|Emil|");
    // Ctrl+Z takes the whole import back: its friends go to the trash.
    pressKeys(mainWindow, "ctrl+z");
    answerBox("Return");
    EXPECT_EQ(data(), "Ann|");
    const CommandResult listed =
        runCommand(shellQuote(std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli") + " --dir " +
                   shellQuote(dir.path()) + " trash 2>&1");
    EXPECT_NE(listed.output.find("Dora"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Emil"), std::string::npos) << listed.output;
    exitProgram();
}

// Ctrl+E: the save chooser offers friends.vcf; the export window, Export (Enter), the count.
// Then CSV chosen in the window.
TEST_F(MenuProgram, ExportThroughTheSaveChooser) {
    start("Ann\nann@example.org|Bob|");
    for (const bool csv : {false, true}) {
        pressKeys(mainWindow, "ctrl+e");
        const unsigned long chooser = waitForWindow("Export contacts to:");
        ASSERT_NE(chooser, 0u) << "the save chooser did not appear";
        pressKeys(chooser, "Return");
        const unsigned long window = waitForWindow("Export contacts");
        ASSERT_NE(window, 0u) << "the export window did not appear";
        if (csv) {
            clickPlace(window, "exportCsvButton");
        }
        clickPlace(window, "exportButton");
        answerBox("Return");
        EXPECT_TRUE(waitForWindowGone("Export contacts"));
    }
    const std::string vcard = readFile(dir / "friends.vcf");
    EXPECT_EQ(vcard.rfind("BEGIN:VCARD", 0), 0u) << vcard;
    EXPECT_NE(vcard.find("FN:Bob"), std::string::npos);
    EXPECT_NE(readFile(dir / "friends.csv").find("Quorvelin Text"), std::string::npos);
    exitProgram();
}

// Files dragged from another program (its text/uri-list) and dropped on the main window open
// the preview.
TEST_F(MenuProgram, FilesDroppedThroughTheDragAndDropProtocol) {
    const std::string file = dir / "dropped friends.vcf";
    writeFile(file, card("Gina") + card("Hugo"));
    start("Ann|");
    const WidgetPlace at = widgetPlace("fileInfoButton");
    const CommandResult dropped =
        runCommand(shellQuote(QUORVELIN_XDND_SOURCE) + ' ' + std::to_string(mainWindow) + ' ' +
                   std::to_string(at.x) + ' ' + std::to_string(at.y) + " text/uri-list " +
                   shellQuote("file://" + dir.path() + "/dropped%20friends.vcf\r\n") + " 2>&1");
    EXPECT_EQ(dropped.status, 0) << dropped.output;
    const unsigned long preview = waitForWindow(importTitle);
    ASSERT_NE(preview, 0u) << "the drop did not open the preview";
    importFrom(preview);
    EXPECT_EQ(data(), "Ann|Gina|Hugo|");

    // vCard text dragged from an editor.
    const CommandResult text =
        runCommand(shellQuote(QUORVELIN_XDND_SOURCE) + ' ' + std::to_string(mainWindow) + ' ' +
                   std::to_string(at.x) + ' ' + std::to_string(at.y) + " UTF8_STRING " +
                   shellQuote(card("Ida")) + " 2>&1");
    EXPECT_EQ(text.status, 0) << text.output;
    ASSERT_NE(waitForWindow(importTitle), 0u) << "the dropped text did not open the preview";
    importFrom(waitForWindow(importTitle));
    EXPECT_EQ(data(), "Ann|Gina|Hugo|Ida|");
    exitProgram();
}

// The quorvelin command with files, as the file manager runs it: it starts the program with the
// preview of the files; run again while the program runs, it hands the next file to that one,
// which shows it once the first preview is closed.
TEST_F(MenuProgram, QuorvelinCommandOpensFilesInTheRunningProgram) {
    // An installation in a folder of its own: bin/quorvelin and lib/quorvelin/.
    TempDir prefix;
    ASSERT_EQ(::mkdir((prefix / "bin").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((prefix / "lib").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((prefix / "lib/quorvelin").c_str(), 0755), 0);
    layProgramFiles(prefix / "lib/quorvelin");
    writeFile(prefix / "bin/quorvelin",
              readFile(std::string(QUORVELIN_SOURCE_DIR) + "/packaging/quorvelin.sh"));
    ASSERT_EQ(::chmod((prefix / "bin/quorvelin").c_str(), 0755), 0);
    TempDir home;
    writeFile(home / "first.vcf", card("Jan"));
    writeFile(home / "second.csv", "Name\nKim\n");
    const std::string command = "cd " + shellQuote(home.path()) +
                                " && XDG_DATA_HOME=" + shellQuote(home / "data") + ' ' +
                                shellQuote(prefix / "bin/quorvelin") + ' ';

    // Not running yet: the command starts it (env and the command exec, so the process is the
    // program's).
    program = std::make_unique<Process>(
        home.path(), "/usr/bin/env",
        std::vector<std::string>{"XDG_DATA_HOME=" + home / "data", prefix / "bin/quorvelin",
                                 "first.vcf", "missing.vcf"});
    mainWindow = waitForWindow(mainTitle);
    ASSERT_NE(mainWindow, 0u) << "the program did not start";
    const unsigned long preview = waitForWindow(importTitle);
    ASSERT_NE(preview, 0u) << "the program did not start with the preview";
    const CommandResult second = runCommand(command + "second.csv 2>&1");
    EXPECT_EQ(second.status, 0) << second.output;
    const CommandResult none = runCommand(command + "missing.vcf 2>&1");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, "quorvelin: missing.vcf: not a file that can be read\n");

    const std::string book = home / "data/quorvelin/Quorvelin.dat";
    importFrom(preview);
    EXPECT_EQ(readFile(book), "Jan|");
    // Then the second file's preview.
    const unsigned long next = waitForWindow(importTitle);
    ASSERT_NE(next, 0u) << "the file handed to the running program was not shown";
    importFrom(next);
    EXPECT_EQ(readFile(book), "Jan|Kim|");
    exitProgram();
    struct stat status {};
    ASSERT_EQ(::stat((home / "data/quorvelin/Quorvelin.open").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// Sync now, offered while the folder holds the sync's configuration, runs the quorvelin-cli
// beside the program's executable in the background: the other windows stay usable, and a
// failure is told with the lines it wrote.
TEST_F(MenuProgram, SyncNowRunsBesideTheWindows) {
    // A copy of the program, so that the stand-in lies beside its executable.
    const std::string executable = dir / "quorvelin-copy";
    writeFile(executable, readFile(builtExecutable()));
    ASSERT_EQ(::chmod(executable.c_str(), 0755), 0);
    writeFile(dir / "quorvelin-cli",
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" > sync-arguments\n"
              "echo 'Reading the vdir'\n"
              "sleep 1.5\n"
              "if [ -e fail ]; then echo 'vdir: Permission denied' >&2; exit 3; fi\n"
              "echo 'In step: 2 friends'\n");
    ASSERT_EQ(::chmod((dir / "quorvelin-cli").c_str(), 0755), 0);
    writeFile(dir / "Quorvelin.vdirsyncer.conf", "[general]\n");
    start("Ann|", executable);

    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "done");
        if (fails) {
            writeFile(dir / "fail", "");
        }
        pressKeys(mainWindow, "Menu");
        ASSERT_NE(untitled(), 0u) << "no menu appeared";
        xdotool("key --delay 50 Up Return");  // the last entry, Sync now
        const unsigned long sync = waitForWindow("Quorvelin: sync");
        ASSERT_NE(sync, 0u) << "the sync window did not appear";
        // While it runs, the main window works.
        pressKeys(mainWindow, "n");
        const unsigned long insert = waitForWindow("Insert New", 1000);
        EXPECT_NE(insert, 0u) << "the main window did not answer while the sync ran";
        if (insert != 0) {
            pressKeys(insert, "Escape");
            waitForWindowGone("Insert New");
        }
        if (fails) {
            answerBox("Return");  // the alert with the error line
        } else {
            EXPECT_EQ(waitForUntitledWindow(program->pid(), 2500), 0u) << "a message came up";
        }
        // Close works once the sync has ended.
        EXPECT_TRUE(eventually([&] {
            // From elsewhere: xdotool waits for the pointer to move, and it may stand there from
            // the round before.
            xdotool("mousemove 0 0");
            clickPlace(sync, "syncCloseButton");
            return windowsTitled("Quorvelin: sync").empty();
        }));
        EXPECT_EQ(readFile(dir / "sync-arguments"), "--dir\n" + dir.path() + "\nsync\n");
    }
    exitProgram();
}

}  // namespace
