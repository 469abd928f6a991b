// A data file that is no regular file: a pipe (with or without a reader), a device, a folder.
// Reading it, measuring it or changing it is refused at once (a change with a message) and
// leaves it as it is. Before this, a pipe named Quorvelin.dat held the program up for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "search/file_info.h"
#include "store/data_file.h"
#include "store/record_stream.h"
#include "tests/support/files.h"

namespace {

using testing_support::exists;
using testing_support::InTempDir;

struct Special {
    const char* name;
    void (*make)();
    int readError;    // what RecordStream reports
    bool (*still)();  // the thing is still there, untouched
};

void PrintTo(const Special& s, std::ostream* os) {
    *os << s.name;
}

bool isFifo() {
    struct stat st {};
    return ::lstat(store::dataFileName, &st) == 0 && S_ISFIFO(st.st_mode);
}

const Special specials[] = {
    {"Pipe", [] { ASSERT_EQ(::mkfifo(store::dataFileName, 0644), 0); }, EINVAL, isFifo},
    {"LinkToADevice", [] { std::filesystem::create_symlink("/dev/null", store::dataFileName); },
     EINVAL, [] { return std::filesystem::read_symlink(store::dataFileName) == "/dev/null"; }},
    {"Folder", [] { std::filesystem::create_directory(store::dataFileName); }, EISDIR,
     [] { return std::filesystem::is_directory(store::dataFileName); }},
};

class SpecialDataFile : public ::testing::TestWithParam<Special> {};

TEST_P(SpecialDataFile, ReadingFailsAtOnce) {
    InTempDir dir;
    GetParam().make();
    store::RecordStream stream;
    stream.open(store::dataFileName);
    EXPECT_TRUE(stream.fail());
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.errorNumber(), GetParam().readError);
    EXPECT_TRUE(stream.next().empty());
}

TEST_P(SpecialDataFile, FileInfoCountsNothing) {
    InTempDir dir;
    GetParam().make();
    EXPECT_EQ(search::fileInfoText(store::dataFileName), search::fileInfoText(0, 0));
    EXPECT_TRUE(GetParam().still());
}

TEST_P(SpecialDataFile, EveryChangeIsRefusedWithAMessage) {
    using Change = store::Outcome (*)();
    const Change changes[] = {
        [] { return store::appendFriend(store::realFileSystem(), "Zed"); },
        [] { return store::removeRecord(store::realFileSystem(), 1); },
        [] { return store::replaceRecord(store::realFileSystem(), 1, "Zed"); },
    };
    for (const Change change : changes) {
        InTempDir dir;
        GetParam().make();
        // A pipe with a reader opens for writing; it has to be refused all the same.
        const int reader = isFifo() ? ::open(store::dataFileName, O_RDONLY | O_NONBLOCK) : -1;
        // With a pipe: first with its reader, then without.
        for (int round = 0; round < (reader >= 0 ? 2 : 1); ++round) {
            const store::Outcome outcome = change();
            EXPECT_FALSE(outcome.changed);
            EXPECT_NE(outcome.message.find("Quorvelin.dat"), std::string::npos) << outcome.message;
            if (reader >= 0 && round == 0) {
                char byte = 0;
                EXPECT_LE(::read(reader, &byte, 1), 0) << "a byte went into the pipe";
                ::close(reader);
            }
        }
        EXPECT_TRUE(GetParam().still());
        EXPECT_FALSE(exists(store::backupFileName));
        EXPECT_FALSE(exists(store::newFileName));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialDataFile, ::testing::ValuesIn(specials),
                         [](const ::testing::TestParamInfo<Special>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
