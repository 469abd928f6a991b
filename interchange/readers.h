// The two readers behind readContacts, over input whose format is already known.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "interchange/import.h"
#include "interchange/input.h"

namespace interchange::detail {

using FriendSink = std::function<void(std::string_view)>;
using ProblemSink = std::function<bool(const Problem&)>;

// Both return false when onProblem asked to stop (or, for CSV, when `error` says why).
bool readVcards(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
                ImportCounts& counts);
bool readCsv(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
             ImportCounts& counts, std::string& error);

// The CSV header names this reader knows (compared without case).
bool isKnownCsvHeader(std::string_view name);

}  // namespace interchange::detail
