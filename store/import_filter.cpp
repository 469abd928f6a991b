#include "store/import_filter.h"

#include <algorithm>
#include <cerrno>

#include "store/data_format.h"
#include "store/record_stream.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace store {

namespace {

constexpr std::size_t wordsPerBlock = 8;  // 512 bits: one cache line

std::uint64_t hashOf(std::string_view text) {
    return XXH3_64bits(text.data(), text.size());
}

}  // namespace

DuplicateFilter::DuplicateFilter(const Folder& folder, std::size_t batchBytes,
                                 std::size_t filterBytes)
    : folder_(folder),
      batchLimit_(batchBytes),
      table_(64, 0),
      known_(std::max<std::size_t>(wordsPerBlock, filterBytes / sizeof(std::uint64_t) /
                                                      wordsPerBlock * wordsPerBlock),
             0) {}

// Six bits of one block stand for a text: the block from the hash's low half, the bits from its
// high half, nine bits each.
void DuplicateFilter::remember(std::uint64_t hash) {
    const std::size_t block = static_cast<std::size_t>(hash % (known_.size() / wordsPerBlock));
    std::uint64_t* words = known_.data() + block * wordsPerBlock;
    std::uint64_t bits = hash >> 10;
    for (int k = 0; k < 6; ++k, bits >>= 9) {
        words[(bits & 511) / 64] |= std::uint64_t{1} << (bits & 63);
    }
}

bool DuplicateFilter::mayKnow(std::uint64_t hash) const {
    const std::size_t block = static_cast<std::size_t>(hash % (known_.size() / wordsPerBlock));
    const std::uint64_t* words = known_.data() + block * wordsPerBlock;
    std::uint64_t bits = hash >> 10;
    for (int k = 0; k < 6; ++k, bits >>= 9) {
        if ((words[(bits & 511) / 64] >> (bits & 63) & 1U) == 0) {
            return false;
        }
    }
    return true;
}

DuplicateFilter::Item* DuplicateFilter::find(std::string_view text, std::uint64_t hash,
                                             std::size_t& slot) {
    const std::size_t mask = table_.size() - 1;
    for (slot = static_cast<std::size_t>(hash) & mask; table_[slot] != 0;
         slot = (slot + 1) & mask) {
        Item& item = batch_[table_[slot] - 1];
        if (item.hash == hash && textOf(item) == text) {
            return &item;
        }
    }
    return nullptr;
}

void DuplicateFilter::grow() {
    table_.assign(table_.size() * 2, 0);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
        std::size_t slot = static_cast<std::size_t>(batch_[i].hash) & mask;
        while (table_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        table_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

int DuplicateFilter::readBook(std::uint64_t length) {
    if (length == 0) {
        return 0;
    }
    RecordStream book(folder_.fs());
    book.open(folder_.fd(), dataFileName);
    if (!book.good()) {
        return book.errorNumber();
    }
    for (;;) {
        const std::string_view record = book.next();
        if (!book.good()) {
            if (book.bad()) {
                return book.errorNumber();
            }
            tail_ = record;
            break;
        }
        remember(hashOf(record));
    }
    book.close();
    return 0;
}

bool DuplicateFilter::offer(std::string_view text, std::string_view uid) {
    const std::uint64_t hash = hashOf(text);
    std::size_t slot = 0;
    if (find(text, hash, slot) != nullptr) {
        ++duplicates_;
        return false;
    }
    Item item;
    item.text = arena_.size();
    item.textLength = text.size();
    arena_.append(text);
    item.uid = arena_.size();
    item.uidLength = uid.size();
    arena_.append(uid);
    item.hash = hash;
    batch_.push_back(item);
    table_[slot] = static_cast<std::uint32_t>(batch_.size());
    if (batch_.size() * 2 > table_.size()) {
        grow();
    }
    batchBytes_ += text.size() + sizeof(std::string);
    return true;
}

void DuplicateFilter::clear() {
    arena_.clear();
    batch_.clear();
    std::fill(table_.begin(), table_.end(), 0);
    batchBytes_ = 0;
}

int DuplicateFilter::takeNew(const std::function<int(std::string_view, std::string_view)>& write,
                             bool& reading) {
    reading = false;
    if (batch_.empty()) {
        return 0;
    }
    // Only the texts the filter knows can be in the book.
    const auto mayBeInBook = static_cast<std::size_t>(std::count_if(
        batch_.begin(), batch_.end(), [&](const Item& item) { return mayKnow(item.hash); }));
    if (mayBeInBook > 0) {
        if (const int error = compareWithBook(mayBeInBook)) {
            reading = true;
            return error;
        }
    }
    for (const Item& item : batch_) {
        if (item.inBook) {
            continue;
        }
        const std::string_view text = textOf(item);
        if (joined_ && (text == *joined_ || text == tail_ + *joined_)) {
            ++duplicates_;  // the friend that joined the final piece, either way round
            continue;
        }
        if (!wroteAny_ && !tail_.empty()) {
            joined_ = std::string(text);
        }
        wroteAny_ = true;
        remember(item.hash);
        if (const int error =
                write(text, std::string_view(arena_).substr(item.uid, item.uidLength))) {
            return error;
        }
    }
    clear();
    return 0;
}

// Marks the texts of the batch that the book holds, reading the book until the `mayBeInBook`
// texts the filter knows are found or every record was read. An import often repeats the book
// in its order, so the reading starts behind the record where the last one stopped (the records
// before it are passed over unread) and goes round to the start of the book when it must.
// Returns 0 or the errno of a failed read.
int DuplicateFilter::compareWithBook(std::size_t mayBeInBook) {
    const std::uint64_t start = resumeAt_;
    for (int round = 0; round < 2 && mayBeInBook > 0 && (round == 0 || start > 0); ++round) {
        RecordStream book(folder_.fs());
        book.open(folder_.fd(), dataFileName);
        if (!book.good()) {
            return missingBookIsEmpty_ && book.errorNumber() == ENOENT ? 0 : book.errorNumber();
        }
        // Records are counted as next() hands them out; appending leaves their numbers.
        std::uint64_t number = 0;
        while (mayBeInBook > 0 && (round == 0 || number < start)) {
            // A final piece without its '|' is no friend; the one the first friend written made
            // of it is found by takeNew().
            const std::string_view record = book.next();
            if (!book.good()) {
                break;
            }
            ++number;
            if (round == 0 && number <= start) {
                continue;
            }
            const std::uint64_t hash = hashOf(record);
            std::size_t slot = 0;
            Item* found = find(record, hash, slot);
            if (found != nullptr && !found->inBook) {
                if (mayKnow(hash) && --mayBeInBook == 0) {
                    resumeAt_ = number;
                }
                found->inBook = true;
                ++duplicates_;
            }
        }
        if (book.bad()) {
            return book.errorNumber();
        }
        book.close();
    }
    return 0;
}

}  // namespace store
