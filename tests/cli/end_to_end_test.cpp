// The real quorvelin-cli executable on bad input and a bad place: a clear message that names
// the file and the system's reason, the right exit status, and the book unchanged.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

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

}  // namespace
