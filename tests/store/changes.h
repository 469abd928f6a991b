// Changes of the data file as the program makes them, for the tests of the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/record_stream.h"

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

// Delete as the search window makes it: a browsing pass reads up to friend `number` through
// `browsing`, and the removal, made through `fs`, gets the place where it was read.
inline store::Outcome removeShown(store::FileSystem& browsing, store::FileSystem& fs,
                                  std::int64_t number) {
    store::RecordStream pass(browsing);
    pass.open(store::dataFileName);
    for (std::int64_t i = 0; i < number; ++i) {
        pass.next();
    }
    pass.close();
    const store::RecordStream::Place shown = pass.recordPlace();
    return store::removeRecord(fs, number, &shown);
}

}  // namespace testing_support
