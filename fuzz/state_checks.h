// Properties of the readers of the files kept beside the book that only Quorvelin writes (the
// identity log, the sync state), checked on every fuzz input and on the committed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_checks {

// Reads the input as an identity log and resolves it against a book made of the input's own
// lines: every record gets one UID, no UID goes to two records, a record whose text the log
// gives a live UID gets one of those, and the log's whole lines, written out again, read the
// same.
std::string checkIdentityLog(const std::uint8_t* data, std::size_t size);

// Reads the input as a sync state: whatever it is, reading ends; a state read whole, written
// again, gives the same bytes.
std::string checkSyncState(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_checks
