// quorvelin-cli's commands called directly, over string streams, in a fresh folder.
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

#include "search/file_info.h"
#include "store/data_format.h"
#include "store/identities.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::changed;
using testing_support::deleted;
using testing_support::exists;
using testing_support::FixedTrashClock;
using testing_support::InTempDir;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::withoutRevisions;
using testing_support::writeFile;

// The result of one call. Unlike what a shell would show, output and errors are kept apart,
// because many tests check that a message went to the right one of the two.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Runs a command inside the test's own process. Standard input is given in full beforehand, and
// the program meets its end after the last byte, so a command cannot wait for more.
Ran run(const std::vector<std::string>& args, const std::string& input = "",
        const cli::Environment& environment = {}) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run(args, cli::Io{in, out, err}, environment);
    return {status, out.str(), err.str()};
}

// quorvelin-cli --dir BOOK ARGS..., as a user runs it on the book in `book`.
Ran in(const TempDir& book, std::vector<std::string> args, const std::string& input = "") {
    // The option goes in front because --dir belongs to the program and has to come before the
    // command's name.
    args.insert(args.begin(), {"--dir", book.path()});
    return run(args, input);
}

// A usage error has to be found before anything is read or written, so one book and one trash
// serve all the rows and are compared only at the end.
TEST(CommandLine, UsageErrorsExitWithTwoAndChangeNothing) {
    const TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Ann|");
    writeFile(dir / "Quorvelin.trash", deleted("Bob"));
    // Numbers must be plain digits that fit: "1x", "-1", "+1" and a number of 23 digits are
    // refused. A number that is well formed but names nothing is a different error, cli::failure,
    // as the tests of restore and show check. Zero is a usage error for show and merge, yet not
    // for restore.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frob"},
        {"--dir"},
        {"--bogus", "stats"},
        {"--dir", dir.path(), "import"},
        {"--dir", dir.path(), "import", "--lax", "x.vcf"},
        {"--dir", dir.path(), "import", "--strict", "--preview", "x.vcf"},
        {"--dir", dir.path(), "import", "--progress", "--stdin-name"},
        {"--dir", dir.path(), "export", "--format", "xml"},
        {"--dir", dir.path(), "export", "--output"},
        {"--dir", dir.path(), "query"},
        {"--dir", dir.path(), "query", "a", "b"},
        {"--dir", dir.path(), "search"},
        {"--dir", dir.path(), "add", "Ann"},
        {"--dir", dir.path(), "stats", "now"},
        {"--dir", dir.path(), "check", "all"},
        {"--dir", dir.path(), "trash", "--all"},
        {"--dir", dir.path(), "trash", "--empty", "now"},
        {"--dir", dir.path(), "restore"},
        {"--dir", dir.path(), "restore", "one"},
        {"--dir", dir.path(), "restore", "1x"},
        {"--dir", dir.path(), "restore", "-1"},
        {"--dir", dir.path(), "restore", "+1"},
        {"--dir", dir.path(), "restore", "99999999999999999999999"},
        {"--dir", dir.path(), "restore", "1", "1"},
        {"--dir", dir.path(), "duplicates", "--all"},
        {"--dir", dir.path(), "merge"},
        {"--dir", dir.path(), "merge", "1"},
        {"--dir", dir.path(), "merge", "1", "1"},
        {"--dir", dir.path(), "merge", "1", "0"},
        {"--dir", dir.path(), "merge", "1", "two"},
        {"--dir", dir.path(), "undo", "1"},
        {"--dir", dir.path(), "show"},
        {"--dir", dir.path(), "show", "0"},
        {"--dir", dir.path(), "show", "1", "2"},
        {"--dir", dir.path(), "replace", "first"},
        {"--dir", dir.path(), "replace"},
        {"--dir", dir.path(), "delete", "-1"},
        {"--dir", dir.path(), "delete", "1x"},
        {"--dir", dir.path(), "birthdays", "--days"},
        {"--dir", dir.path(), "birthdays", "--days", "-1"},
        {"--dir", dir.path(), "birthdays", "--days=400"},
        {"--dir", dir.path(), "birthdays", "7"},
    };
    for (const auto& args : wrong) {
        // Something is on standard input for each row, so that an "add" with a stray argument, if
        // it were accepted, would change the book and be noticed below.
        const Ran ran = run(args, "Bob");
        EXPECT_EQ(ran.status, cli::usageError) << ::testing::PrintToString(args);
        EXPECT_NE(ran.err.find("Usage: quorvelin-cli [--dir DIR]"), std::string::npos) << ran.err;
    }
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|");
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"), deleted("Bob"));
    const Ran help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // The list of commands is the program's own, so a new command that the help text leaves out
    // fails here without a change to this test.
    for (const cli::Command& command : cli::commands()) {
        EXPECT_NE(help.out.find(command.name), std::string::npos) << command.name;
    }
}

// The second value is used only when it is an absolute path. "/x" gives /x/quorvelin, while
// "relative" and an empty value fall back on .local/share below the home folder. With no home
// folder either, the result is empty and the problem names HOME.
TEST(CommandLine, DefaultFolderIsTheOneTheQuorvelinCommandUses) {
    const TempDir dir;
    std::string problem;
    EXPECT_EQ(cli::defaultFolder({"/h", "/x"}, problem), "/x/quorvelin");
    EXPECT_EQ(cli::defaultFolder({"/h", "relative"}, problem), "/h/.local/share/quorvelin");
    EXPECT_EQ(cli::defaultFolder({"/h", ""}, problem), "/h/.local/share/quorvelin");
    EXPECT_EQ(cli::defaultFolder({"", "relative"}, problem), "");
    EXPECT_NE(problem.find("HOME"), std::string::npos);

    // Nothing exists below dir yet, not even the home folder, so the add has to create the whole
    // path before it can write the book.
    const std::string home = dir.path() + "/home";
    const Ran ran = run({"add"}, "Ann", {home, ""});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string folder = home + "/.local/share/quorvelin";
    EXPECT_EQ(readFile(folder + "/Quorvelin.dat"), "Ann|");
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask leaves the permission bits and drops the file type. The folder must be open to its
    // owner alone, as it holds personal data.
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    EXPECT_EQ(run({"stats"}, "", {"", ""}).status, cli::failure);  // no HOME: said, not guessed
}

TEST(CommandLine, SearchAddAndStatsGiveWhatTheWindowsGive) {
    const TempDir dir;
    // Three friends, an empty piece between two bars, and a tail that no bar closes. Searching for
    // nothing lists the tail as well but passes over the empty piece, and the divider follows a
    // closed friend only, so there is none after the tail.
    writeFile(dir / "Quorvelin.dat", "Ann|Bob\nx||Carl|tail");
    const std::string divider = "\n------------------------\n";
    EXPECT_EQ(in(dir, {"search", ""}).out,
              "Ann" + divider + "Bob\nx" + divider + "Carl" + divider + "tail");
    EXPECT_EQ(in(dir, {"search", "AR"}).out, "Carl" + divider);
    EXPECT_EQ(in(dir, {"stats"}).out, search::fileInfoText((dir / "Quorvelin.dat").c_str()) + "\n");

    // The new text goes straight after the last byte, blanks and all. As "tail" has no bar of its
    // own, it and Eve's text are one record from then on.
    EXPECT_EQ(in(dir, {"add"}, "Eve\n 555 ").status, 0);
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|Bob\nx||Carl|tailEve\n 555 |");
    const Ran empty = in(dir, {"add"}, "");
    EXPECT_EQ(empty.status, cli::failure);
    EXPECT_NE(empty.err.find("empty"), std::string::npos);
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|Bob\nx||Carl|tailEve\n 555 |");
    // A '|' in the text would make two friends of one: it goes in as import writes it, and
    // add says so.
    const Ran barred = in(dir, {"add"}, "Alice | Bob\n|");
    EXPECT_EQ(barred.status, 0);
    // Two bars were replaced in the text, but the notice comes once.
    EXPECT_EQ(barred.out, "'|' was written as '\u00a6', as a friend holds no '|'.\n");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"),
              "Ann|Bob\nx||Carl|tailEve\n 555 |Alice \xc2\xa6 Bob\n\xc2\xa6|");
    // A text without a bar goes in silently, so a script that adds friends sees output only when
    // its text was altered.
    EXPECT_EQ(in(dir, {"add"}, "Dee").out, "");

    // Searching must not create a book as a side effect, which the last check of this test makes
    // sure of.
    const TempDir none;  // no book yet: an empty report, zero friends
    EXPECT_EQ(in(none, {"search", "a"}).status, 0);
    EXPECT_EQ(in(none, {"search", "a"}).out, "");
    EXPECT_FALSE(exists(none / "Quorvelin.dat"));
}

TEST(CommandLine, CheckTellsWhatNeedsAttentionAndChangesNothing) {
    // The bytes of a book, the exit status of check, and a piece of the report that has to appear.
    // Status 0 means that nothing needs attention; 1 is given for a finding even though the book
    // can be read.
    struct Case {
        std::string data;
        int status;
        const char* says;
    };
    // Offsets count from 0, and an empty piece is named by the byte of the bar that ends it: in
    // "Ann||||Bob||" these are bytes 4, 5, 6 and 11, four pieces. The row with a NUL gives its
    // length, 8, as the string would otherwise stop at the NUL. The row with \x9b is split into
    // two literals because a hex escape takes in all the hex digits that follow, and the 2 would
    // join it.
    const Case cases[] = {
        {"Ann|B\xc3\xa9la|", 0, "2 friends read; nothing needs"},
        {"Ann||Bob|", 1, "1 empty piece (||), which"},
        {"Ann||||Bob||", 1, "4 empty pieces (||), which Quorvelin passes over: byte 4, byte 5"},
        {"|Ann|", 1, "empty piece (||), which Quorvelin passes over: byte 0"},
        {"Ann|tail", 1, "4 bytes at its end (from byte 4) have no '|'"},
        {std::string("Ann|B\0b|", 8), 1,
         "1 friend holding NUL bytes, whose text stops there on screen: friend 2 (byte 4)"},
        {"Ann|\xe9t\xe9|", 1,
         "1 friend whose text is not valid UTF-8 (export reads them as Windows-1252): friend 2"},
        {"\xe2\x82|", 1, "not valid UTF-8"},      // cut short
        {"\xed\xa0\x80|", 1, "not valid UTF-8"},  // a surrogate
        {"\xc0\xaf|", 1, "not valid UTF-8"},      // overlong
        {"Ann|Bob \x1b[2J|", 1,
         "1 friend holding control characters (an escape, a backspace...), which quorvelin-cli "
         "shows escaped on a terminal: friend 2 (byte 4)"},
        {"Ann|B\xc2\x9b"
         "2J|x\by|",
         1, "2 friends holding control characters"},
        {"Ann\tSmith\n\xc2\xa0M\xc3\xbcller|", 0, "1 friend read; nothing needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.data));
        const TempDir dir;
        writeFile(dir / "Quorvelin.dat", c.data);
        const Ran ran = in(dir, {"check"});
        EXPECT_EQ(ran.status, c.status);
        EXPECT_NE(ran.out.find(c.says), std::string::npos) << ran.out;
        // Run for rows with and without findings: check reports and repairs nothing, so the bytes
        // have to be the same afterwards.
        EXPECT_EQ(readFile(dir / "Quorvelin.dat"), c.data);
    }
    const TempDir dir;
    writeFile(dir / "Quorvelin.BAK", "Ann|");  // a lone backup: check tells, and leaves it
    writeFile(dir / "Quorvelin.append", "half");
    const Ran ran = in(dir, {"check"});
    // A missing book with a backup beside it is reported as a failure, and both leftover files
    // have to be named.
    EXPECT_EQ(ran.status, cli::failure);
    EXPECT_NE(ran.out.find("Quorvelin.BAK"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("Quorvelin.append"), std::string::npos) << ran.out;
    EXPECT_TRUE(exists(dir / "Quorvelin.BAK"));
    EXPECT_FALSE(exists(dir / "Quorvelin.dat"));
    // A plain stats is enough to start the recovery. The backup becomes the book again, and the
    // half-written Quorvelin.append is removed rather than added to it.
    EXPECT_EQ(in(dir, {"stats"}).status, 0);  // any other command puts it back
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|");
    EXPECT_FALSE(exists(dir / "Quorvelin.append"));
}

TEST(CommandLine, QueryAnswersMuttAsItExpects) {
    const TempDir dir;
    // The search ignores case and looks inside words, so "ANN" finds Joanna as well as Ann Smith.
    // The tab in Joanna's name has to become a space in the answer, because tabs separate the
    // fields there.
    writeFile(dir / "Quorvelin.dat",
              "Ann Smith\nann@example.org a.smith@example.com|Bob\nno address|"
              "Joanna\tK.\nmail jo@example.net|");
    const Ran ran = in(dir, {"query", "ANN"});
    EXPECT_EQ(ran.status, 0);
    // Mutt takes the first line of an answer as a message, so the addresses are compared from the
    // second line on. Ann has two addresses and gets a line for each.
    EXPECT_EQ(ran.out.substr(ran.out.find('\n') + 1),
              "ann@example.org\tAnn Smith\t\na.smith@example.com\tAnn Smith\t\n"
              "jo@example.net\tJoanna K.\t\n");
    EXPECT_NE(ran.out.substr(0, ran.out.find('\n')).find("ANN"), std::string::npos);
    // With --plain there is no message line. Bob is found but has no address to offer, so the
    // output is empty and the status tells of failure.
    EXPECT_EQ(in(dir, {"query", "--plain", "bob"}).out, "");
    EXPECT_EQ(in(dir, {"query", "--plain", "bob"}).status, cli::failure);  // found, no address
    EXPECT_EQ(in(dir, {"query", "--plain", "jo"}).out, "jo@example.net\tJoanna K.\t\n");
    const Ran none = in(dir, {"query", "zed"});
    EXPECT_EQ(none.status, cli::failure);
    EXPECT_EQ(std::count(none.out.begin(), none.out.end(), '\n'), 1);  // mutt's one-line message
}

TEST(CommandLine, TrashListsTheEntriesNewestFirstAndWarnsOfDamage) {
    const TempDir dir;
    FixedTrashClock clock;
    // The text starts with an empty line and one of blanks. The list must pass over both and show
    // "Ann Smith", the first line with something in it.
    const std::string older =
        deleted("\n  \nAnn Smith\nann@example.org", "2024-02-28T09:30:00+00:00");
    const std::string newer = changed("Bob\n555", "2024-03-01T11:00:00+00:00");
    // New entries stand at the end of the file, so the list runs from its end to its start: the
    // last entry is number 1.
    writeFile(dir / "Quorvelin.trash", older + newer);
    const Ran listed = in(dir, {"trash"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "1  changed  2024-03-01 11:00:00 +00:00  Bob\n"
              "2  deleted  2024-02-28 09:30:00 +00:00  Ann Smith\n");
    EXPECT_EQ(listed.err, "");

    // Damaged bytes: the whole entries are listed, the damage told on standard error.
    writeFile(dir / "Quorvelin.trash", older + "garbage\n" + newer + "Quorvelin-trash deleted cut");
    // There is damage of two kinds, stray bytes between two entries and an entry cut off at the
    // end. The reader has to pick up again at the entry after the stray bytes, and the numbers
    // stay as they were in the undamaged trash.
    const Ran damaged = in(dir, {"trash"});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(damaged.out, listed.out);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos) << damaged.err;
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"),
              older + "garbage\n" + newer + "Quorvelin-trash deleted cut");  // listing keeps all

    const TempDir none;
    EXPECT_EQ(in(none, {"trash"}).out, "The trash is empty.\n");

    // A trash that cannot be read: the reason, and no listing.
    std::filesystem::create_directory(none / "Quorvelin.trash");
    // A folder in the file's place makes reading fail with EISDIR for any user, while permission
    // bits would not stop root.
    const Ran unread = in(none, {"trash"});
    EXPECT_EQ(unread.status, cli::failure);
    // The words for an empty trash must not appear here: the entries could not be read, which is
    // not the same as having none.
    EXPECT_EQ(unread.out, "");
    EXPECT_NE(unread.err.find("Quorvelin.trash"), std::string::npos) << unread.err;
    EXPECT_NE(unread.err.find(std::strerror(EISDIR)), std::string::npos) << unread.err;
}

TEST(CommandLine, RestoreBringsEntryNBackAndTheOthersMoveUp) {
    const TempDir dir;
    FixedTrashClock clock;
    // The length is given because of the NUL in the middle; the nine bytes run from the A to the
    // blank after the NUL. Carriage return, NUL and trailing blank all have to survive the way
    // back into the book.
    const std::string ann = std::string("Ann\r\n\xc3\xa9\0 x", 9);
    writeFile(dir / "Quorvelin.dat", "Carl|");
    writeFile(dir / "Quorvelin.trash", deleted(ann) + changed("Bob") + deleted("Dora"));

    // The trash holds Ann, Bob and Dora in the order they were written, so the oldest, Ann, has
    // the highest number, 3.
    const Ran restored = in(dir, {"restore", "3"});  // the oldest
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|" + ann + "|");
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"), changed("Bob") + deleted("Dora"));
    // With Ann gone, Bob and Dora are left. Dora is the newer one and therefore still number 1.
    EXPECT_EQ(in(dir, {"restore", "1"}).status, 0);
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|" + ann + "|Dora|");
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"), changed("Bob"));

    // No such entry: said, and nothing changes.
    const Ran none = in(dir, {"restore", "2"});
    // Bob is the only entry by now, so 2 is one past the end.
    EXPECT_EQ(none.status, cli::failure);
    EXPECT_NE(none.err.find("no entry number 2"), std::string::npos) << none.err;
    // Zero passes as a number but no entry has it, so this is a failure and not a usage error.
    EXPECT_EQ(in(dir, {"restore", "0"}).status, cli::failure);
    // A book that cannot be written: the reason, and the entry stays.
    ::unlink((dir / "Quorvelin.dat").c_str());
    std::filesystem::create_directory(dir / "Quorvelin.dat");
    // With a folder in the book's place the write fails. An entry may leave the trash only once
    // its text is in the book; otherwise a failure at this point would leave the text in neither
    // file.
    const Ran unwritten = in(dir, {"restore", "1"});
    EXPECT_EQ(unwritten.status, cli::failure);
    EXPECT_NE(unwritten.err.find("Quorvelin.dat"), std::string::npos) << unwritten.err;
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"), changed("Bob"));
}

TEST(CommandLine, TrashEmptyRemovesTheTrashForGood) {
    const TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Carl|");
    writeFile(dir / "Quorvelin.trash", deleted("Ann") + deleted("Bob"));
    const Ran emptied = in(dir, {"trash", "--empty"});
    EXPECT_EQ(emptied.status, 0) << emptied.err;
    EXPECT_FALSE(exists(dir / "Quorvelin.trash"));
    // Emptying the trash must leave the book alone.
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|");
    EXPECT_EQ(in(dir, {"trash"}).out, "The trash is empty.\n");
    const Ran again = in(dir, {"trash", "--empty"});  // no trash: nothing to do, no failure
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");

    // A trash that cannot be deleted: the reason.
    std::filesystem::create_directories(dir / "Quorvelin.trash/inside");
    // A folder that still holds something cannot be removed by a simple delete, which makes the
    // failure certain. The folder inside must survive, so emptying may not delete recursively.
    const Ran failed = in(dir, {"trash", "--empty"});
    EXPECT_EQ(failed.status, cli::failure);
    EXPECT_NE(failed.err.find("Quorvelin.trash"), std::string::npos) << failed.err;
    EXPECT_TRUE(exists(dir / "Quorvelin.trash/inside"));
}

const char* const twoCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Jones\r\nEMAIL:bob@example.org\r\nEND:VCARD\r\n";

TEST(CommandLine, ImportIsOneChangeAndAddsNothingTheSecondTime) {
    const TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Carl|");
    writeFile(dir / "two.vcf", twoCards);
    // The dash stands for standard input, so four cards arrive from two sources. The second pair
    // must be recognised although the first is only being added in the same run: two added, two
    // skipped.
    const Ran first = in(dir, {"import", dir / "two.vcf", "-"}, twoCards);  // the same cards twice
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("Added 2 friends; skipped 2 as already in the book"),
              std::string::npos)
        << first.out;
    const std::string book = readFile(dir / "Quorvelin.dat");
    // Loosely, so that it holds for any way of writing a card as text: the name and the address.
    const std::size_t ann = book.find("Ann Smith");
    ASSERT_NE(ann, std::string::npos) << book;
    // The address has to come before the bar that ends Ann's record, which shows that it belongs
    // to her and not to the next friend.
    EXPECT_LT(book.find("ann@example.org"), book.find('|', ann));
    EXPECT_NE(book.find("bob@example.org"), std::string::npos);
    EXPECT_EQ(book.substr(0, 5), "Carl|");

    const Ran again = in(dir, {"import", dir / "two.vcf"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("Added 0 friends; skipped 2"), std::string::npos) << again.out;
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), book);
    // The temporary file must not be left behind, not even by an import that adds nothing.
    EXPECT_FALSE(exists(dir / "Quorvelin.append"));
}

// What the import window reads. --preview: the counts, the unreadable cards named FILE:LINE,
// the first lines of the friends, nothing written. --progress: "DONE TOTAL" lines counting up to
// the files' size, then the summary of a plain import, which it does alike. Standard input
// carries the name it is given.
TEST(CommandLine, ImportPreviewAndProgressAreWhatTheWindowReads) {
    // The two books start out equal. One gets the import with progress and the other a plain one,
    // and at the end both the output and the bytes are compared.
    const TempDir dir;
    const TempDir twin;
    for (const TempDir* book : {&dir, &twin}) {
        writeFile(*book / "Quorvelin.dat", "Bob Jones\nE-mail: bob@example.org|");
    }
    // Enough cards for several pieces of 64 KiB, one without END, Bob, and one given twice.
    std::string cards = std::string(twoCards) + "BEGIN:VCARD\r\nFN:Cut\r\n";
    // Each of these cards takes about 100 bytes, so together they come to roughly 300,000, more
    // than four pieces of 65,536. That is enough for the check below that there are more than two
    // progress lines.
    for (int i = 0; i < 3000; ++i) {
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Friend " + std::to_string(i) +
                 "\r\nNOTE:" + std::string(40, 'n') + "\r\nEND:VCARD\r\n";
    }
    cards += twoCards;
    writeFile(dir / "in.vcf", cards);

    // The progress lines, checked and taken off; the rest.
    const auto afterProgress = [&cards](const std::string& out) {
        // Goes through the output line by line, sorts out the progress lines and returns the
        // others joined together. The checks on progress are made here, so both callers get them.
        std::istringstream lines(out);
        std::string line;
        std::string rest;
        std::uint64_t last = 0;
        int count = 0;
        while (std::getline(lines, line)) {
            std::uint64_t done = 0;
            std::uint64_t total = 0;
            std::istringstream fields(line);
            // A progress line is exactly two numbers. The first character is tested because the
            // stream would also accept a blank or a sign there, and the peek makes sure that
            // nothing follows the second number.
            if (!line.empty() && line[0] >= '0' && line[0] <= '9' && fields >> done >> total &&
                fields.peek() == std::char_traits<char>::eof()) {
                EXPECT_TRUE(rest.empty()) << "a progress line after the result: " << line;
                // The total is the size of the input from the first line on, and the count may
                // stand still but must not fall. It has to have reached the total by the end.
                EXPECT_EQ(total, cards.size());
                EXPECT_GE(done, last);
                last = done;
                ++count;
            } else {
                rest += line + '\n';
            }
        }
        EXPECT_EQ(last, cards.size());
        EXPECT_GT(count, 2);
        return rest;
    };

    const Ran preview = in(dir, {"import", "--preview", "--progress", dir / "in.vcf"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    const std::string told = afterProgress(preview.out);
    EXPECT_EQ(told.substr(0, told.find("friend: ")),
              "friends: 3004\nto add: 3001\nalready in the book: 3\nunreadable: 1\n"
              "problem: " +
                  dir / "in.vcf" + ":11: the card has no END:VCARD\n");
    EXPECT_NE(told.find("friend: Ann Smith\nfriend: Bob Jones\nfriend: Friend 0\n"),
              std::string::npos)
        << told;
    // Four lines of counts and one problem come to five, and the list of friends stops at 100.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 5 + 100);  // the first 100 friends
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Bob Jones\nE-mail: bob@example.org|");
    // Without --progress the output is the same, byte for byte, once the progress lines are taken
    // off.
    EXPECT_EQ(in(dir, {"import", "--preview", dir / "in.vcf"}).out, told);

    const Ran imported = in(dir, {"import", "--progress", dir / "in.vcf"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Ran plain = in(twin, {"import", dir / "in.vcf"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Both runs read the file under the same path, so the summaries can be compared as they are.
    EXPECT_EQ(afterProgress(imported.out), plain.out);
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), readFile(twin / "Quorvelin.dat"));
    EXPECT_FALSE(exists(dir / "Quorvelin.append"));

    const Ran named = in(dir, {"import", "--preview", "--stdin-name", "the dropped text", "-"},
                         "BEGIN:VCARD\r\nFN:Dora\r\nEND:VCARD\r\nBEGIN:VCARD\r\n");
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out,
              "friends: 1\nto add: 1\nalready in the book: 0\nunreadable: 1\n"
              "problem: the dropped text:4: the card has no END:VCARD\nfriend: Dora\n");
    // A file that cannot be opened fails the preview as it would an import, unlike an unreadable
    // card, which is only counted.
    const Ran missing = in(dir, {"import", "--preview", dir / "missing.vcf"});
    EXPECT_EQ(missing.status, cli::failure);
    EXPECT_EQ(missing.err, "quorvelin-cli: " + dir / "missing.vcf" +
                               ": opening failed: No such file or directory. Nothing can be "
                               "imported from it.\n");
}

// A card's own UID becomes the friend's identity; a card without one gets a new one.
TEST(CommandLine, ImportKeepsTheCardsUid) {
    const TempDir dir;
    writeFile(dir / "in.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Phone//EN\r\nFN:Ann Smith\r\n"
              "UID:urn:uuid:0b9ab9d8-6b5e-4e2a-9a43-2c1e6f2f1d10\r\nREV:20240301T120000Z\r\n"
              "PHOTO:data:image/jpeg;base64,/9j/4AAQ\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Jones\r\nEND:VCARD\r\n");
    const Ran ran = in(dir, {"import", dir / "in.vcf"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // What it kept (the UID) and what is no content (the version, product, time of writing) is
    // not counted as left out.
    EXPECT_EQ(ran.out,
              "Added 2 friends; skipped 0 as already in the book and 0 as unreadable.\n"
              "Left out: PHOTO 1.\n");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann Smith|Bob Jones|");
    // The identities are read back from the file through the store's own parser. A line is tied to
    // its friend by a key made from the friend's text, so the checks compare keys and do not look
    // for the text.
    const store::IdentityLog log =
        store::IdentityLog::parse(readFile(dir / store::identityFileName));
    ASSERT_EQ(log.lines().size(), 2U);
    EXPECT_EQ(log.lines()[0].uid, "urn:uuid:0b9ab9d8-6b5e-4e2a-9a43-2c1e6f2f1d10");
    EXPECT_TRUE(log.lines()[0].key == store::keyOfText("Ann Smith"));
    // A UUID is written as 32 hex digits and 4 hyphens, 36 characters. Its value differs from run
    // to run, so only the length can be checked.
    EXPECT_EQ(log.lines()[1].uid.size(), 36U);  // a new UUID
    EXPECT_TRUE(log.lines()[1].key == store::keyOfText("Bob Jones"));

    // The same card again, changed on the phone: the friend takes the change, and the summary
    // says so; the old text is in the trash.
    writeFile(dir / "again.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Smith-Lee\r\n"
              "UID:urn:uuid:0b9ab9d8-6b5e-4e2a-9a43-2c1e6f2f1d10\r\nEND:VCARD\r\n");
    // The UID is what links this card to Ann, as the name no longer matches. She is changed and
    // not added a second time, and like any changed friend she moves to the end of the book.
    const Ran again = in(dir, {"import", dir / "again.vcf"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Added 0 friends and changed 1; skipped 0 as already in the book"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Bob Jones|Ann Smith-Lee|");
    EXPECT_NE(in(dir, {"trash"}).out.find("Ann Smith"), std::string::npos);
}

// An export rewritten by another program (its own PRODID, the NOTE kept) and imported again
// beside the phone's group cards: the friends as they were, each once, and the groups counted
// as left out.
TEST(CommandLine, ImportOfARewrittenExportChangesNothingAndLeavesGroupsOut) {
    const TempDir dir;
    // The friends cover what an export turns into fields of their own and what it cannot: a phone
    // number, addresses, a birthday without a year, and free lines about a wedding and a meeting.
    // Each has to be recognised as the same friend when it returns.
    const std::string book =
        "Ann Smith\nPhone (cell): 555 1234\nann@example.org|Bob Jones\n"
        "bob@example.org|Cy\nBirthday: --03-10|Dee Roe\nwedding 2001-05-05|"
        "Eve\nmet at work|";
    writeFile(dir / "Quorvelin.dat", book);
    const Ran exported = in(dir, {"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::string rewritten;
    std::size_t start = 0;
    // Copies the export line by line and swaps only the PRODID. The 2 added to the position takes
    // in the CR and LF, so an untouched line is carried over with its ending.
    while (start < exported.out.size()) {
        const std::size_t end = exported.out.find("\r\n", start) + 2;
        const std::string line = exported.out.substr(start, end - start);
        rewritten +=
            line.rfind("PRODID:", 0) == 0 ? "PRODID:-//Google Inc//Google Contacts//EN\r\n" : line;
        start = end;
    }
    // The two ways to mark a group card: the X-ADDRESSBOOKSERVER-KIND property in version 3.0 and
    // KIND in version 4.0. Neither card may become a friend.
    rewritten +=
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Climbing club\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n"
        "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:1\r\nUID:g1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Family\r\nUID:g2\r\nEND:VCARD\r\n";
    writeFile(dir / "back.vcf", rewritten);
    const Ran ran = in(dir, {"import", dir / "back.vcf"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The groups are reported under what was left out and not among the skipped: the 5 are the
    // five friends of the book.
    EXPECT_EQ(ran.out,
              "Added 0 friends; skipped 5 as already in the book and 0 as unreadable.\n"
              "Left out: group cards 2.\n");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), book);
}

// Thunderbird's LDIF export comes in as its vCard and CSV exports do: a record that cannot be
// read is named by its line, what a directory keeps for itself is counted as left out.
TEST(CommandLine, ImportReadsLdif) {
    const TempDir dir;
    writeFile(dir / "book.ldif",
              "dn: cn=Ann Smith,mail=ann@example.org\nobjectclass: top\nobjectclass: person\n"
              "cn: Ann Smith\nmail: ann@example.org\n\n"
              "cn: No dn\n");
    const Ran ran = in(dir, {"import", dir / "book.ldif"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann Smith\nE-mail: ann@example.org|");
    EXPECT_NE(ran.err.find("book.ldif:7: the record does not start with dn:"), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.out.find("Added 1 friend; skipped 0 as already in the book and 1 as unreadable"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("Left out: objectclass 2."), std::string::npos) << ran.out;
}

TEST(CommandLine, ImportThatCannotBeReadWritesNothing) {
    const std::string noEnd = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n";
    // The arguments, the content of in.vcf and the start of the message. The file ok.vcf is the
    // same good one in all rows.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
        const char* says;
    };
    // The rows that name a good file first are the ones that matter for the order of work: all the
    // input has to be read and accepted before the first byte is written, or the good file's
    // friends would already be in the book.
    const Case cases[] = {
        {"an empty file", {"import", "in.vcf"}, "", "in.vcf: "},
        {"binary garbage",
         {"import", "in.vcf"},
         std::string("\x7f\x45LF\0\x01\xff\xfe", 8),
         "in.vcf: "},
        {"strict and a card without END",
         {"import", "--strict", "in.vcf"},
         std::string(twoCards) + noEnd,
         "in.vcf:11: "},
        {"a good file, then a bad one", {"import", "ok.vcf", "in.vcf"}, "", "in.vcf: "},
        {"a missing file", {"import", "ok.vcf", "missing.vcf"}, "", "missing.vcf: opening failed"},
        {"a folder", {"import", "."}, "", ".: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        writeFile(dir / "Quorvelin.dat", "Carl|");
        writeFile(dir / "in.vcf", c.file);
        writeFile(dir / "ok.vcf", twoCards);
        // The files as the user names them, from the book's folder.
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            // File names and the folder "." get the test folder's path in front; the command and
            // its options pass unchanged.
            args.push_back(arg == "." || arg.find(".vcf") != std::string::npos ? dir / arg : arg);
        }
        const Ran ran = in(dir, args);
        EXPECT_EQ(ran.status, cli::failure);
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("Nothing was imported"), std::string::npos) << ran.err;
        EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|");
        EXPECT_FALSE(exists(dir / "Quorvelin.append"));
    }
    // Without --strict the card without END is named and skipped, the others come in.
    const TempDir dir;
    writeFile(dir / "in.vcf", std::string(twoCards) + noEnd);
    // The same cards as in the strict row above, without the option: the two whole cards come in,
    // and the unfinished one is named by its line, counted as unreadable, and does not make the
    // command fail.
    const Ran lax = in(dir, {"import", dir / "in.vcf"});
    EXPECT_EQ(lax.status, 0);
    EXPECT_NE(lax.err.find("in.vcf:11: "), std::string::npos) << lax.err;
    EXPECT_NE(lax.out.find("Added 2 friends; skipped 0 as already in the book and 1 as "
                           "unreadable"),
              std::string::npos)
        << lax.out;
}

// The values of every `name` line of a vCard export ("UID:" gives the UIDs).
std::vector<std::string> valuesOf(const std::string& cards, const std::string& name) {
    // The line feed in front of the name ties the search to the start of a line, so the same
    // letters inside a value are not taken. The value runs from just after the name to the
    // carriage return.
    std::vector<std::string> values;
    for (std::size_t at = cards.find("\n" + name); at != std::string::npos;
         at = cards.find("\n" + name, at + 1)) {
        const std::size_t start = at + 1 + name.size();
        values.push_back(cards.substr(start, cards.find('\r', start) - start));
    }
    return values;
}

TEST(CommandLine, ExportedCardsCarryTheFriendsUidsAndTheTimeOfTheExport) {
    const TempDir dir;
    // Three cards go out, but only Ann and Bob are closed by a bar. That is why two UIDs and three
    // REV lines are expected below.
    writeFile(dir / "Quorvelin.dat", "Ann|Bob|Carl without its bar");
    // The clock is read on both sides of the export, as a second may pass during it. The time on
    // the cards has to be one of the seconds from before to after.
    const std::time_t before = std::time(nullptr);
    const Ran first = in(dir, {"export"});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("Exported 3 friends."), std::string::npos) << first.err;
    // Each friend of the book has a UID of its own, kept in the identity file and given again
    // by the next export; the piece without its '|' is no friend of the book's and has none.
    const std::vector<std::string> uids = valuesOf(first.out, "UID:");
    ASSERT_EQ(uids.size(), 2U) << first.out;
    EXPECT_NE(uids[0], uids[1]);
    // The first UID stands before Ann's name and the second before Bob's, so the UIDs come out in
    // the order of the friends.
    EXPECT_LT(first.out.find("UID:" + uids[0]), first.out.find("FN:Ann\r\n"));
    EXPECT_LT(first.out.find("UID:" + uids[1]), first.out.find("FN:Bob\r\n"));
    const std::string identities = readFile(dir / "Quorvelin.ids");
    for (const std::string& uid : uids) {
        EXPECT_NE(identities.find(' ' + uid + '\n'), std::string::npos) << identities;
    }
    // The second export has to read the UIDs from the identity file; new ones on each export would
    // make another program take the friends for new contacts.
    EXPECT_EQ(valuesOf(in(dir, {"export"}).out, "UID:"), uids);
    // REV: the time of the export in UTC, the same on every card.
    const std::vector<std::string> revisions = valuesOf(first.out, "REV:");
    ASSERT_EQ(revisions.size(), 3U) << first.out;
    // The first and the last card carry the same time, so it is taken once for the whole export
    // and not card by card.
    EXPECT_EQ(revisions[0], revisions[2]);
    bool inTime = false;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm utc{};
        char text[20];
        ASSERT_NE(gmtime_r(&t, &utc), nullptr);
        // A date of 8 digits, a T, a time of 6 digits and a Z make 16 characters, which leaves
        // room in the buffer for the closing NUL.
        ASSERT_EQ(std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc), 16U);
        inTime = inTime || revisions[0] == text;
    }
    EXPECT_TRUE(inTime) << revisions[0];

    // CSV has no column for them, and leaves the identities alone.
    const TempDir other;
    writeFile(other / "Quorvelin.dat", "Ann|");
    // The columns for e-mail and phone stay empty for a bare name, while the last column holds the
    // friend's whole text, which is what lets a CSV export come back unchanged.
    const Ran csv = in(other, {"export", "--format", "csv"});
    EXPECT_EQ(csv.out, "Name,E-mail Address,Phone,Quorvelin Text\r\nAnn,,,Ann\r\n");
    EXPECT_FALSE(exists(other / "Quorvelin.ids"));
}

TEST(CommandLine, ExportWithoutTheFriendsUidsWritesNothing) {
    const TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Ann|");
    ASSERT_EQ(::mkdir((dir / "Quorvelin.ids").c_str(), 0700), 0);  // cannot be read
    const Ran ran = in(dir, {"export", "--output", dir / "out.vcf"});
    EXPECT_EQ(ran.status, cli::failure);
    EXPECT_NE(ran.err.find("Quorvelin.ids failed: Is a directory. Nothing was exported."),
              std::string::npos)
        << ran.err;
    // The identities have to be read before the output file is created, so a failure leaves no
    // empty or partial file behind.
    EXPECT_FALSE(exists(dir / "out.vcf"));
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|");
}

TEST(CommandLine, ExportToAFileAppearsOnlyComplete) {
    const TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Ann Smith\nann@example.org|Bob|");
    // An older export of the same name must be replaced as a whole.
    writeFile(dir / "old.vcf", "old");
    const Ran ran = in(dir, {"export", "--output", dir / "old.vcf"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("Exported 2 friends."), std::string::npos) << ran.err;
    const std::string exported = readFile(dir / "old.vcf");
    EXPECT_NE(exported.find("FN:Ann Smith\r\n"), std::string::npos) << exported;
    // The same to standard output, but for the time of the export.
    EXPECT_EQ(withoutRevisions(in(dir, {"export"}).out), withoutRevisions(exported));

    const Ran nowhere = in(dir, {"export", "--output=no/such/folder/x.vcf"});
    EXPECT_EQ(nowhere.status, cli::failure);
    // The message names the path as it was typed, with the system's reason after it.
    EXPECT_NE(nowhere.err.find("no/such/folder/x.vcf: writing failed: No such file or directory"),
              std::string::npos)
        << nowhere.err;
    // A folder is no place to write a file to, so this has to fail as well.
    EXPECT_EQ(in(dir, {"export", "--output", "."}).status, cli::failure);
}

TEST(CommandLine, FileNamesAreTakenFromWhereTheProgramStarted) {
    InTempDir dir;
    ASSERT_EQ(::mkdir("book", 0700), 0);
    writeFile("in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nEND:VCARD\r\n");
    // Both the folder and the file are relative names here. If the program changed into the book's
    // folder before opening its files, it would look for in.vcf in there and not find it.
    const Ran imported = run({"--dir", "book", "import", "in.vcf"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(readFile(dir / "book/Quorvelin.dat"), "Ann Smith|");
    const Ran exported = run({"--dir", "book", "export", "--output", "out.vcf"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(readFile(dir / "out.vcf").find("FN:Ann Smith\r\n"), std::string::npos);
    // The export has to land beside the book's folder, where the program was started, and not
    // inside it.
    EXPECT_FALSE(exists(dir / "book/out.vcf"));
}

// The book goes out and comes back byte for byte, in both formats.
TEST(CommandLine, ExportedBookImportedIntoAnEmptyBookIsTheSameBytes) {
    // Chosen for what a format could lose: Greek and Japanese letters, blanks at both ends, an
    // empty line in the middle, and a broken bar that was in the text already and must not turn
    // into '|'.
    const std::string book =
        "Ann Smith\nann@example.org\n+1 905 555 1234|\xce\x9c\xce\xb1\xcf\x81\xce\xaf\xce\xb1\n"
        "\xe6\x9d\xb1\xe4\xba\xac|  spaces and\n\nblank lines  |\xc2\xa6 broken bar|";
    for (const char* format : {"vcard", "csv"}) {
        SCOPED_TRACE(format);
        const TempDir dir;
        writeFile(dir / "Quorvelin.dat", book);
        // The file is called "out", without an extension, so import has to tell vCard from CSV by
        // the content.
        ASSERT_EQ(in(dir, {"export", "--format", format, "--output", dir / "out"}).status, 0);
        const TempDir empty;
        const Ran back = in(empty, {"import", dir / "out"});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(readFile(empty / "Quorvelin.dat"), book);
    }
}

}  // namespace

namespace {

// Duplicates shown, two of them merged by their numbers, the merge taken back: the friends as
// they were, byte for byte, and the numbers of a friend that is not there refused.
TEST(CommandLine, DuplicatesMergeAndUndo) {
    // The trash is compared byte for byte with entries built without a time of their own, which
    // can only match while the clock that stamps the entries stands still.
    FixedTrashClock clock;
    const TempDir dir;
    // The two names differ only in their capitals and still count as the same. Zed comes first so
    // that the numbers shown, 2 and 3, are places in the book and not in the group.
    const std::string book = "Zed|Ann Smith\nann@ex.org\n|ann smith\n+44 20 7946 0958|";
    writeFile(dir / "Quorvelin.dat", book);
    const Ran found = in(dir, {"duplicates"});
    EXPECT_EQ(found.status, cli::success);
    EXPECT_EQ(found.out,
              "2 friends with the same name ann smith:\n"
              "  2  Ann Smith\n"
              "  3  ann smith\n"
              "\n"
              "1 group. quorvelin-cli merge N M... makes one friend of friends N, M...\n");
    // Only the start of the JSON is checked: rfind with position 0 finds the text at the very
    // beginning or not at all.
    EXPECT_EQ(in(dir, {"duplicates", "--json"}).out.rfind("{\"groups\": [\n  {\"why\": [", 0), 0U);

    // Friend 2 exists and friend 4 does not. All the numbers have to be checked before anything is
    // written, so the book stays as it was.
    const Ran missing = in(dir, {"merge", "2", "4"});
    EXPECT_EQ(missing.status, cli::failure);
    EXPECT_EQ(missing.err,
              "quorvelin-cli: there is no friend 4: Quorvelin.dat holds 3 friends. Nothing was "
              "merged.\n");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), book);

    const Ran merged = in(dir, {"merge", "2", "3"});
    EXPECT_EQ(merged.status, cli::success) << merged.err;
    // The merged friend goes to the end of the book and holds the lines of both, the first one
    // named on top. "ann smith" stays as a line of its own, since it differs in its letters.
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"),
              "Zed|Ann Smith\nann@ex.org\nann smith\n+44 20 7946 0958\n|");
    // The first friend counts as changed and the other as deleted, so both old texts are in the
    // trash.
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"),
              changed("Ann Smith\nann@ex.org\n") + deleted("ann smith\n+44 20 7946 0958"));
    EXPECT_EQ(in(dir, {"duplicates"}).out, "No friends look like duplicates.\n");

    // The merge touched two friends but is one change, so a single undo brings both back and
    // leaves nothing for a second one.
    const Ran undone = in(dir, {"undo"});
    EXPECT_EQ(undone.status, cli::success) << undone.err;
    EXPECT_EQ(undone.out, "Undo took back the merge of 2 friends.\n");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), book);
    const Ran again = in(dir, {"undo"});
    EXPECT_EQ(again.status, cli::failure);
    EXPECT_EQ(again.out, "There is no change to take back.\n");
}

// One person in the book three times is one group of three, each key naming the friends that
// hold it; merged by its numbers it is one friend, and the merge shows the groups left with the
// numbers they have now.
TEST(CommandLine, DuplicatesAsPeopleAndTheGroupsLeftAfterAMerge) {
    FixedTrashClock clock;
    const TempDir dir;
    // Three different links hold Anna's group together: records 1 and 4 share an address, 3 and 4
    // a telephone number, and 1 and 3 a name, once "Berger, Anna" is turned round. Bob's 030
    // 1234567 and Bobby's +49 30 1234567 have to be seen as one number in its national and its
    // international form.
    writeFile(dir / "Quorvelin.dat",
              "Anna Berger\nanna.berger@example.org|Bob\n030 1234567|Berger, Anna\n+49 151 2345678|"
              "A. Berger\nanna.berger@example.org\n+49 151 2345678|Bobby\n+49 30 1234567|");
    const Ran found = in(dir, {"duplicates"});
    EXPECT_EQ(found.status, cli::success);
    EXPECT_EQ(found.out,
              "3 friends with the same e-mail address anna.berger@example.org (1 and 4); the same "
              "telephone number +49 151 2345678 (3 and 4); the same name anna berger (1 and 3):\n"
              "  1  Anna Berger\n"
              "  3  Berger, Anna\n"
              "  4  A. Berger\n"
              "\n"
              "2 friends with the same telephone number 030 1234567:\n"
              "  2  Bob\n"
              "  5  Bobby\n"
              "\n"
              "2 groups. quorvelin-cli merge N M... makes one friend of friends N, M...\n");
    const Ran json = in(dir, {"duplicates", "--json"});
    EXPECT_NE(json.out.find("{\"reason\": \"telephone\", \"key\": \"+49 151 2345678\", "
                            "\"numbers\": [3, 4]}"),
              std::string::npos)
        << json.out;

    // With 1, 3 and 4 taken out and the merged friend put at the end, Bob moves from 2 to 1 and
    // Bobby from 5 to 2. The groups are shown again because the numbers listed before the merge no
    // longer hold.
    const Ran merged = in(dir, {"merge", "1", "3", "4"});
    EXPECT_EQ(merged.status, cli::success) << merged.err;
    EXPECT_EQ(merged.out,
              "Merged 3 friends into one, now the last of Quorvelin.dat. quorvelin-cli undo takes "
              "the merge back.\n"
              "The groups left, numbered as the book is now:\n"
              "\n"
              "2 friends with the same telephone number 030 1234567:\n"
              "  1  Bob\n"
              "  2  Bobby\n"
              "\n"
              "1 group. quorvelin-cli merge N M... makes one friend of friends N, M...\n");
    // The address and the mobile number occur in two records each but only once in the result. The
    // three spellings of the name are different lines, so all of them are kept.
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"),
              "Bob\n030 1234567|Bobby\n+49 30 1234567|Anna Berger\nanna.berger@example.org\n"
              "Berger, Anna\n+49 151 2345678\nA. Berger|");

    // Uses the new numbers that the merge has just printed. No group is left afterwards, and the
    // message says so in place of a list.
    const Ran last = in(dir, {"merge", "1", "2"});
    EXPECT_EQ(last.status, cli::success) << last.err;
    EXPECT_EQ(last.out,
              "Merged 2 friends into one, now the last of Quorvelin.dat. quorvelin-cli undo takes "
              "the merge back.\n"
              "No friends look like duplicates.\n");
}

// The UID the identity file gives the friend whose text is `text` now; empty when none.
std::string uidOf(const TempDir& dir, const std::string& text) {
    // The file is parsed afresh on each call, so the answer reflects the last command run.
    const store::IdentityLog log =
        store::IdentityLog::parse(readFile(dir / store::identityFileName));
    const std::vector<std::string_view> live = log.liveWith(store::keyOfText(text));
    // The UID is given only when exactly one identity is live for the text; none or several give
    // an empty string. It is copied into a string of its own because the log ends with this
    // function.
    return live.size() == 1 ? std::string(live.front()) : std::string();
}

// show, replace and delete number the friends as duplicates does (an empty piece is none), and
// change them as the windows' Update and Delete do: the old text in the trash, the identity kept
// through a replace, undo taking either back.
TEST(CommandLine, ShowReplaceAndDeleteOneFriend) {
    FixedTrashClock clock;
    const TempDir dir;
    // The empty piece after Bob is not numbered, so Carl is friend 3 although his is the fourth
    // piece.
    const std::string book = "Ann|Bob\n555||Carl \x1b[2J|";
    writeFile(dir / "Quorvelin.dat", book);
    EXPECT_EQ(in(dir, {"show", "2"}).out, "Bob\n555");
    EXPECT_EQ(in(dir, {"show", "3"}).out, "Carl \x1b[2J");  // byte for byte: escaped on a tty

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The number in the delete row is the largest that fits in 64 bits. It is accepted as a number
    // and then fails because there is no such friend, whereas a longer one is a usage error.
    const Case missing[] = {
        {{"show", "4"}, "quorvelin-cli: there is no friend 4: Quorvelin.dat holds 3 friends.\n"},
        {{"replace", "4"},
         "quorvelin-cli: there is no friend 4: Quorvelin.dat holds 3 friends. Nothing was "
         "changed.\n"},
        {{"delete", "18446744073709551615"},
         "quorvelin-cli: there is no friend 18446744073709551615: Quorvelin.dat holds 3 friends. "
         "Nothing was deleted.\n"},
        {{"replace", "1"}, "standard input was empty"},
    };
    for (const Case& c : missing) {
        // Only the replace of friend 1 gets empty input, as that is what it tests. The others get
        // a text, so the missing friend is the only reason they can fail.
        const Ran ran = in(dir, c.args, c.args[0] == "replace" && c.args[1] == "1" ? "" : "Eve");
        EXPECT_EQ(ran.status, cli::failure) << ::testing::PrintToString(c.args);
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    }
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), book);
    // A refused command may not leave a trash file behind either.
    EXPECT_FALSE(exists(dir / "Quorvelin.trash"));
    const TempDir none;
    EXPECT_EQ(in(none, {"delete", "1"}).err,
              "quorvelin-cli: there is no friend 1: Quorvelin.dat holds 0 friends. Nothing was "
              "deleted.\n");

    const Ran deletedBob = in(dir, {"delete", "2"});
    EXPECT_EQ(deletedBob.status, cli::success) << deletedBob.err;
    EXPECT_EQ(deletedBob.out,
              "Deleted friend 2, Bob; its text is in the trash. quorvelin-cli undo takes the "
              "Delete back.\n");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|Carl \x1b[2J|");
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"), deleted("Bob\n555"));
    // Ann's identity is noted here, before the replace, as the value that has to stay with her
    // through the change and the undo.
    const std::string ann = uidOf(dir, "Ann");
    ASSERT_EQ(ann.size(), 36U);

    // A '|' goes in as add writes it; the friend keeps Ann's identity at the end of the book.
    const Ran replaced = in(dir, {"replace", "1"}, "Ann Smith | Jones\nann@example.org\n");
    EXPECT_EQ(replaced.status, cli::success) << replaced.err;
    EXPECT_EQ(replaced.out,
              "Changed friend 1, Ann, now the last of Quorvelin.dat; its old text is in the trash. "
              "quorvelin-cli undo takes the change back.\n"
              "'|' was written as '\u00a6', as a friend holds no '|'.\n");
    const std::string smith = "Ann Smith \xc2\xa6 Jones\nann@example.org\n";
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl \x1b[2J|" + smith + "|");
    EXPECT_EQ(readFile(dir / "Quorvelin.trash"), deleted("Bob\n555") + changed("Ann"));
    // The same UID is now found under the key of the new text and no longer under that of the old
    // one, so another program sees a changed contact and not a deletion and an addition.
    EXPECT_EQ(uidOf(dir, smith), ann);
    EXPECT_EQ(uidOf(dir, "Ann"), "");

    // Undo works backwards: the replace was the last change and goes first, the delete second.
    const Ran undoReplace = in(dir, {"undo"});
    EXPECT_EQ(undoReplace.status, cli::success) << undoReplace.err;
    EXPECT_EQ(undoReplace.out, "Undo took back the Update of Ann.\n");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl \x1b[2J|Ann|");
    EXPECT_EQ(uidOf(dir, "Ann"), ann);
    const Ran undoDelete = in(dir, {"undo"});
    EXPECT_EQ(undoDelete.out, "Undo took back the Delete of Bob.\n");
    // A friend brought back goes to the end of the book. The order is now Carl, Ann, Bob and not
    // the one the test began with, though the texts are the same.
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl \x1b[2J|Ann|Bob\n555|");
}

TEST(CommandLine, BirthdaysAndTheirCalendar) {
    const TempDir dir;
    std::time_t now = std::time(nullptr);
    std::tm today{};
    // The local date is used because "today" in the list below means the user's day.
    localtime_r(&now, &today);
    char date[16];
    ASSERT_EQ(std::strftime(date, sizeof date, "%Y-%m-%d", &today), 10U);
    // Born today 28 years ago (a leap year when this one is); and a day that reads two ways.
    const std::string born = std::to_string(today.tm_year + 1900 - 28) + std::string(date + 4);
    writeFile(dir / "Quorvelin.dat", "Ann\nBirthday: " + born + "|Bob\nborn 01/02/1990|");
    // Zero days ahead still includes today, so a birthday on the day itself must be listed.
    const Ran soon = in(dir, {"birthdays", "--days", "0"});
    EXPECT_EQ(soon.status, cli::success);
    EXPECT_NE(soon.out.find(" today       Ann: birthday, turns 28 (friend 1)\n"), std::string::npos)
        << soon.out;
    const Ran calendar = in(dir, {"export", "--format", "ics", "--output", dir / "b.ics"});
    EXPECT_EQ(calendar.status, cli::success);
    // The date 01/02/1990 could be 1 February or 2 January. It is exported all the same, and the
    // reading chosen is told on standard error, so the calendar itself stays clean of messages.
    EXPECT_NE(calendar.err.find("01/02/1990 was read as"), std::string::npos) << calendar.err;
    EXPECT_NE(calendar.err.find("Exported 2 birthdays and anniversaries as yearly events."),
              std::string::npos);
    EXPECT_EQ(readFile(dir / "b.ics").rfind("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", 0), 0U);
    const Ran toStandardOutput = in(dir, {"export", "--format=ics"});
    EXPECT_NE(toStandardOutput.out.find("SUMMARY:Ann's birthday\r\n"), std::string::npos);
    // The folder "no" does not exist, so the calendar cannot be written, and the export fails with
    // the system's reason.
    const Ran refused = in(dir, {"export", "--format", "ics", "--output", dir / "no/b.ics"});
    EXPECT_EQ(refused.status, cli::failure);
    EXPECT_NE(refused.err.find("No such file or directory"), std::string::npos) << refused.err;
}

}  // namespace
