// The index beside the identity log: its documented bytes, and lookups through it that give what
// the whole log gives, whatever became of the index.
#include "store/identity_index.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/trash.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::FixedTrashClock;
using testing_support::TempBook;

// Pins the index's bytes against a small hand-written log, then checks that lookups through an
// index agree with a read of the whole log. The first test feeds strings to the store through
// readerOf, so no file is involved. The second builds a real book, makes its index, lets a Damage
// spoil the index bytes or the log, and writes those bytes back before looking up. There lookUp
// runs once on the log alone for the expected answer and once through the index, and a Delete and
// an Update follow to show that changes work from the same UIDs.
std::string le64(std::uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        // The lowest byte goes first, whatever the machine's own byte order: 109 is 0x6d, so it
        // becomes the byte 6d and seven zero bytes.
        bytes += static_cast<char>(value >> (8 * i) & 0xff);
    }
    return bytes;
}

// Keeps a reference to `bytes`, not a copy, so the string has to outlive the reader. That is why
// the test below holds the index in a local string instead of passing pinnedIndex() straight in.
store::ReadAt readerOf(const std::string& bytes) {
    return [&bytes](void* buffer, std::size_t count, std::uint64_t offset) -> ssize_t {
        // At or past the end the answer is 0 bytes, as pread gives it. Without this check the
        // unsigned subtraction below would wrap for an offset beyond the end.
        if (offset >= bytes.size()) {
            return 0;
        }
        // A read that crosses the end is cut short: 64 bytes asked for at offset 100 of the
        // 109-byte log give 9.
        const std::size_t n = std::min<std::size_t>(count, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, n);
        return static_cast<ssize_t>(n);
    };
}

// The log of the pinned identity file's test, with card-a ended after.
const std::string pinnedLog =
    "Quorvelin identities\n"
    "= 1700000000 add\n"
    "+ 3 2f1b3bdeb1077c6b card-a\n"        // at 38
    "+ 12 32c5e56dd40d6a35 card%20b%25\n"  // at 66
    "- card-a\n";                          // at 100; 109 bytes in all

// Its index as documented, for device 1 and inode 2; the XXH3 values computed with xxhsum -H3.
std::string pinnedIndex() {
    // Eight letters and seven numbers of eight bytes make a header of 64 bytes. Each entry after
    // it is five numbers, 40 bytes, so this index has 64 + 2 * 40 = 144 bytes.
    std::string index = "QVIDX001";
    index += le64(109) + le64(1) + le64(2) + le64(0xee143131cc3ae441ULL) + le64(2) + le64(0);
    index += le64(0xbfdc123bf4bd5ceeULL);
    // card-a: the hash and the length 3 as in its "+" line, then where the log has that line (38)
    // and the "-" line that ended it (100).
    index += le64(0x2f1b3bdeb1077c6bULL) + le64(3) + le64(38) + le64(100);
    index += le64(0x47dee1c298a0f7b4ULL);
    // The second UID was not ended, so 0 stands where card-a has the place of its "-" line.
    index += le64(0x32c5e56dd40d6a35ULL) + le64(12) + le64(66) + le64(0);
    index += le64(0x9cb4f06754e7aa59ULL);
    return index;
}

TEST(IdentityIndex, TheFileIsWrittenAndReadAsDocumented) {
    int error = 0;
    const std::optional<std::string> made =
        store::indexOfLog(readerOf(pinnedLog), pinnedLog.size(), {1, 2}, error);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, pinnedIndex());

    // The documented bytes, read: the friends of both texts, from the log's lines they name.
    const std::string index = pinnedIndex();
    // The two texts have 3 and 12 bytes ("Ann", a line break, "555 0100"), the lengths in the
    // log's two "+" lines. The order of the keys decides the order of the answers below.
    store::FriendsOfTexts finder({store::keyOfText("Ann"), store::keyOfText("Ann\n555 0100")});
    const std::optional<std::uint64_t> covered = store::seedFromIndex(
        readerOf(index), index.size(), readerOf(pinnedLog), pinnedLog.size(), {1, 2}, finder);
    // The result is how much of the log the index answers for, here all 109 bytes; a refused index
    // gives no value instead.
    ASSERT_EQ(covered, std::optional<std::uint64_t>(109));
    // Ann has no live UID, since card-a was ended. The other UID comes back unescaped: %20 is a
    // space and %25 a percent sign.
    EXPECT_EQ(finder.live(), (std::vector<std::vector<std::string>>{{}, {"card b%"}}));
    EXPECT_EQ(finder.goneLast(0), std::optional<std::string>("card-a"));

    // Another log file, or one byte of an entry changed: not used.
    store::FriendsOfTexts other({store::keyOfText("Ann")});
    // The bytes and the device are the same; the inode 3 instead of 2 is enough to refuse the
    // index.
    EXPECT_FALSE(store::seedFromIndex(readerOf(index), index.size(), readerOf(pinnedLog),
                                      pinnedLog.size(), {1, 3}, other));
    std::string flipped = index;
    // The first entry starts at 64, and its hash and length take 16 bytes, so byte 80 is the
    // lowest byte of the 38. The entry would now point at 39, but its checksum no longer fits.
    flipped[64 + 16] = 39;  // card-a's textAt
    EXPECT_FALSE(store::seedFromIndex(readerOf(flipped), flipped.size(), readerOf(pinnedLog),
                                      pinnedLog.size(), {1, 2}, other));
}

// What the lookup finds for `keys`: the live UIDs of each, then the one gone last.
std::vector<std::vector<std::string>> lookUp(const TempBook& dir,
                                             const std::vector<store::TextKey>& keys,
                                             bool throughIndex) {
    // The lock lasts until the function returns, so callers must not hold one on the same folder
    // while calling this.
    store::FolderLock lock(dir);
    EXPECT_FALSE(lock.take(store::Action::removeFriend));
    store::FriendsOfTexts finder(keys);
    const std::optional<store::Problem> failed =
        throughIndex ? store::findThroughIndex(lock.held(), store::Action::removeFriend, finder)
                     : store::findInIdentities(lock.held(), store::Action::removeFriend, finder);
    EXPECT_FALSE(failed.has_value());
    std::vector<std::vector<std::string>> found = finder.live();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // A second run of lists follows the live ones: for n keys, the UID gone last of key k is
        // at n + k. "none" keeps the place filled when no UID of that text was ended, so both runs
        // stay aligned with the keys.
        found.push_back({finder.goneLast(k).value_or("none")});
    }
    return found;
}

// One way in which index and log come apart. A change to `index` reaches the disk when the test
// writes the string back, while a change to the log has to be made in `dir` at once. Changing the
// index file itself has no effect, as the test writes over it.
struct Damage {
    const char* name;
    // Does something to the index (its bytes) and the log of the book in `dir`.
    std::function<void(const TempBook& dir, std::string& index)> apply;
};

// GoogleTest finds this by the type's namespace and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class IndexDamaged : public ::testing::TestWithParam<Damage> {};

// An index cut off, stale, damaged or of another log gives the same UIDs as none at all; and a
// Delete and an Update through it keep and end the same UIDs.
TEST_P(IndexDamaged, GivesTheSameUidsAsNoIndex) {
    const TempBook dir;
    FixedTrashClock clock;
    const std::vector<std::string> texts = {"Ann", "Bob", "Ann", "Cy", "Dee", "Eve"};
    for (const std::string& text : texts) {
        ASSERT_TRUE(store::appendFriend(dir, text).changed());
    }
    ASSERT_TRUE(store::removeRecord(dir, 4).changed());           // Cy
    ASSERT_TRUE(store::replaceRecord(dir, 1, "Anne").changed());  // the first Ann
    ASSERT_TRUE(store::appendFriend(dir, "Cy").changed());        // a new Cy
    {
        // The block ends this lock before the lookups and changes below take their own.
        store::FolderLock lock(dir);
        ASSERT_FALSE(lock.take(store::Action::removeFriend));
        store::remakeIndex(lock.held(), store::Action::removeFriend);
    }
    // This copy is the index as of now. Whatever a damage does to the log afterwards, these older
    // bytes are put back, which is how the index becomes stale.
    std::string index = dir.bytes(store::indexFileName).value();
    // With a bare header, the cases that cut or change an entry would have no entry to work on.
    ASSERT_GT(index.size(), store::indexHeaderSize);
    GetParam().apply(dir, index);
    std::vector<store::TextKey> keys;
    // The checks below count on this order: Dee is key 4, Eve 5 and Eve's new text 6. Zed is in no
    // friend of this book; some damages bring the text in.
    for (const char* text : {"Ann", "Anne", "Bob", "Cy", "Dee", "Eve", "Eve\nnew", "Zed"}) {
        keys.push_back(store::keyOfText(text));
    }
    // Read after the damage, because some cases change the log as well: what counts is the log as
    // it now stands.
    const auto whole = lookUp(dir, keys, false);
    dir.write(store::indexFileName, index);
    EXPECT_EQ(lookUp(dir, keys, true), whole);

    // A Delete of Dee and an Update of Eve through the index (made afresh when it did not fit).
    dir.write(store::indexFileName, index);
    // Looks the number up by text, since a damage may have removed and added friends. In
    // "Bob|Dee|", Dee does not match at 0, the next record starts at 4, and the result is 2.
    // Comparing with the closing "|" keeps Ann from matching Anne. The text must be a record of
    // the book, as a match is what ends the loop.
    const auto numberOf = [&dir](const std::string& text) {
        const std::string book = dir.bytes(store::dataFileName).value();
        std::size_t number = 1;
        for (std::size_t at = 0; book.compare(at, text.size() + 1, text + "|") != 0; ++number) {
            at = book.find('|', at) + 1;
        }
        return number;
    };
    // With exactly one live UID, this list can be compared below with the one-element list of the
    // UID gone last.
    ASSERT_EQ(whole[4].size(), 1U);
    ASSERT_EQ(whole[5].size(), 1U);
    ASSERT_TRUE(store::removeRecord(dir, numberOf("Dee")).changed());
    ASSERT_TRUE(store::replaceRecord(dir, numberOf("Eve"), "Eve\nnew").changed());
    // The two changes were made with the spoilt index in place, so a wrong UID taken from it would
    // show here, in the log itself.
    const auto after = lookUp(dir, keys, true);
    EXPECT_EQ(after, lookUp(dir, keys, false));
    EXPECT_EQ(after[4], std::vector<std::string>{});
    EXPECT_EQ(after[keys.size() + 4], whole[4]);  // Dee's UID, ended
    EXPECT_EQ(after[6], whole[5]);                // Eve's UID, with her new text
}

void appendTo(const TempBook& dir, const char* name, const std::string& bytes) {
    dir.write(name, dir.bytes(name).value_or("") + bytes);
}

INSTANTIATE_TEST_SUITE_P(Index, IndexDamaged,
                         ::testing::Values(Damage{"AsMade", [](const TempBook&, std::string&) {}},
                                           Damage{"Empty",
                                                  [](const TempBook& dir, std::string& index) {
                                                      // An index file that exists but has no bytes, not
                                                      // even the letters it starts with.
                                                      index.clear();
                                                      (void)dir;
                                                  }},
                                           Damage{"CutInItsHeader",
                                                  [](const TempBook&, std::string& index) {
                                                      // Less than the 64 bytes of a header, so its
                                                      // checksum is gone too.
                                                      index.resize(40);
                                                  }},
                                           Damage{"CutInAnEntry",
                                                  [](const TempBook&, std::string& index) {
                                                      // Fewer bytes than an entry has, so the last entry
                                                      // stays in part, with its checksum cut.
                                                      index.resize(index.size() - 7);
                                                  }},
                                           Damage{"WithoutItsLastEntry",
                                                  [](const TempBook&, std::string& index) {
                                                      // The file still ends where an entry ends, and what
                                                      // is left of the entries is unharmed; the loss shows
                                                      // just in the length.
                                                      index.resize(index.size() -
                                                                   store::indexEntrySize);
                                                  }},
                                           Damage{"AnEntryChanged",
                                                  [](const TempBook&, std::string& index) {
                                                      // One bit in the first entry's text hash, which that
                                                      // entry's checksum covers.
                                                      index[store::indexHeaderSize] ^= 1;
                                                  }},
                                           Damage{"TheHeaderChanged",
                                                  [](const TempBook&, std::string& index) {
                                                      // Byte 8 starts the log's size, so this bit moves
                                                      // the size by 256 while the header's checksum stays
                                                      // as it was.
                                                      index[9] ^= 1;
                                                  }},
                                           // The log written since: read after the index.
                                           Damage{
                                               "TheLogGrewSince",
                                               [](const TempBook& dir, std::string&) {
                                                   // Ends one UID of Ann and then adds another, so both
                                                   // the live UIDs and the one gone last differ from
                                                   // what the index alone would say.
                                                   ASSERT_TRUE(store::removeRecord(dir, 2)
                                                                   .changed());  // the second Ann
                                                   ASSERT_TRUE(
                                                       store::appendFriend(dir, "Ann").changed());
                                               }},
                                           // Cut back as a change's journal does, then other lines:
                                           // the index is stale.
                                           Damage{
                                               "TheLogCutBackAndWrittenOtherwise",
                                               [](const TempBook& dir, std::string&) {
                                                   std::string log =
                                                       dir.bytes(store::identityFileName).value();
                                                   // The last "= " begins the newest change, the adding
                                                   // of the new Cy, so exactly that change is dropped.
                                                   log.resize(log.rfind("= "));
                                                   log += "= 1700000000 remove\n- nobody\n";
                                                   // The UIDs fresh and fresh2 are unknown to the
                                                   // index, so a right answer for Ann and Zed has to
                                                   // come from the log's new lines.
                                                   log += store::identityLine(
                                                       "fresh", store::keyOfText("Ann"));
                                                   log += store::identityLine(
                                                       "fresh2", store::keyOfText("Zed"));
                                                   dir.write(store::identityFileName, log);
                                               }},
                                           Damage{
                                               "TheLogCutBackBelowIt",
                                               [](const TempBook& dir, std::string&) {
                                                   std::string log =
                                                       dir.bytes(store::identityFileName).value();
                                                   // Nothing is written after the cut, so the log is
                                                   // now shorter than the size noted in the index.
                                                   log.resize(log.rfind("= "));
                                                   dir.write(store::identityFileName, log);
                                               }},
                                           // Written afresh with the same bytes (another file): the
                                           // index names the old one.
                                           Damage{
                                               "OfAnotherFileOfTheSameBytes",
                                               [](const TempBook& dir, std::string&) {
                                                   const std::string log =
                                                       dir.bytes(store::identityFileName).value();
                                                   std::filesystem::remove(
                                                       std::filesystem::path(dir.path()) /
                                                       store::identityFileName);
                                                   appendTo(dir, "other",
                                                            "x");  // the old inode is not given
                                                                   // again at once
                                                   dir.write(store::identityFileName, log);
                                               }},
                                           Damage{
                                               "OfAnotherBook",
                                               [](const TempBook& dir, std::string& index) {
                                                   const TempBook other;
                                                   FixedTrashClock clock;
                                                   // Ann and Bob are in both books, so this index holds
                                                   // hashes that the lookup asks for, but with places
                                                   // in another log.
                                                   for (const char* text : {"Ann", "Zed", "Bob"}) {
                                                       ASSERT_TRUE(store::appendFriend(other, text)
                                                                       .changed());
                                                   }
                                                   store::FolderLock lock(other);
                                                   ASSERT_FALSE(
                                                       lock.take(store::Action::removeFriend));
                                                   store::remakeIndex(lock.held(),
                                                                      store::Action::removeFriend);
                                                   index =
                                                       other.bytes(store::indexFileName).value();
                                                   (void)dir;
                                               }}));

}  // namespace
