// Journals: small files beside the data file that say what a change in progress must have
// undone when it is cut off (the process killed, the power gone). A change writes its journal
// durably before it touches anything the journal protects, and deletes it when it is done;
// every later change, and the start of the program, finds a journal left behind and undoes
// what it names (store/recovery.h).
//
// A journal is text: "Quorvelin <kind> journal\n", one "<key> <decimal number>\n" line for
// each value, then "end\n". Only a journal written whole counts: one cut short was being
// written while nothing it protects had been touched yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/folder.h"
#include "store/outcome.h"

namespace store {

struct Journal {
    std::string kind;  // "append", "change"
    std::vector<std::pair<std::string, std::uint64_t>> values;

    Journal& set(std::string key, std::uint64_t value) {
        values.emplace_back(std::move(key), value);
        return *this;
    }
    std::optional<std::uint64_t> value(std::string_view key) const;
    std::string text() const;
};

// What was found under a journal's name.
struct JournalFound {
    enum class State { missing, cutShort, whole, unreadable } state = State::missing;
    Journal journal;  // when whole
    int error = 0;    // when unreadable: the system's error
};

// Reads the journal `name` of `kind` in `folder`. Anything under the name that is not a whole
// journal of that kind (a cut-off journal, another file) is cutShort.
JournalFound readJournal(const Folder& folder, const char* name, std::string_view kind);

// Writes `journal` under `name` durably: created (it must not be there), flushed, and the
// folder flushed, before anything it protects is touched.
std::optional<Problem> writeJournal(const Folder& folder, const char* name, const Journal& journal,
                                    Action action);

}  // namespace store
