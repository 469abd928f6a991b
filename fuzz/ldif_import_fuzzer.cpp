// libFuzzer target: the LDIF reader, then export and import again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/contact_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        fuzz_checks::checkContactImport(fuzz_checks::ldifFromInput(data, size));
    if (!problem.empty()) {
        (void)std::fprintf(stderr, "ldif_import: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
