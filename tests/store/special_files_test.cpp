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
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/import_append.h"
#include "store/record_stream.h"
#include "store/recovery.h"
#include "tests/support/files.h"

namespace {

using testing_support::exists;
using testing_support::TempBook;

struct Special {
    const char* name;
    void (*make)(const TempBook& dir);
    int readError;                       // what RecordStream reports
    bool (*still)(const TempBook& dir);  // the thing is still there, untouched
};

void PrintTo(const Special& s, std::ostream* os) {
    *os << s.name;
}

bool isFifo(const TempBook& dir) {
    struct stat st {};
    return ::lstat((dir / store::dataFileName).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

const Special specials[] = {
    {"Pipe",
     [](const TempBook& dir) { ASSERT_EQ(::mkfifo((dir / store::dataFileName).c_str(), 0644), 0); },
     EINVAL, isFifo},
    {"LinkToADevice",
     [](const TempBook& dir) {
         std::filesystem::create_symlink("/dev/null", dir / store::dataFileName);
     },
     EINVAL,
     [](const TempBook& dir) {
         return std::filesystem::read_symlink(dir / store::dataFileName) == "/dev/null";
     }},
    {"Folder",
     [](const TempBook& dir) { std::filesystem::create_directory(dir / store::dataFileName); },
     EISDIR,
     [](const TempBook& dir) { return std::filesystem::is_directory(dir / store::dataFileName); }},
};

class SpecialDataFile : public ::testing::TestWithParam<Special> {};

TEST_P(SpecialDataFile, ReadingFailsAtOnce) {
    const TempBook dir;
    GetParam().make(dir);
    store::RecordStream stream;
    stream.open(dir.folder().fd(), store::dataFileName);
    EXPECT_TRUE(stream.fail());
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.errorNumber(), GetParam().readError);
    EXPECT_TRUE(stream.next().empty());
}

TEST_P(SpecialDataFile, FileInfoCountsNothing) {
    const TempBook dir;
    GetParam().make(dir);
    EXPECT_EQ(search::fileInfoText(dir), search::fileInfoText(0, 0));
    EXPECT_TRUE(GetParam().still(dir));
}

TEST_P(SpecialDataFile, EveryChangeIsRefusedWithAMessage) {
    using Change = store::Outcome (*)(const store::Folder&);
    const Change changes[] = {
        [](const store::Folder& book) { return store::appendFriend(book, "Zed"); },
        [](const store::Folder& book) { return store::removeRecord(book, 1); },
        [](const store::Folder& book) { return store::replaceRecord(book, 1, "Zed"); },
    };
    for (const Change change : changes) {
        const TempBook dir;
        GetParam().make(dir);
        // A pipe with a reader opens for writing; it has to be refused all the same.
        const int reader =
            isFifo(dir) ? ::open((dir / store::dataFileName).c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // With a pipe: first with its reader, then without.
        for (int round = 0; round < (reader >= 0 ? 2 : 1); ++round) {
            const store::Outcome outcome = change(dir);
            EXPECT_FALSE(outcome.changed());
            EXPECT_NE(outcome.message().find("Quorvelin.dat"), std::string::npos)
                << outcome.message();
            if (reader >= 0 && round == 0) {
                char byte = 0;
                EXPECT_LE(::read(reader, &byte, 1), 0) << "a byte went into the pipe";
                ::close(reader);
            }
        }
        EXPECT_TRUE(GetParam().still(dir));
        EXPECT_FALSE(dir.has(store::backupFileName));
        EXPECT_FALSE(dir.has(store::newFileName));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialDataFile, ::testing::ValuesIn(specials),
                         [](const ::testing::TestParamInfo<Special>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
