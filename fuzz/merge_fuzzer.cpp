// libFuzzer target: merging two friends of arbitrary data files, and the merge taken back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/merge_checks.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        fuzz_checks::checkMerge(fuzz_checks::scratchDirectory(), data, size);
    if (!problem.empty()) {
        (void)std::fprintf(stderr, "merge: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
