// An import as the import command makes it: one store::FriendsAppend fed text after text.
#pragma once

#include <string>
#include <vector>

#include "store/data_file.h"

namespace testing_support {

// Begins `import`, adds `texts` in order and commits; stops at the first failure.
inline store::Outcome importAll(store::FriendsAppend& import,
                                const std::vector<std::string>& texts) {
    store::Outcome outcome = import.begin();
    for (const std::string& text : texts) {
        if (!outcome.changed) {
            return outcome;
        }
        outcome = import.add(text);
    }
    return outcome.changed ? import.commit() : outcome;
}

// Imports `texts` in batches of about `batchBytes`.
inline store::Outcome importFriends(
    store::FileSystem& fs, const std::vector<std::string>& texts,
    std::size_t batchBytes = store::FriendsAppend::defaultBatchBytes) {
    store::FriendsAppend import(fs, batchBytes);
    return importAll(import, texts);
}

}  // namespace testing_support
