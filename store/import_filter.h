// Which of an import's friends are new: a friend whose exact text is in the book already, or
// came earlier in the same import, is not added again.
//
// The texts are kept in batches of at most about `batchBytes` bytes. A filter of `filterBytes`
// bytes (a Bloom filter) knows every friend in the book: those there as the import begins
// (readBook() reads the book once for them) and those the import wrote. A batch none of whose
// texts the filter may know is new as it is; any other is compared with the book (a hash first,
// then the exact bytes; read from behind the record where the last comparison stopped, round to
// there, until the texts the filter knows are found), so a text the filter knows by mistake is
// still added. Memory grows with neither the book nor the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/folder.h"

namespace store {

class DuplicateFilter {
  public:
    DuplicateFilter(const Folder& folder, std::size_t batchBytes, std::size_t filterBytes);

    // Reads the book as the import begins, when it has any bytes (`length`): every friend in it
    // goes into the filter, and a final piece without its '|' is kept, since the first friend
    // written joins it. Returns 0, or the system's error.
    int readBook(std::uint64_t length);

    // Takes one text into the batch, with its UID (empty: none yet); false when the batch holds
    // it already (a duplicate).
    bool offer(std::string_view text, std::string_view uid = {});
    // The batch is as large as it may grow.
    bool full() const { return batchBytes_ >= batchLimit_; }

    // Compares the batch with the book and hands each text that is new, in input order, with
    // its UID to `write`, which returns the errno of a failed write or 0; then the batch is
    // empty. Returns 0, or the errno of the failure, with `reading` telling whether it was
    // reading the book.
    int takeNew(const std::function<int(std::string_view, std::string_view)>& write, bool& reading);

    // For a preview, which writes nothing: a book that is not there (yet) holds no friend, where
    // the import, which made the book as it began, takes a book gone since as the failure it is.
    void takeMissingBookAsEmpty() { missingBookIsEmpty_ = true; }

    // Texts passed over as already in the book or in the import.
    std::uint64_t duplicates() const { return duplicates_; }
    // Forgets the batch.
    void clear();

  private:
    // A text of the batch: where its bytes and its UID's lie in arena_, its hash, and whether
    // the book turned out to hold it.
    struct Item {
        std::size_t text = 0;
        std::size_t textLength = 0;
        std::size_t uid = 0;
        std::size_t uidLength = 0;
        std::uint64_t hash = 0;
        bool inBook = false;
    };
    std::string_view textOf(const Item& item) const {
        return std::string_view(arena_).substr(item.text, item.textLength);
    }
    // The item holding `text` (of hash `hash`), or none; `slot` is where it is or would go.
    Item* find(std::string_view text, std::uint64_t hash, std::size_t& slot);
    void grow();

    void remember(std::uint64_t hash);
    bool mayKnow(std::uint64_t hash) const;
    int compareWithBook(std::size_t mayBeInBook);

    const Folder& folder_;
    std::size_t batchLimit_;
    // The batch: texts new within the import, in input order, their bytes in one arena, found
    // through an open-addressed table of item numbers plus one (0: an empty slot).
    std::string arena_;
    std::vector<Item> batch_;
    std::vector<std::uint32_t> table_;
    std::size_t batchBytes_ = 0;
    // The Bloom filter of the friends in the book: those it held as the import began and those
    // the import wrote, in blocks of one cache line (eight words), so that a text costs one. A
    // text the filter does not know is not in the book; one it knows may be.
    std::vector<std::uint64_t> known_;
    // The number of the record behind which the next comparison with the book starts reading.
    std::uint64_t resumeAt_ = 0;
    // A final piece the data file ended with, and the first friend written, which joined it.
    std::string tail_;
    std::optional<std::string> joined_;
    bool wroteAny_ = false;
    std::uint64_t duplicates_ = 0;
    bool missingBookIsEmpty_ = false;
};

}  // namespace store
