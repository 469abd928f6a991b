// libFuzzer target: removing, replacing and appending a friend over arbitrary data files; it
// checks the store's invariant 9 (store/DESIGN.md): only the bytes of the friend removed go.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/checks.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        fuzz_checks::checkChange(fuzz_checks::scratchDirectory(), data, size);
    if (!problem.empty()) {
        (void)std::fprintf(stderr, "change: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
