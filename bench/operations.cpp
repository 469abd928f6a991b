#include "bench/operations.h"

#include <cstdint>
#include <cstdio>

#include "search/file_info.h"
#include "store/data_file.h"
#include "store/file_system.h"
#include "store/record_stream.h"

namespace bench {

int printStatistics() {
    (void)std::printf("%s\n", search::fileInfoText("Quorvelin.dat").c_str());
    return 0;
}

namespace {

int outcome(const store::Outcome& done) {
    if (!done.message.empty()) {
        (void)std::fprintf(stderr, "%s\n", done.message.c_str());
    }
    (void)std::printf("%s\n", done.changed ? "changed" : "unchanged");
    return done.changed ? 0 : 1;
}

}  // namespace

int removeFriend(long long number) {
    return outcome(store::removeRecord(store::realFileSystem(), number));
}

int updateFriend(long long number, const char* text) {
    return outcome(store::replaceRecord(store::realFileSystem(), number, text));
}

int appendFriend(const char* text) {
    return outcome(store::appendFriend(store::realFileSystem(), text));
}

}  // namespace bench
