// quorvelin-cli's commands called directly, over string streams, in a fresh folder.
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

#include "search/file_info.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::changed;
using testing_support::deleted;
using testing_support::exists;
using testing_support::FixedTrashClock;
using testing_support::InTempDir;
using testing_support::readFile;
using testing_support::writeFile;

struct Ran {
    int status;
    std::string out;
    std::string err;
};

Ran run(const std::vector<std::string>& args, const std::string& input = "",
        const cli::Environment& environment = {}) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run(args, cli::Io{in, out, err}, environment);
    return {status, out.str(), err.str()};
}

Ran inHere(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--dir", "."});
    return run(args, input);
}

TEST(CommandLine, UsageErrorsExitWithTwoAndChangeNothing) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "Ann|");
    writeFile("Quorvelin.trash", deleted("Bob"));
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frob"},
        {"--dir"},
        {"--bogus", "stats"},
        {"--dir", ".", "import"},
        {"--dir", ".", "import", "--lax", "x.vcf"},
        {"--dir", ".", "export", "--format", "xml"},
        {"--dir", ".", "export", "--output"},
        {"--dir", ".", "query"},
        {"--dir", ".", "query", "a", "b"},
        {"--dir", ".", "search"},
        {"--dir", ".", "add", "Ann"},
        {"--dir", ".", "stats", "now"},
        {"--dir", ".", "check", "all"},
        {"--dir", ".", "trash", "--all"},
        {"--dir", ".", "trash", "--empty", "now"},
        {"--dir", ".", "restore"},
        {"--dir", ".", "restore", "one"},
        {"--dir", ".", "restore", "1x"},
        {"--dir", ".", "restore", "-1"},
        {"--dir", ".", "restore", "+1"},
        {"--dir", ".", "restore", "99999999999999999999999"},
        {"--dir", ".", "restore", "1", "1"},
    };
    for (const auto& args : wrong) {
        const Ran ran = run(args, "Bob");
        EXPECT_EQ(ran.status, cli::usageError) << ::testing::PrintToString(args);
        EXPECT_NE(ran.err.find("Usage: quorvelin-cli [--dir DIR]"), std::string::npos) << ran.err;
    }
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|");
    EXPECT_EQ(readFile("Quorvelin.trash"), deleted("Bob"));
    const Ran help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const cli::Command& command : cli::commands()) {
        EXPECT_NE(help.out.find(command.name), std::string::npos) << command.name;
    }
}

TEST(CommandLine, DefaultFolderIsTheOneTheQuorvelinCommandUses) {
    InTempDir dir;
    std::string problem;
    EXPECT_EQ(cli::defaultFolder({"/h", "/x"}, problem), "/x/quorvelin");
    EXPECT_EQ(cli::defaultFolder({"/h", "relative"}, problem), "/h/.local/share/quorvelin");
    EXPECT_EQ(cli::defaultFolder({"/h", ""}, problem), "/h/.local/share/quorvelin");
    EXPECT_EQ(cli::defaultFolder({"", "relative"}, problem), "");
    EXPECT_NE(problem.find("HOME"), std::string::npos);

    const std::string home = dir.path() + "/home";
    const Ran ran = run({"add"}, "Ann", {home, ""});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string folder = home + "/.local/share/quorvelin";
    EXPECT_EQ(readFile(folder + "/Quorvelin.dat"), "Ann|");
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    EXPECT_EQ(run({"stats"}, "", {"", ""}).status, cli::failure);  // no HOME: said, not guessed
}

TEST(CommandLine, SearchAddAndStatsGiveWhatTheWindowsGive) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "Ann|Bob\nx||Carl|tail");
    const std::string divider = "\n------------------------\n";
    EXPECT_EQ(inHere({"search", ""}).out,
              "Ann" + divider + "Bob\nx" + divider + "Carl" + divider + "tail");
    EXPECT_EQ(inHere({"search", "AR"}).out, "Carl" + divider);
    EXPECT_EQ(inHere({"stats"}).out, search::fileInfoText("Quorvelin.dat") + "\n");

    EXPECT_EQ(inHere({"add"}, "Eve\n 555 ").status, 0);
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Bob\nx||Carl|tailEve\n 555 |");
    const Ran empty = inHere({"add"}, "");
    EXPECT_EQ(empty.status, cli::failure);
    EXPECT_NE(empty.err.find("empty"), std::string::npos);
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|Bob\nx||Carl|tailEve\n 555 |");

    InTempDir none;  // no book yet: an empty report, zero friends
    EXPECT_EQ(inHere({"search", "a"}).status, 0);
    EXPECT_EQ(inHere({"search", "a"}).out, "");
    EXPECT_FALSE(exists("Quorvelin.dat"));
}

TEST(CommandLine, CheckTellsWhatNeedsAttentionAndChangesNothing) {
    struct Case {
        std::string data;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"Ann|B\xc3\xa9la|", 0, "2 friends read; nothing needs"},
        {"Ann||Bob|", 1, "1 empty pieces"},
        {"|Ann|", 1, "empty pieces (||), which Quorvelin passes over: byte 0"},
        {"Ann|tail", 1, "4 bytes at its end (from byte 4) have no '|'"},
        {std::string("Ann|B\0b|", 8), 1,
         "holding NUL bytes, whose text stops there on screen: friend 2 (byte 4)"},
        {"Ann|\xe9t\xe9|", 1, "not valid UTF-8 (export reads them as Windows-1252): friend 2"},
        {"\xe2\x82|", 1, "not valid UTF-8"},      // cut short
        {"\xed\xa0\x80|", 1, "not valid UTF-8"},  // a surrogate
        {"\xc0\xaf|", 1, "not valid UTF-8"},      // overlong
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.data));
        InTempDir dir;
        writeFile("Quorvelin.dat", c.data);
        const Ran ran = inHere({"check"});
        EXPECT_EQ(ran.status, c.status);
        EXPECT_NE(ran.out.find(c.says), std::string::npos) << ran.out;
        EXPECT_EQ(readFile("Quorvelin.dat"), c.data);
    }
    InTempDir dir;
    writeFile("Quorvelin.BAK", "Ann|");  // a lone backup: check tells, and leaves it
    writeFile("Quorvelin.append", "half");
    const Ran ran = inHere({"check"});
    EXPECT_EQ(ran.status, cli::failure);
    EXPECT_NE(ran.out.find("Quorvelin.BAK"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("Quorvelin.append"), std::string::npos) << ran.out;
    EXPECT_TRUE(exists("Quorvelin.BAK"));
    EXPECT_FALSE(exists("Quorvelin.dat"));
    EXPECT_EQ(inHere({"stats"}).status, 0);  // any other command puts it back
    EXPECT_EQ(readFile("Quorvelin.dat"), "Ann|");
    EXPECT_FALSE(exists("Quorvelin.append"));
}

TEST(CommandLine, QueryAnswersMuttAsItExpects) {
    InTempDir dir;
    writeFile("Quorvelin.dat",
              "Ann Smith\nann@example.org a.smith@example.com|Bob\nno address|"
              "Joanna\tK.\nmail jo@example.net|");
    const Ran ran = inHere({"query", "ANN"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out.substr(ran.out.find('\n') + 1),
              "ann@example.org\tAnn Smith\t\na.smith@example.com\tAnn Smith\t\n"
              "jo@example.net\tJoanna K.\t\n");
    EXPECT_NE(ran.out.substr(0, ran.out.find('\n')).find("ANN"), std::string::npos);
    EXPECT_EQ(inHere({"query", "--plain", "bob"}).out, "");
    EXPECT_EQ(inHere({"query", "--plain", "bob"}).status, cli::failure);  // found, no address
    EXPECT_EQ(inHere({"query", "--plain", "jo"}).out, "jo@example.net\tJoanna K.\t\n");
    const Ran none = inHere({"query", "zed"});
    EXPECT_EQ(none.status, cli::failure);
    EXPECT_EQ(std::count(none.out.begin(), none.out.end(), '\n'), 1);  // mutt's one-line message
}

TEST(CommandLine, TrashListsTheEntriesNewestFirstAndWarnsOfDamage) {
    InTempDir dir;
    FixedTrashClock clock;
    const std::string older =
        deleted("\n  \nAnn Smith\nann@example.org", "2024-02-28T09:30:00+00:00");
    const std::string newer = changed("Bob\n555", "2024-03-01T11:00:00+00:00");
    writeFile("Quorvelin.trash", older + newer);
    const Ran listed = inHere({"trash"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "1  changed  2024-03-01 11:00:00 +00:00  Bob\n"
              "2  deleted  2024-02-28 09:30:00 +00:00  Ann Smith\n");
    EXPECT_EQ(listed.err, "");

    // Damaged bytes: the whole entries are listed, the damage told on standard error.
    writeFile("Quorvelin.trash", older + "garbage\n" + newer + "Quorvelin-trash deleted cut");
    const Ran damaged = inHere({"trash"});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(damaged.out, listed.out);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos) << damaged.err;
    EXPECT_EQ(readFile("Quorvelin.trash"),
              older + "garbage\n" + newer + "Quorvelin-trash deleted cut");  // listing keeps all

    InTempDir none;
    EXPECT_EQ(inHere({"trash"}).out, "The trash is empty.\n");

    // A trash that cannot be read: the reason, and no listing.
    std::filesystem::create_directory("Quorvelin.trash");
    const Ran unread = inHere({"trash"});
    EXPECT_EQ(unread.status, cli::failure);
    EXPECT_EQ(unread.out, "");
    EXPECT_NE(unread.err.find("Quorvelin.trash"), std::string::npos) << unread.err;
    EXPECT_NE(unread.err.find(std::strerror(EISDIR)), std::string::npos) << unread.err;
}

TEST(CommandLine, RestoreBringsEntryNBackAndTheOthersMoveUp) {
    InTempDir dir;
    FixedTrashClock clock;
    const std::string ann = std::string("Ann\r\n\xc3\xa9\0 x", 9);
    writeFile("Quorvelin.dat", "Carl|");
    writeFile("Quorvelin.trash", deleted(ann) + changed("Bob") + deleted("Dora"));

    const Ran restored = inHere({"restore", "3"});  // the oldest
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(readFile("Quorvelin.dat"), "Carl|" + ann + "|");
    EXPECT_EQ(readFile("Quorvelin.trash"), changed("Bob") + deleted("Dora"));
    EXPECT_EQ(inHere({"restore", "1"}).status, 0);
    EXPECT_EQ(readFile("Quorvelin.dat"), "Carl|" + ann + "|Dora|");
    EXPECT_EQ(readFile("Quorvelin.trash"), changed("Bob"));

    // No such entry: said, and nothing changes.
    const Ran none = inHere({"restore", "2"});
    EXPECT_EQ(none.status, cli::failure);
    EXPECT_NE(none.err.find("no entry number 2"), std::string::npos) << none.err;
    EXPECT_EQ(inHere({"restore", "0"}).status, cli::failure);
    // A book that cannot be written: the reason, and the entry stays.
    ::unlink("Quorvelin.dat");
    std::filesystem::create_directory("Quorvelin.dat");
    const Ran unwritten = inHere({"restore", "1"});
    EXPECT_EQ(unwritten.status, cli::failure);
    EXPECT_NE(unwritten.err.find("Quorvelin.dat"), std::string::npos) << unwritten.err;
    EXPECT_EQ(readFile("Quorvelin.trash"), changed("Bob"));
}

TEST(CommandLine, TrashEmptyRemovesTheTrashForGood) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "Carl|");
    writeFile("Quorvelin.trash", deleted("Ann") + deleted("Bob"));
    const Ran emptied = inHere({"trash", "--empty"});
    EXPECT_EQ(emptied.status, 0) << emptied.err;
    EXPECT_FALSE(exists("Quorvelin.trash"));
    EXPECT_EQ(readFile("Quorvelin.dat"), "Carl|");
    EXPECT_EQ(inHere({"trash"}).out, "The trash is empty.\n");
    const Ran again = inHere({"trash", "--empty"});  // no trash: nothing to do, no failure
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");

    // A trash that cannot be deleted: the reason.
    std::filesystem::create_directories("Quorvelin.trash/inside");
    const Ran failed = inHere({"trash", "--empty"});
    EXPECT_EQ(failed.status, cli::failure);
    EXPECT_NE(failed.err.find("Quorvelin.trash"), std::string::npos) << failed.err;
    EXPECT_TRUE(exists("Quorvelin.trash/inside"));
}

const char* const twoCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Jones\r\nEMAIL:bob@example.org\r\nEND:VCARD\r\n";

TEST(CommandLine, ImportIsOneChangeAndAddsNothingTheSecondTime) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "Carl|");
    writeFile("two.vcf", twoCards);
    const Ran first = inHere({"import", "two.vcf", "-"}, twoCards);  // the same cards twice
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("Added 2 friends; skipped 2 as already in the book"),
              std::string::npos)
        << first.out;
    const std::string book = readFile("Quorvelin.dat");
    // Loosely, so that it holds for any way of writing a card as text: the name and the address.
    const std::size_t ann = book.find("Ann Smith");
    ASSERT_NE(ann, std::string::npos) << book;
    EXPECT_LT(book.find("ann@example.org"), book.find('|', ann));
    EXPECT_NE(book.find("bob@example.org"), std::string::npos);
    EXPECT_EQ(book.substr(0, 5), "Carl|");

    const Ran again = inHere({"import", "two.vcf"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("Added 0 friends; skipped 2"), std::string::npos) << again.out;
    EXPECT_EQ(readFile("Quorvelin.dat"), book);
    EXPECT_FALSE(exists("Quorvelin.append"));
}

TEST(CommandLine, ImportThatCannotBeReadWritesNothing) {
    const std::string noEnd = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
        const char* says;
    };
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
        InTempDir dir;
        writeFile("Quorvelin.dat", "Carl|");
        writeFile("in.vcf", c.file);
        writeFile("ok.vcf", twoCards);
        const Ran ran = inHere(c.args);
        EXPECT_EQ(ran.status, cli::failure);
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("Nothing was imported"), std::string::npos) << ran.err;
        EXPECT_EQ(readFile("Quorvelin.dat"), "Carl|");
        EXPECT_FALSE(exists("Quorvelin.append"));
    }
    // Without --strict the card without END is named and skipped, the others come in.
    InTempDir dir;
    writeFile("in.vcf", std::string(twoCards) + noEnd);
    const Ran lax = inHere({"import", "in.vcf"});
    EXPECT_EQ(lax.status, 0);
    EXPECT_NE(lax.err.find("in.vcf:11: "), std::string::npos) << lax.err;
    EXPECT_NE(lax.out.find("Added 2 friends; skipped 0 as already in the book and 1 as "
                           "unreadable"),
              std::string::npos)
        << lax.out;
}

TEST(CommandLine, ExportToAFileAppearsOnlyComplete) {
    InTempDir dir;
    writeFile("Quorvelin.dat", "Ann Smith\nann@example.org|Bob|");
    writeFile("old.vcf", "old");
    const Ran ran = inHere({"export", "--output", "old.vcf"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("Exported 2 friends."), std::string::npos) << ran.err;
    const std::string exported = readFile("old.vcf");
    EXPECT_NE(exported.find("FN:Ann Smith\r\n"), std::string::npos) << exported;
    EXPECT_EQ(inHere({"export"}).out, exported);  // the same to standard output

    const Ran nowhere = inHere({"export", "--output=no/such/folder/x.vcf"});
    EXPECT_EQ(nowhere.status, cli::failure);
    EXPECT_NE(nowhere.err.find("no/such/folder/x.vcf: writing failed: No such file or directory"),
              std::string::npos)
        << nowhere.err;
    EXPECT_EQ(inHere({"export", "--output", "."}).status, cli::failure);
}

TEST(CommandLine, FileNamesAreTakenFromWhereTheProgramStarted) {
    InTempDir dir;
    ASSERT_EQ(::mkdir("book", 0700), 0);
    writeFile("in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nEND:VCARD\r\n");
    const Ran imported = run({"--dir", "book", "import", "in.vcf"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(readFile(dir / "book/Quorvelin.dat"), "Ann Smith|");
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);  // the command left it in the book's folder
    const Ran exported = run({"--dir", "book", "export", "--output", "out.vcf"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(readFile(dir / "out.vcf").find("FN:Ann Smith\r\n"), std::string::npos);
    EXPECT_FALSE(exists(dir / "book/out.vcf"));
}

// The book goes out and comes back byte for byte, in both formats.
TEST(CommandLine, ExportedBookImportedIntoAnEmptyBookIsTheSameBytes) {
    const std::string book =
        "Ann Smith\nann@example.org\n+1 905 555 1234|\xce\x9c\xce\xb1\xcf\x81\xce\xaf\xce\xb1\n"
        "\xe6\x9d\xb1\xe4\xba\xac|  spaces and\n\nblank lines  |\xc2\xa6 broken bar|";
    for (const char* format : {"vcard", "csv"}) {
        SCOPED_TRACE(format);
        InTempDir dir;
        writeFile("Quorvelin.dat", book);
        ASSERT_EQ(inHere({"export", "--format", format, "--output", "out"}).status, 0);
        InTempDir empty;
        const Ran back = run({"--dir", ".", "import", dir.path() + "/out"});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(readFile("Quorvelin.dat"), book);
    }
}

}  // namespace
