/*
 * Runs the parsers and writers of two formats over arbitrary bytes and returns the first broken
 * property in words, or an empty string when all hold. The identity log is looked at in several
 * ways that have to agree: parsed whole, resolved against a book, fed line by line to a finder,
 * and read through an index with the remaining lines after it. The whole log's answer is the
 * measure for the finder, and the finder's answer then is the measure for the index. The sync
 * state only goes through its reader and back through its writer.
 */
#include "fuzz/state_checks.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "bridge/state.h"
#include "store/identities.h"
#include "store/identity_index.h"

namespace fuzz_checks {

std::string checkIdentityLog(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const store::IdentityLog log = store::IdentityLog::parse(std::string(bytes));
    // A book of the texts of the input's lines, each line a friend.
    std::vector<store::TextKey> book;
    // A last line without a line feed counts as a friend here, and so does an empty line: "a\n\nb"
    // gives three records, "a\n" gives one.
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        book.push_back(store::keyOfText(rest.substr(0, lf)));
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    // These keys make sure that the book holds texts the log knows, whatever the input's lines
    // say. A text named by two lines goes in twice, so that two records compete for its UIDs.
    for (const store::IdentityLog::Line& line : log.lines()) {
        if (!line.ended) {
            book.push_back(line.key);  // and the texts the log names
        }
    }
    const store::Resolved resolved = store::resolve(log, book);
    // Checked first, because the loop below reads a UID for every record of the book.
    if (resolved.uids.size() != book.size()) {
        return "resolve gave " + std::to_string(resolved.uids.size()) + " UIDs for " +
               std::to_string(book.size()) + " records";
    }
    std::set<std::string_view> given;
    const std::set<std::size_t> fresh(resolved.fresh.begin(), resolved.fresh.end());
    const std::set<std::size_t> placed(resolved.placed.begin(), resolved.placed.end());
    for (std::size_t i = 0; i < book.size(); ++i) {
        if (!given.insert(resolved.uids[i]).second) {
            return "the UID of record " + std::to_string(i) + " went to another record too";
        }
        // A fresh record's UID is new, so the log has nothing to say about it; only its
        // uniqueness, checked above, counts.
        if (fresh.count(i) != 0) {
            continue;
        }
        if (!log.isLive(resolved.uids[i])) {
            return "record " + std::to_string(i) + " got the UID of a friend that is gone";
        }
        // A placed record may hold another text than the log's latest for its UID; every other
        // record that is not fresh must match it exactly.
        if (placed.count(i) == 0 && log.latestOf(resolved.uids[i]) != book[i]) {
            return "record " + std::to_string(i) + " got a UID whose text is another";
        }
    }
    // By now the set holds the UID of every record, so a UID in both places would be a friend both
    // kept and lost.
    for (const std::string_view uid : resolved.left) {
        if (given.count(uid) != 0 || !log.isLive(uid)) {
            return "a friend that left was given out, or was gone already";
        }
    }
    // The live friends of a few texts, found in one pass, are those the whole log gives.
    std::vector<store::TextKey> keys;
    // At most four texts, in the log's order and without repeats, so that position k in the
    // finder's results stands for one text.
    for (const store::IdentityLog::Line& line : log.lines()) {
        if (!line.ended && keys.size() < 4 &&
            std::find(keys.begin(), keys.end(), line.key) == keys.end()) {
            keys.push_back(line.key);
        }
    }
    store::FriendsOfTexts finder(keys);
    for (std::string_view rest = bytes;;) {
        const std::size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            break;  // a line cut off is none
        }
        // Each line goes in with the offset of its first byte in the log: for "ab\ncd\n" these are
        // 0 and 3.
        finder.line(rest.substr(0, lf), static_cast<std::uint64_t>(rest.data() - bytes.data()));
        rest.remove_prefix(lf + 1);
    }
    const std::vector<std::vector<std::string>> found = finder.live();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::vector<std::string_view> whole = log.liveWith(keys[k]);
        // The finder returns strings and the log views, hence the conversion; the order of the
        // friends has to agree too.
        if (std::vector<std::string_view>(found[k].begin(), found[k].end()) != whole) {
            return "the friends of a text found in one pass are not those of the whole log";
        }
        const std::optional<std::string_view> gone = log.goneWith(keys[k]);
        const std::optional<std::string> goneInOnePass = finder.goneLast(k);
        // Both must find a friend or both none; the texts are compared only when there is one.
        if (gone.has_value() != goneInOnePass.has_value() || (gone && *gone != *goneInOnePass)) {
            return "the friend of a text gone last, found in one pass, is not the whole log's";
        }
    }
    // Through an index of the log's first lines (or of all, or none), then the lines after it:
    // the same friends as the whole log gives.
    const std::string whole(bytes);
    // Behaves as a positioned read of a file: 0 at or past the end, and fewer bytes than asked for
    // near it. With 100 bytes, 10 asked for at offset 95 give 5.
    const store::ReadAt readLog = [&whole](void* buffer, std::size_t count,
                                           std::uint64_t offset) -> ssize_t {
        if (offset >= whole.size()) {
            return 0;
        }
        const std::size_t n = std::min<std::size_t>(count, whole.size() - offset);
        std::memcpy(buffer, whole.data() + offset, n);
        return static_cast<ssize_t>(n);
    };
    const std::size_t lastLine = whole.rfind('\n');
    // The last line feed at or before the middle, so that the index ends between two lines. In
    // "aa\nbb\ncc", 8 bytes long, it is at 2 and the last one at 5, which makes the covered
    // lengths 0, 3, 6 and 8; the last of these ends in a line cut off.
    const std::size_t half = whole.rfind('\n', whole.size() / 2);
    for (const std::size_t covered :
         {std::size_t{0}, half == std::string::npos ? std::size_t{0} : half + 1,
          lastLine == std::string::npos ? std::size_t{0} : lastLine + 1, whole.size()}) {
        int error = 0;
        // The pair stands for the log file the index belongs to; the reading below gives the same
        // pair to have it accepted.
        const std::optional<std::string> index = store::indexOfLog(readLog, covered, {7, 9}, error);
        if (!index) {
            return "no index was made of the log";
        }
        const store::ReadAt readIndex = [&index](void* buffer, std::size_t count,
                                                 std::uint64_t offset) -> ssize_t {
            if (offset >= index->size()) {
                return 0;
            }
            const std::size_t n = std::min<std::size_t>(count, index->size() - offset);
            std::memcpy(buffer, index->data() + offset, n);
            return static_cast<ssize_t>(n);
        };
        store::FriendsOfTexts through(keys);
        const std::optional<std::uint64_t> from =
            store::seedFromIndex(readIndex, index->size(), readLog, whole.size(), {7, 9}, through);
        // An empty result differs from every length, so this catches a refused index as well as a
        // wrong starting point, and from can be dereferenced below.
        if (from != covered) {
            return "an index of the log's first " + std::to_string(covered) + " bytes was not used";
        }
        if (store::feedLog(readLog, *from, whole.size(), through) != 0) {
            return "the log after the index could not be read";
        }
        // The one-pass result was compared with the whole log above, so agreeing with it is
        // enough.
        if (through.live() != found) {
            return "the friends of a text found through the index are not the whole log's";
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (through.goneLast(k) != finder.goneLast(k)) {
                return "the friend gone last, found through the index, is not the whole log's";
            }
        }
        // Of another log file: passed over.
        store::FriendsOfTexts other(keys);
        if (store::seedFromIndex(readIndex, index->size(), readLog, whole.size(), {7, 8}, other)) {
            return "an index of another log file was used";
        }
    }
    // Only the lines that parsed are written, so the second reading must find no damaged line even
    // where the input had some.
    std::string again = "Quorvelin identities\n";
    for (const store::IdentityLog::Line& line : log.lines()) {
        again += line.ended ? store::endedLine(line.uid) : store::identityLine(line.uid, line.key);
    }
    const store::IdentityLog reread = store::IdentityLog::parse(again);
    if (reread.lines().size() != log.lines().size() || reread.damagedLines() != 0) {
        return "the whole lines, written again, read otherwise";
    }
    for (std::size_t i = 0; i < log.lines().size(); ++i) {
        const auto& a = log.lines()[i];
        const auto& b = reread.lines()[i];
        if (a.ended != b.ended || a.uid != b.uid || a.key != b.key) {
            return "line " + std::to_string(i) + ", written again, reads otherwise";
        }
    }
    return {};
}

std::string checkSyncState(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bridge::SyncState state;
    if (!bridge::parseState(bytes, state)) {
        return {};
    }
    const std::string again = bridge::stateBytes(state);
    // Each accepted state thus has a single spelling: input that differs from what the writer
    // gives must be refused by the reader, which counts as a pass above.
    if (again != bytes) {
        return "a state read whole, written again, gives other bytes";
    }
    return {};
}

}  // namespace fuzz_checks
