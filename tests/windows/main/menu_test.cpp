// The main window's menu and what it opens, under a real X display, with every message box and
// file chooser answered by the test: the entries and their keys, the import window from the
// chooser to the book, an import stopped from its window while it runs, a drop, the export
// window, the trash window, and the requests that the quorvelin command leaves.
#include <gtest/gtest.h>

// Before X11's headers (through FLTK's), whose macros clash with their names.
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"
#include "tests/windows/window_book.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/open_requests.h"
#include "app/windows.h"
#include "gui/child_process.h"
#include "gui/dialogs.h"
#include "tests/support/ui_events.h"
#include "tests/support/window_layout.h"
#include "windows/export/export_window.h"
#include "windows/import/import_commands.h"
#include "windows/import/import_window.h"
#include "windows/info/info_window.h"
#include "windows/main/main_menu.h"
#include "windows/main/main_window.h"
#include "windows/sync/sync_commands.h"
#include "windows/sync/sync_window.h"
#include "windows/trash/trash_window.h"

namespace {

using testing_support::clickOn;
using testing_support::exists;
using testing_support::readFile;
using testing_support::settle;
using testing_support::shownText;
using testing_support::writeFile;

std::string card(const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nEND:VCARD\r\n";
}

// A key with modifiers pressed in `window`, as the toolkit gets it from X.
void pressKeyWith(Fl_Window* window, int key, int state, const char* text = "") {
    // The toolkit may change the text it is given (to try the other case of a letter).
    static char buffer[8];
    std::strncpy(buffer, text, sizeof buffer - 1);
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = buffer;
    Fl::e_length = static_cast<int>(std::strlen(buffer));
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::e_state = 0;
    Fl::flush();
}

class Menu : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (mainWindow == nullptr) {
            makeWindows();
        }
        // The import window's reading and writing run in the real quorvelin-cli.
        gui::useCliProgram(std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli");
    }
    void SetUp() override {
        dialogs::Handlers h;
        h.ask = [this](const char* question) {
            said.push_back(std::string("ask: ") + question);
            return answer;
        };
        h.message = [this](const char* text) { said.push_back(std::string("message: ") + text); };
        h.alert = [this](const char* text) { said.push_back(std::string("alert: ") + text); };
        h.chooseFile = [this](const char* message, const char*, const char*, int) {
            said.push_back(std::string("choose: ") + message);
            return chosen.empty() ? nullptr : chosen.c_str();
        };
        previous = dialogs::setHandlers(h);
        mainWindow->show();
        settle();
    }
    void TearDown() override {
        for (Fl_Window* w : std::vector<Fl_Window*>{importWindow, exportWindow, trashWindow,
                                                    infoWindow, mainWindow}) {
            w->hide();
        }
        settle();
        dialogs::setHandlers(previous);
    }
    // Waits until `done` holds or a few seconds passed.
    static bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            settle(0.02);
        }
        return done();
    }

    testing_support::InTempDir dir;
    testing_support::WindowBook book;
    std::vector<std::string> said;
    int answer = 1;
    std::string chosen;
    dialogs::Handlers previous;
};

// The new windows are whole: every widget inside, none over another, every label fitting.
TEST_F(Menu, NewWindowsLayoutHoldsTogether) {
    for (Fl_Window* w :
         std::vector<Fl_Window*>{importWindow, exportWindow, trashWindow, syncWindow}) {
        SCOPED_TRACE(w->label());
        testing_support::expectGoodLayout(w);
        EXPECT_FALSE(w->shown());
    }
    // Only the sync runs beside the other windows.
    EXPECT_TRUE(importWindow->modal() && exportWindow->modal() && trashWindow->modal());
    EXPECT_FALSE(syncWindow->modal());
}

// What the sync window says while a sync runs, once it was done and once it failed, fits where
// it is shown; a failed sync's bar and words are not those of one that was done.
TEST_F(Menu, SyncWindowTellsDoneAndFailedApartInWordsThatFit) {
    writeFile(dir / "quorvelin-cli",
              "#!/bin/sh\n"
              "echo 'Reading the vdir'\n"
              "sleep 0.3\n"
              "if [ -e fail ]; then echo 'vdir: Permission denied' >&2; exit 3; fi\n"
              "echo 'In step: 2 friends'\n");
    ASSERT_EQ(::chmod((dir / "quorvelin-cli").c_str(), 0755), 0);
    gui::useCliProgram(dir / "quorvelin-cli");
    struct Seen {
        std::string bar;
        Fl_Color barColour;
        std::string words;
    };
    std::vector<Seen> seen;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "done");
        if (fails) {
            writeFile(dir / "fail", "");
        }
        syncNow(nullptr, nullptr);
        ASSERT_TRUE(syncRunning());
        testing_support::expectGoodLayout(syncWindow);
        ASSERT_TRUE(until([] { return !syncRunning(); }));
        settle();
        testing_support::expectGoodLayout(syncWindow);
        seen.push_back(
            {syncProgress->label(), syncProgress->selection_color(), syncStatusBox->label()});
        closeSyncWindow();
    }
    gui::useCliProgram(std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli");
    EXPECT_EQ(seen[0].words, "The sync is done.");
    EXPECT_NE(seen[1].words.find("failed"), std::string::npos) << seen[1].words;
    EXPECT_NE(seen[1].bar, seen[0].bar);
    EXPECT_NE(seen[1].barColour, seen[0].barColour) << "a failed sync's bar looks done";
    // The next sync starts with the bar of a running one again.
    ::unlink((dir / "fail").c_str());
    syncNow(nullptr, nullptr);
    EXPECT_EQ(syncProgress->selection_color(), seen[0].barColour);
    ASSERT_TRUE(until([] { return !syncRunning(); }));
    closeSyncWindow();
}

// Sync now is offered only while the book's folder holds the sync's configuration.
TEST_F(Menu, SyncNowIsShownOnlyWithTheSyncConfiguration) {
    const auto syncShown = [] {
        for (const Fl_Menu_Item* item = mainMenu(); item->label() != nullptr; ++item) {
            if (std::string(item->label()) == "S&ync now") {
                return item->visible() != 0;
            }
        }
        ADD_FAILURE() << "no Sync now";
        return false;
    };
    EXPECT_FALSE(syncShown());
    writeFile(dir / "Quorvelin.vdirsyncer.conf", "[general]\n");
    EXPECT_TRUE(syncShown());
    ::unlink((dir / "Quorvelin.vdirsyncer.conf").c_str());
    EXPECT_FALSE(syncShown());
}

// Each entry's key in the main window does what the entry does; a letter alone still presses
// its button, and while a window over the main window is up the keys do nothing.
TEST_F(Menu, ShortcutsRunTheirEntries) {
    struct Case {
        int key;
        const char* text;  // what X gives for Ctrl and the letter
        std::function<bool(const std::vector<std::string>&)> happened;
    };
    const Case cases[] = {
        {'i', "\t",
         [](const std::vector<std::string>& s) {
             return s == std::vector<std::string>{"choose: Import contacts from:"};
         }},
        {'e', "\x05",
         [](const std::vector<std::string>& s) {
             return s == std::vector<std::string>{"choose: Export contacts to:"};
         }},
        {'t', "\x14",
         [](const std::vector<std::string>& s) { return s.empty() && trashWindow->shown(); }},
        {'z', "\x1a",
         [](const std::vector<std::string>& s) {
             return s == std::vector<std::string>{"message: There is no change to take back."};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        said.clear();
        pressKeyWith(mainWindow, c.key, FL_CTRL, c.text);
        settle();
        EXPECT_TRUE(c.happened(said)) << (said.empty() ? "nothing said" : said[0]);
        trashWindow->hide();
        settle();
    }
    said.clear();
    pressKeyWith(mainWindow, 'i', 0, "i");
    settle();
    EXPECT_TRUE(infoWindow->shown());
    EXPECT_TRUE(said.empty());
    // The info window is up: Ctrl+T reaches no menu.
    pressKeyWith(mainWindow, 't', FL_CTRL, "\x14");
    settle();
    EXPECT_FALSE(trashWindow->shown());
}

TEST(MenuKey, IsTheMenuKeyOrShiftF10) {
    struct Case {
        int key;
        int state;
        bool opens;
    };
    for (const Case& c : {Case{FL_Menu, 0, true}, Case{FL_F + 10, FL_SHIFT, true},
                          Case{FL_F + 10, 0, false}, Case{FL_Menu, FL_CTRL, false},
                          Case{FL_F + 10, FL_SHIFT | FL_CTRL, false}, Case{'m', 0, false}}) {
        Fl::e_keysym = c.key;
        Fl::e_state = c.state;
        EXPECT_EQ(isMenuKey(), c.opens) << c.key << " " << c.state;
    }
    Fl::e_state = 0;
}

// Import contacts...: the file chosen, its preview, Import, and the result as quorvelin-cli
// tells it. Cancel in the preview writes nothing.
TEST_F(Menu, ImportShowsThePreviewAndImports) {
    writeFile(dir / "Quorvelin.dat", "Bob|");
    chosen = dir / "friends.vcf";
    writeFile(chosen, card("Ann") + card("Bob") + card("Carl"));
    pressKeyWith(mainWindow, 'i', FL_CTRL, "\t");
    ASSERT_TRUE(until([] { return importButton->active() != 0; }));
    EXPECT_TRUE(importWindow->shown());
    EXPECT_EQ(std::string(importFromBox->label()), "From: " + chosen);
    EXPECT_STREQ(importCountsBox->label(),
                 "2 friends will be added; 1 already in the book; 0 cards or rows cannot be read.");
    EXPECT_STREQ(importDetails->text(2), "@.Ann");

    clickOn(importCancelButton);
    settle();
    EXPECT_FALSE(importWindow->shown());
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Bob|");

    said.clear();
    pressKeyWith(mainWindow, 'i', FL_CTRL, "\t");
    ASSERT_TRUE(until([] { return importButton->active() != 0; }));
    clickOn(importButton);
    EXPECT_TRUE(until([] { return !importWindow->shown(); }));
    EXPECT_EQ(said, (std::vector<std::string>{
                        "choose: Import contacts from:",
                        "message: Added 2 friends; skipped 1 as already in the book and 0 as "
                        "unreadable.\n"}));
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Bob|Ann|Carl|");
}

// The import window shows a long file name and long problems whole, each problem on as many
// lines as it needs.
TEST_F(Menu, ImportWindowShowsLongNamesAndProblemsWhole) {
    chosen = dir / "contacts exported from the phone of Anna Berger on the first of March.vcf";
    writeFile(chosen, card("Ann") + "a line between the cards that is no part of any card\r\n" +
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nnot a property at all\r\n"
                          "END:VCARD\r\nBEGIN:VCARD\r\nFN:Cy\r\n");
    pressKeyWith(mainWindow, 'i', FL_CTRL, "\t");
    ASSERT_TRUE(until([] { return importButton->active() != 0; }))
        << ::testing::PrintToString(said);
    testing_support::expectGoodLayout(importWindow);
    // Each line after the first of a problem is set in.
    std::string shown;
    for (int i = 1; i <= importDetails->size(); ++i) {
        const std::string line = importDetails->text(i);
        shown += line.rfind("@.    ", 0) == 0 ? " " + line.substr(6) : "\n" + line;
    }
    EXPECT_EQ(shown, "\n@bCannot be read:\n@." + chosen +
                         ":5: text outside a card is not read\n@." + chosen +
                         ":9: not a vCard property (in the card from line 6)\n@." + chosen +
                         ":11: the card has no END:VCARD\n@bThe friends:\n@.Ann");
    clickOn(importCancelButton);
    settle();
}

// A file that is no contact file is told, and no window stays.
TEST_F(Menu, ImportOfAFileThatIsNoContactFileIsTold) {
    chosen = dir / "notes.txt";
    writeFile(chosen, "some words\n");
    pressKeyWith(mainWindow, 'i', FL_CTRL, "\t");
    EXPECT_TRUE(until([this] { return said.size() == 2; }));
    EXPECT_FALSE(importWindow->shown());
    ASSERT_EQ(said.size(), 2U);
    EXPECT_EQ(said[1], "alert: " + chosen +
                           ": not a vCard, LDIF or CSV file with a header row. Nothing can be "
                           "imported from it.");
}

// Without the quorvelin-cli that reads and writes for it, the import says that it cannot start
// and names the missing program, where it blamed the contacts; nothing is written.
TEST_F(Menu, ImportWithoutQuorvelinCliBesideTheProgramNamesIt) {
    const std::string missing = dir / "quorvelin-cli";  // no such program
    gui::useCliProgram(missing);
    chosen = dir / "c.vcf";
    writeFile(chosen, card("Ann"));
    pressKeyWith(mainWindow, 'i', FL_CTRL, "\t");
    gui::useCliProgram(std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli");
    EXPECT_FALSE(importWindow->shown());
    ASSERT_EQ(said.size(), 2U);
    EXPECT_EQ(said[1],
              "alert: The import cannot start: " + missing + ": " + std::strerror(ENOENT) + ".");
    EXPECT_FALSE(exists(dir / "Quorvelin.dat"));
}

// The quorvelin-cli that the window runs now, or 0.
pid_t importChild() {
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid;
        std::string name;
        std::string state;
        std::string parent;
        if (stat >> pid >> name >> state >> parent && parent == self && name == "(quorvelin-cli)") {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return 0;
}

// A long import keeps the event loop running: the window shows its progress, and Cancel, once
// the import has begun to write, stops it and nothing is written; the same when quorvelin-cli
// is killed outright while it writes: the window takes back what it left.
TEST_F(Menu, CancelStopsALongImportAndNothingIsWritten) {
    writeFile(dir / "Quorvelin.dat", "Bob|");
    std::string many;
    for (int i = 0; i < 100000; ++i) {
        many += card("Friend " + std::to_string(i));
    }
    chosen = dir / "many.vcf";
    writeFile(chosen, many);
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "cancelled");
        said.clear();
        pressKeyWith(mainWindow, 'i', FL_CTRL, "\t");
        ASSERT_TRUE(until([] { return importButton->active() != 0; }));
        said.clear();
        clickOn(importButton);
        EXPECT_TRUE(importBusy());
        EXPECT_TRUE(importProgress->visible());
        // The import has written its journal: the friends go to the book now.
        ASSERT_TRUE(until([this] { return exists(dir / "Quorvelin.append"); }));
        EXPECT_TRUE(importWindow->shown());
        if (killed) {
            const pid_t child = importChild();
            ASSERT_GT(child, 0);
            ::kill(child, SIGKILL);
        } else {
            clickOn(importCancelButton);
        }
        ASSERT_TRUE(until([] { return !importWindow->shown(); }));
        ASSERT_EQ(said.size(), 1U);
        if (killed) {
            EXPECT_EQ(said[0],
                      "alert: The import failed: quorvelin-cli was ended by signal 9. Nothing "
                      "was imported.");
        } else {
            EXPECT_EQ(said[0], "message: The import was stopped. Nothing was imported.");
        }
        EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Bob|");
        EXPECT_FALSE(exists(dir / "Quorvelin.append"));
        EXPECT_FALSE(importBusy());
    }
}

// Files dropped on the main window (the paste event that ends a drop) open the same preview;
// other text is refused with a word.
TEST_F(Menu, DroppedFilesOpenThePreview) {
    writeFile(dir / "a b.vcf", card("Ann"));
    const std::string uris = "file://" + dir.path() + "/a%20b.vcf\r\n";
    Fl::e_text = const_cast<char*>(uris.c_str());
    Fl::e_length = static_cast<int>(uris.size());
    mainWindow->handle(FL_PASTE);
    ASSERT_TRUE(until([] { return importButton->active() != 0; }));
    EXPECT_EQ(std::string(importFromBox->label()), "From: " + dir / "a b.vcf");
    clickOn(importCancelButton);
    settle();

    const std::string words = "Ann Smith";
    Fl::e_text = const_cast<char*>(words.c_str());
    Fl::e_length = static_cast<int>(words.size());
    mainWindow->handle(FL_PASTE);
    settle();
    EXPECT_FALSE(importWindow->shown());
    ASSERT_EQ(said.size(), 1U);
    EXPECT_EQ(said[0].rfind("alert: Only contact files", 0), 0U) << said[0];
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
}

// Export contacts...: the name's extension chooses the format, a format chosen changes the
// extension, and the count and the file are told.
TEST_F(Menu, ExportWritesTheFormatChosen) {
    writeFile(dir / "Quorvelin.dat", "Ann\nann@example.org|");
    chosen = dir / "friends.csv";
    pressKeyWith(mainWindow, 'e', FL_CTRL, "\x05");
    settle();
    ASSERT_TRUE(exportWindow->shown());
    EXPECT_EQ(std::string(exportFileOutput->value()), chosen);
    EXPECT_TRUE(exportCsvButton->value() != 0 && exportVcardButton->value() == 0);
    EXPECT_FALSE(exportReplaceBox->visible());

    clickOn(exportVcardButton);
    EXPECT_EQ(std::string(exportFileOutput->value()), dir / "friends.vcf");
    said.clear();
    clickOn(exportButton);
    settle();
    EXPECT_FALSE(exportWindow->shown());
    EXPECT_EQ(said, std::vector<std::string>{"message: Exported 1 friend to " +
                                             dir / "friends.vcf" + "."});
    EXPECT_NE(readFile(dir / "friends.vcf").find("BEGIN:VCARD"), std::string::npos);
    EXPECT_FALSE(exists(dir / "friends.csv"));

    // The same name again: the window says the file will be replaced.
    chosen = dir / "friends.vcf";
    pressKeyWith(mainWindow, 'e', FL_CTRL, "\x05");
    settle();
    EXPECT_TRUE(exportReplaceBox->visible());
    clickOn(exportCancelButton);
    settle();
    EXPECT_FALSE(exportWindow->shown());
}

// The trash window lists the trash as it is whenever it opens, newest first; the selected
// entry's whole text shows; Restore brings it back; Empty trash asks first.
TEST_F(Menu, TrashWindowRestoresAndEmpties) {
    testing_support::FixedTrashClock clock;
    writeFile(dir / "Quorvelin.dat", "Ann|");
    writeFile(dir / "Quorvelin.trash",
              testing_support::deleted("Bob\nbob@example.org") +
                  testing_support::changed("Carl old", "2024-03-01T13:00:00+00:00"));
    pressKeyWith(mainWindow, 't', FL_CTRL, "\x14");
    settle();
    ASSERT_TRUE(trashWindow->shown());
    ASSERT_EQ(trashList->size(), 2);
    EXPECT_NE(std::string(trashList->text(1)).find("changed  2024-03-01 13:00:00"),
              std::string::npos)
        << trashList->text(1);
    EXPECT_NE(std::string(trashList->text(2)).find("deleted"), std::string::npos);
    EXPECT_FALSE(trashRestoreButton->active());

    trashList->select(2);
    trashList->do_callback();
    EXPECT_EQ(shownText(trashText), "Bob\nbob@example.org");
    clickOn(trashRestoreButton);
    settle();
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|Bob\nbob@example.org|");
    EXPECT_EQ(trashList->size(), 1);
    clickOn(trashCloseButton);
    settle();
    EXPECT_FALSE(trashWindow->shown());

    // Opened again: what changed meanwhile shows.
    writeFile(dir / "Quorvelin.trash",
              readFile(dir / "Quorvelin.trash") +
                  testing_support::deleted("Dora", "2024-03-01T14:00:00+00:00"));
    pressKeyWith(mainWindow, 't', FL_CTRL, "\x14");
    settle();
    ASSERT_EQ(trashList->size(), 2);
    EXPECT_NE(std::string(trashList->text(1)).find("Dora"), std::string::npos);

    answer = 0;
    clickOn(trashEmptyButton);
    settle();
    EXPECT_TRUE(exists(dir / "Quorvelin.trash"));
    answer = 1;
    said.clear();
    clickOn(trashEmptyButton);
    settle();
    EXPECT_EQ(said, std::vector<std::string>{
                        "ask: Empty the trash? Its 2 entries are deleted for good."});
    EXPECT_FALSE(exists(dir / "Quorvelin.trash"));
    EXPECT_EQ(trashList->size(), 0);
    EXPECT_STREQ(trashStatusBox->label(), "The trash was emptied. The trash is empty.");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|Bob\nbob@example.org|");
}

// A first line too long for the trash list is shortened there to what fits, and shown whole
// when selected.
TEST_F(Menu, TrashWindowShortensLongFirstLinesToFit) {
    const std::string longLine =
        "Maximilian Wolfgang Oberhuber-Wendelstein, Weinbau Oberhuber, Kellergasse 12, Retz";
    writeFile(dir / "Quorvelin.trash", testing_support::deleted(longLine + "\n0664 123 456"));
    pressKeyWith(mainWindow, 't', FL_CTRL, "\x14");
    settle();
    ASSERT_TRUE(trashWindow->shown());
    testing_support::expectGoodLayout(trashWindow);
    ASSERT_EQ(trashList->size(), 1);
    const std::string line = trashList->text(1);
    EXPECT_NE(line.find("deleted"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3), "...") << line;
    trashList->select(1);
    trashList->do_callback();
    EXPECT_EQ(shownText(trashText), longLine + "\n0664 123 456");
    clickOn(trashCloseButton);
    settle();
}

// The requests that the quorvelin command leaves: only the user's own regular files, only the
// absolute paths of regular files that may be read; each request is taken once. The program
// that listens gets the requests there already and those that come.
TEST_F(Menu, OpenRequestsHandOverReadableFilesOnly) {
    writeFile(dir / "a.vcf", card("Ann"));
    writeFile(dir / "b.csv", "Name\nBob\n");
    ASSERT_EQ(::mkdir((dir / "Quorvelin.open").c_str(), 0700), 0);
    const std::string paths = dir / "a.vcf" + std::string(1, '\0') + "relative.vcf" +
                              std::string(1, '\0') + dir.path() + std::string(1, '\0') +
                              dir / "missing.vcf" + std::string(1, '\0') + dir / "b.csv" +
                              std::string(1, '\0') + dir / "cut-off.vcf";
    writeFile(dir / "Quorvelin.open/1-first", paths);
    writeFile(dir / "Quorvelin.open/.writing", dir / "a.vcf" + std::string(1, '\0'));
    ASSERT_EQ(::symlink((dir / "Quorvelin.open/1-first").c_str(),
                        (dir / "Quorvelin.open/2-link").c_str()),
              0);
    const int folder = ::open((dir / "Quorvelin.open").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(takeOpenRequests(folder),
              (std::vector<std::vector<std::string>>{{dir / "a.vcf", dir / "b.csv"}}));
    EXPECT_FALSE(exists(dir / "Quorvelin.open/1-first"));
    EXPECT_FALSE(exists(dir / "Quorvelin.open/2-link"));
    EXPECT_TRUE(exists(dir / "Quorvelin.open/.writing"));
    EXPECT_TRUE(takeOpenRequests(folder).empty());
    ::close(folder);

    writeFile(dir / "Quorvelin.open/3-before", dir / "a.vcf" + std::string(1, '\0'));
    std::vector<std::vector<std::string>> handed;
    ASSERT_TRUE(listenForOpenRequests(
        [&handed](const std::vector<std::string>& p) { handed.push_back(p); }));
    EXPECT_EQ(handed, (std::vector<std::vector<std::string>>{{dir / "a.vcf"}}));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "Quorvelin.open").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    // As the command leaves one: written under a name with a dot, then renamed.
    writeFile(dir / "Quorvelin.open/.4", dir / "b.csv" + std::string(1, '\0'));
    ASSERT_EQ(::rename((dir / "Quorvelin.open/.4").c_str(), (dir / "Quorvelin.open/4").c_str()), 0);
    EXPECT_TRUE(until([&handed] { return handed.size() == 2; }));
    EXPECT_EQ(handed.back(), std::vector<std::string>{dir / "b.csv"});
}

}  // namespace
