// libFuzzer target: the csv reader, then export and import again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/contact_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        fuzz_checks::checkContactImport(fuzz_checks::csvFromInput(data, size));
    if (!problem.empty()) {
        (void)std::fprintf(stderr, "csv_import: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
