// The property the merge fuzzer checks, apart from libFuzzer so that the regular tests replay
// the committed inputs through it (see fuzz/checks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_checks {

// Decodes one fuzz input into a merge of two friends of a data file, lays the file in `folder`
// (a scratch folder of the caller's), merges them through tidy/merge.h and checks what it
// leaves: when both numbers name friends, the book without them and with the merged text at
// its end (which starts with the first text and holds every line of the other), both old texts
// in the trash in the book's order; otherwise the book and the trash untouched. A book closed
// by its '|' then gets every friend back from Undo. The input:
//   byte 0: the first friend's number, 1 to 9 (mod 9, plus 1);
//   byte 1: the other's, the same way (the same number twice merges nothing and is passed over);
//   the rest: the old bytes of the data file.
std::string checkMerge(const std::string& folder, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_checks
