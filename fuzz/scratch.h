// A scratch directory for one fuzzer process, in memory where the machine has /dev/shm, removed
// with its files when the process ends normally.
#pragma once

#include <string>

namespace fuzz_checks {

// The directory, made on first use.
const std::string& scratchDirectory();

}  // namespace fuzz_checks
