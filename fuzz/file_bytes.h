// Whole files in and out, for the fuzz checks and the tests: plain C++ over the system calls,
// with nothing of the test framework, so that the fuzzers link it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fuzz_checks {

// Every byte of the file, or nothing when it cannot be opened (it does not exist, say). Throws
// std::runtime_error when a read fails.
std::optional<std::string> fileBytes(const std::string& path);

// Creates (mode 0666 less the umask, as a stream would) or truncates the file and writes all of
// `bytes` to it. Returns an empty string when that worked, otherwise what went wrong with the
// system's reason.
std::string writeAllBytes(const std::string& path, std::string_view bytes);

}  // namespace fuzz_checks
