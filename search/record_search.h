// Reading the data file for the search window: one step of a browsing pass, and the report run.
//
// Both read a store::RecordStream forward from where it stands, one record at a time by the
// shared reading rule, and keep no record beyond the one just read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "search/matching.h"
#include "store/record_stream.h"

namespace search {

// What one step of a browsing pass met.
struct Step {
    // The last record read contains the query: show `record`. With the empty query this is also
    // true of the empty read at the end of the file or on a failed stream.
    bool found = false;
    // The last record read; valid until the stream reads again or closes.
    std::string_view record;
    // The end of the file was reached, or a read error happened: the pass is over.
    bool passEnds = false;
    // The pass is over because the device failed (the stream's errorNumber() tells why), not
    // because the file was read to its end.
    bool readError = false;
};

// Reads records until one contains the query, adding 1 to `counter` for every read, so that
// after a step that found a record `counter` is that record's number in the file (when the
// browsing pass started counting at 0). The step also stops at the end of the file, at a read
// error, and at once on a stream that failed before (the data file did not open): that read
// counts too, finds nothing unless the query is empty, and does not end the pass.
Step searchStep(store::RecordStream& stream, const Matcher& matcher, std::int64_t& counter);

// The line that follows every report entry: a line feed, 24 hyphens, a line feed.
inline constexpr std::string_view reportDivider = "\n------------------------\n";

// Reads `stream` to its end and appends to `report`, in file order, every record that contains
// the query, each followed by reportDivider when the stream is still good after reading it (so
// a final piece of the file without its '|' has none). Stops at the first read that leaves the
// stream not good. Returns false when a read error stopped it (the stream's errorNumber() tells
// why), true otherwise, a data file that did not open included.
bool appendReport(store::RecordStream& stream, const Matcher& matcher, std::string& report);

// The caption under a report of `length` bytes: " Length: N bytes.".
std::string sizeLine(std::size_t length);

}  // namespace search
