// libFuzzer target: the reader of the sync state (bridge/state.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/state_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = fuzz_checks::checkSyncState(data, size);
    if (!problem.empty()) {
        (void)std::fprintf(stderr, "sync_state: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
