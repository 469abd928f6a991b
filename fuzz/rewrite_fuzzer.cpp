// libFuzzer target: removing, replacing and appending a friend over arbitrary data files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"
#include "fuzz/scratch.h"

namespace {

void orAbort(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The store names its files relative to the current directory: each input runs in the
    // scratch folder, and libFuzzer gets its own directory back for the paths it was given.
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    orAbort(home >= 0, "rewrite fuzzer: open .");
    orAbort(::chdir(fuzz_checks::scratchDirectory().c_str()) == 0, "rewrite fuzzer: chdir");
    const std::string problem = fuzz_checks::checkChange(data, size);
    orAbort(::fchdir(home) == 0, "rewrite fuzzer: fchdir");
    if (!problem.empty()) {
        (void)std::fprintf(stderr, "change: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
