// Properties that the fuzzers check on every input, kept apart from libFuzzer so that the
// regular test build replays the committed inputs through exactly the same checks.
//
// Each check returns an empty string when the property holds, otherwise a sentence that says
// what went wrong (the fuzzers abort with it, the replay tests print it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/record_stream.h"

namespace fuzz_checks {

// Turns one fuzz input into the bytes of a data file. The first byte picks a layout so that
// small inputs also reach the reader's block boundary (large files are slow to fuzz, so the
// first layout is the common one):
//   0 to 5 mod 8: the rest as it is;
//   6 mod 8: the rest behind one long record of filler, its middle on the first block boundary;
//   7 mod 8: the same behind a run of empty records.
std::string dataFileFromInput(const std::uint8_t* data, std::size_t size);

// Writes `bytes` to `path`, reads it back with `stream` (closed and clear before and after) and
// checks that the records, the separators of the empty records and the final piece give the
// file byte for byte, at the offsets the stream reports, and that the stream ends in the
// end-of-file state. Passing the same stream for many files also checks that a stream used
// before reads the next file as a new one would.
std::string checkReadingRule(store::RecordStream& stream, const std::string& path,
                             std::string_view bytes);

// Decodes one fuzz input into a change of the data file, lays the files it names in `folder` (a
// scratch folder of the caller's), makes the change through the store's code on the book there
// and checks the files it leaves, the trash included. The input:
//   byte 0: bits 0-1 the change (0 remove, 1 replace, 2 append, 3 import the pieces of the
//           text between its '|' bytes, in batches of about (number + 8) * 8 bytes); bit 2 no
//           data file;
//           bit 3 the old bytes lie in a lone backup "Quorvelin.BAK" instead; bit 4 a leftover
//           "Quorvelin.new" lies beside them; bit 5 a removal or replacement comes with the
//           place where a reader read the record, as the search window passes it; bit 6 that
//           place is moved by 1 to 7 bytes (byte 1 tells how far), wherever no record starts
//           there, so that the change has to find the record by its number;
//   byte 1: the record number, less 8 (so -8 to 247);
//   byte 2: the length of the text, which follows; the rest is the old bytes.
std::string checkChange(const std::string& folder, const std::uint8_t* data, std::size_t size);

// What a rewrite of the data file should leave, worked out from the old bytes apart from the
// store's code: record `number` (counted from 1 by the reading rule) and the separators of the
// empty records dropped, every other byte kept in its order, then `text` and its separator when
// `text` is not empty.
std::string rewritten(std::string_view old, std::int64_t number, std::string_view text);

// The text of record `number` of `old`, worked out the same way; nothing when there is none.
std::optional<std::string> recordOf(std::string_view old, std::int64_t number);

}  // namespace fuzz_checks
