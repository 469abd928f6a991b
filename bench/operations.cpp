#include "bench/operations.h"

#include <cstdint>
#include <cstdio>

#include "store/data_file.h"
#include "store/file_system.h"
#include "store/record_stream.h"

namespace bench {

int printStatistics() {
    store::RecordStream stream;
    stream.open("Quorvelin.dat");
    const std::uint64_t friends = stream.skipToEnd();
    (void)std::printf("%llu\n", static_cast<unsigned long long>(friends));
    return stream.bad() ? 1 : 0;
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
