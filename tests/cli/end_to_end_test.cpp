// The real quorvelin-cli executable on bad input and a bad place: a clear message that names
// the file and the system's reason, the right exit status, and the book unchanged.
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using testing_support::readFile;
using testing_support::runCommand;
using testing_support::shellQuote;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string cli = std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli";

struct Ran {
    int status;
    std::string said;  // standard output and standard error
};

Ran inFolder(const std::string& folder, const std::string& arguments) {
    const testing_support::CommandResult result =
        runCommand(shellQuote(cli) + " --dir " + shellQuote(folder) + ' ' + arguments + " 2>&1");
    return {result.status, result.output};
}

TEST(CommandLineProgram, BadInputIsRefusedAndTheBookStaysAsItWas) {
    struct Case {
        const char* name;
        std::string input;
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"binary garbage",
         std::string("\x7f"
                     "ELF\0\x02\x01\xff\xfe\x00",
                     10),
         "import in.vcf", 1, "in.vcf: "},
        {"an empty file", "", "import in.vcf", 1, "in.vcf: "},
        {"a card without END, strict", "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\n",
         "import --strict in.vcf", 1, "in.vcf:1: "},
        {"standard input that is garbage", "\x01\x02\x03", "import - < in.vcf", 1,
         "standard input"},
        {"a wrong command line", "", "import", 2, "Usage: quorvelin-cli"},
        {"an unknown command", "", "frob", 2, "unknown command frob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "Quorvelin.dat", "Carl|");
        writeFile(dir / "in.vcf", c.input);
        const testing_support::CommandResult result =
            runCommand("cd " + shellQuote(dir.path()) + " && " + shellQuote(cli) + " --dir . " +
                       c.arguments + " 2>&1");
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
        EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|");
    }
}

TEST(CommandLineProgram, ReadOnlyFolderIsNamedWithTheSystemsReason) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only folder all the same";
    }
    TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Carl|");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    const Ran added = inFolder(dir.path(), "add < /etc/hostname");
    writeFile("/tmp/quorvelin-cli-test.vcf", "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n");
    const Ran imported = inFolder(dir.path(), "import /tmp/quorvelin-cli-test.vcf");
    ::unlink("/tmp/quorvelin-cli-test.vcf");
    ::chmod(dir.path().c_str(), 0700);
    for (const Ran& ran : {added, imported}) {
        EXPECT_EQ(ran.status, 1) << ran.said;
        EXPECT_NE(ran.said.find(std::strerror(EACCES)), std::string::npos) << ran.said;
        EXPECT_NE(ran.said.find("Quorvelin."), std::string::npos) << ran.said;
    }
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|");
}

// A small real file system that fills up: the import and the add say so, and take back what
// they wrote.
TEST(CommandLineProgram, FullDiskIsNamedAndTheBookStaysAsItWas) {
    TempDir dir;
    const std::string disk = dir / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "no tmpfs to fill: " << std::strerror(errno);
    }
    writeFile(disk + "/Quorvelin.dat", "Carl|");
    // A vCard of friends longer than the disk, and a friend that does not fit.
    std::string cards;
    for (int i = 0; cards.size() < std::size_t{400} * 1024; ++i) {
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Friend " + std::to_string(i) + ' ' +
                 std::string(200, 'n') + "\r\nEND:VCARD\r\n";
    }
    writeFile(dir / "many.vcf", cards);
    writeFile(dir / "long.txt", std::string(std::size_t{300} * 1024, 'x'));
    const Ran imported = inFolder(disk, "import " + shellQuote(dir / "many.vcf"));
    const Ran added = inFolder(disk, "add < " + shellQuote(dir / "long.txt"));
    const std::string book = readFile(disk + "/Quorvelin.dat");
    const bool journal = testing_support::exists(disk + "/Quorvelin.append");
    ::umount(disk.c_str());
    for (const Ran& ran : {imported, added}) {
        EXPECT_EQ(ran.status, 1) << ran.said;
        EXPECT_NE(ran.said.find(std::strerror(ENOSPC)), std::string::npos) << ran.said;
        EXPECT_NE(ran.said.find("Quorvelin.dat is as it was before."), std::string::npos)
            << ran.said;
    }
    EXPECT_EQ(book, "Carl|");
    EXPECT_FALSE(journal);
}

// SIGTERM, as the import window's Cancel sends it, stops import --progress while it writes:
// it takes back what it wrote and says so. A command that is not listening for it ends as the
// signal ends any program.
TEST(CommandLineProgram, TermStopsAnImportAndNothingIsWritten) {
    TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Carl|");
    std::string cards;
    for (int i = 0; i < 200000; ++i) {
        cards +=
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Friend " + std::to_string(i) + "\r\nEND:VCARD\r\n";
    }
    writeFile(dir / "many.vcf", cards);
    testing_support::Process importing(
        dir.path(), "/bin/sh",
        {"-c", "exec " + shellQuote(cli) + " --dir . import --progress many.vcf >out 2>err"});
    // Once the journal is there, the import writes the book.
    for (int i = 0; i < 1000 && !testing_support::exists(dir / "Quorvelin.append"); ++i) {
        ::usleep(10000);
    }
    ASSERT_TRUE(testing_support::exists(dir / "Quorvelin.append")) << readFile(dir / "err");
    ASSERT_EQ(::kill(importing.pid(), SIGTERM), 0);
    EXPECT_EQ(importing.waitExit(), 1);
    EXPECT_EQ(readFile(dir / "err"),
              "quorvelin-cli: The import was stopped. Nothing was imported.\n");
    EXPECT_EQ(readFile(dir / "out").substr(0, 2), "0 ");
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|");
    EXPECT_FALSE(testing_support::exists(dir / "Quorvelin.append"));

    // add, waiting for its text on a pipe that never ends.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    testing_support::Process adding(dir.path(), "/bin/sh",
                                    {"-c", "exec " + shellQuote(cli) + " --dir . add <>pipe"});
    ::usleep(200000);
    ASSERT_TRUE(adding.running());
    ASSERT_EQ(::kill(adding.pid(), SIGTERM), 0);
    EXPECT_EQ(adding.waitExit(), std::nullopt);
    EXPECT_FALSE(adding.running());
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Carl|");
}

// What the real program prints on a terminal (a pseudo-terminal of the test's own), standard
// output and standard error both, with its exit status; empty when it did not end within ten
// seconds.
std::optional<Ran> onTerminal(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {cli, "--dir", folder};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    if (child < 0) {
        return std::nullopt;
    }
    std::string said;
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(terminal);
            return std::nullopt;
        }
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) {  // EIO once the program has ended and closed its side
            break;
        }
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

// A card's text may hold what a terminal obeys: on a terminal it is shown escaped, by every
// command that prints friends (the errors too), and where the output goes to a pipe or a file
// the bytes stay as they are.
TEST(CommandLineProgram, ControlsInFriendsAreShownEscapedOnATerminalAndKeptElsewhere) {
    const TempDir dir;
    const std::string hostile =
        "Eve \x1b[2J\x1b]0;owned\x07 Mallory\b\b\b\xc2\x9b"
        "31m";
    const std::string shown = "Eve ^[[2J^[]0;owned^G Mallory^H^H^H\\u009b31m";
    writeFile(dir / "Quorvelin.dat", "Ann|" + hostile + "\nE-mail: eve@example.org|");
    writeFile(dir / "eve.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + hostile + "\r\nEND:VCARD\r\n");
    const std::vector<std::vector<std::string>> commands = {
        {"search", "Mallory"},
        {"query", "eve"},
        {"show", "2"},
        {"import", "--preview", dir / "eve.vcf"},
        {"check"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args.front());
        const std::optional<Ran> ran = onTerminal(dir.path(), args);
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->said.find('\x1b'), std::string::npos) << ran->said;
        EXPECT_EQ(ran->said.find('\b'), std::string::npos) << ran->said;
        EXPECT_EQ(ran->said.find("\xc2\x9b"), std::string::npos) << ran->said;
        if (args.front() != "check") {
            EXPECT_NE(ran->said.find(shown), std::string::npos) << ran->said;
        } else {
            EXPECT_EQ(ran->status, 1);
            EXPECT_NE(ran->said.find("holding control characters"), std::string::npos) << ran->said;
        }
    }
    const Ran piped = inFolder(dir.path(), "search Mallory");
    EXPECT_EQ(piped.status, 0);
    EXPECT_NE(piped.said.find(hostile), std::string::npos) << piped.said;
    EXPECT_EQ(
        inFolder(dir.path(), "export --format csv --output " + shellQuote(dir / "out.csv")).status,
        0);
    EXPECT_NE(readFile(dir / "out.csv").find(hostile), std::string::npos);
}

// mutt's query as people type it, through the real program: case and accents folded, numbers
// however written, and only e-mail addresses offered (not a messaging address).
TEST(CommandLineProgram, QueryFindsWhatPeopleType) {
    const TempDir dir;
    writeFile(dir / "Quorvelin.dat",
              "J\u00f6rg M\u00fcller\njoerg@example.de|Paul Muller\npaul@example.org|"
              "\u00c9MILE Zola\nemile@example.fr|"
              "\u00dcnal\nIM (Jabber): unal@jabber.example\nE-mail: unal@example.com|"
              "Guy\n+49 172 1234567\nguy@example.net|Ole\nIM (Jabber): ole@jabber.example|");
    struct Case {
        const char* query;
        int status;
        std::string lines;
    };
    const std::string joerg = "joerg@example.de\tJ\u00f6rg M\u00fcller\t\n";
    const Case cases[] = {
        {"muller", 0, joerg + "paul@example.org\tPaul Muller\t\n"},
        {"M\u00dcLLER", 0, joerg},
        {"m\u00fcller", 0, joerg},
        {"\u00e9mile", 0, "emile@example.fr\t\u00c9MILE Zola\t\n"},
        {"0172 1234567", 0, "guy@example.net\tGuy\t\n"},
        {"unal", 0, "unal@example.com\t\u00dcnal\t\n"},
        {"jabber", 0, "unal@example.com\t\u00dcnal\t\n"},
        {"ole", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Ran ran = inFolder(dir.path(), std::string("query --plain ") + shellQuote(c.query));
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.said, c.lines);
    }
}

}  // namespace
