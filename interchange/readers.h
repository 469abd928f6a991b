// The readers behind readContacts, over input whose format is already known.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "interchange/import.h"
#include "interchange/input.h"

namespace interchange::detail {

using FriendSink = FriendHandler;
using ProblemSink = std::function<bool(const Problem&)>;

// Both return false when onProblem asked to stop (or, for CSV, when `error` says why).
bool readVcards(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
                ImportCounts& counts);
bool readCsv(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
             ImportCounts& counts, std::string& error);
bool readLdif(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
              ImportCounts& counts);

// Whether a line starts an LDIF file: "dn:", or "version: 1".
bool isLdifStart(std::string_view line);

// Whether the CSV reader takes the first row of `text` that holds anything as a header row: a
// row that ends in `text`, with at least one name the reader knows or at least two cells, all
// of them printable text. Format detection asks this of the first line of the input, so that
// it splits cells and quotes as the reader does.
bool isCsvHeader(std::string_view text);

}  // namespace interchange::detail
