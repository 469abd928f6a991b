// libFuzzer target: the reading rule over arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz_checks::scratchDirectory() + "/Quorvelin.dat";
    // One stream for every input, as the program keeps one for its whole run.
    static store::RecordStream stream;
    const std::string problem =
        fuzz_checks::checkReadingRule(stream, path, fuzz_checks::dataFileFromInput(data, size));
    if (!problem.empty()) {
        (void)std::fprintf(stderr, "reading rule: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
