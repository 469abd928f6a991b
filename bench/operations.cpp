#include "bench/operations.h"

#include <cstdint>
#include <cstdio>

#include "store/record_stream.h"

namespace bench {

int printStatistics() {
    store::RecordStream stream;
    stream.open("Quorvelin.dat");
    std::uint64_t friends = 0;
    while (stream.good()) {
        (void)stream.next();
        if (stream.good()) {
            ++friends;
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(friends));
    return stream.bad() ? 1 : 0;
}

}  // namespace bench
