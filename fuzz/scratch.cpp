#include "fuzz/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz_checks {

namespace {

std::string makeDirectory() {
    struct stat st {};
    std::string pattern = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
                              ? "/dev/shm/quorvelin-fuzz-XXXXXX"
                              : "/tmp/quorvelin-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("quorvelin fuzzer: mkdtemp");
        std::abort();
    }
    return pattern;
}

std::string& directory() {
    static std::string path = makeDirectory();
    return path;
}

void removeDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(directory(), ignored);
}

}  // namespace

const std::string& scratchDirectory() {
    // The path is made before the handler is registered, so that it is destroyed after the
    // handler has run.
    static const bool registered = !directory().empty() && std::atexit(removeDirectory) == 0;
    (void)registered;
    return directory();
}

}  // namespace fuzz_checks
