// Counting the records in a run of the data file's bytes, for the reader's fast passes.
//
// Each separator '|' closes a record, except where it directly follows another separator or
// stands at the start of the run (an empty record, which is no friend). The run always starts
// at the start of a record. Counting looks at many bytes at once with the widest vector
// instructions the processor has; every way of counting gives the same numbers.
#pragma once

#include <cstdint>

namespace store {

enum class CountKernel {
    plain,  // one byte at a time
    sse2,   // 16 bytes at a time (every x86-64 processor)
    avx2,   // 64 bytes at a time
    best,   // the fastest the processor has
};

// Whether this processor (and this build) can count with `kernel`.
bool countKernelAvailable(CountKernel kernel);

// The number of records that the separators in [begin, end) close.
std::uint64_t countClosedRecords(const char* begin, const char* end,
                                 CountKernel kernel = CountKernel::best);

struct SideBySide {
    std::uint64_t records = 0;   // the records closed before the first empty record
    const char* stop = nullptr;  // one past the separator of the last of them, or begin
};

// Counts the records in [begin, end) up to the first empty record. The byte at begin must be no
// separator.
SideBySide countSideBySide(const char* begin, const char* end,
                           CountKernel kernel = CountKernel::best);

}  // namespace store
