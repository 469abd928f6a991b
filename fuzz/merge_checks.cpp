/*
 * Merges two friends of a book made from fuzz bytes, then undoes the merge, and checks both steps
 * against the old bytes. The expected records and book come from recordOf and rewritten, not from
 * the store. checkMerge lays a single data file in an emptied folder, merges, and looks in turn at
 * the merged text, the book and the trash; the undo comes last because it changes those same
 * files. An empty string means that all of it held.
 */
#include "fuzz/merge_checks.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/checks.h"
#include "fuzz/file_bytes.h"
#include "store/data_format.h"
#include "store/trash_format.h"
#include "store/undo.h"
#include "tidy/merge.h"

namespace fuzz_checks {

namespace {

std::string in(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

// The records of `bytes`, each once as the reading rule numbers them.
std::vector<std::string> recordsOf(std::string_view bytes) {
    std::vector<std::string> records;
    // The loop ends at the first number without a record, which is enough because the numbers have
    // no gaps.
    for (std::int64_t number = 1;; ++number) {
        std::optional<std::string> record = recordOf(bytes, number);
        if (!record) {
            return records;
        }
        records.push_back(std::move(*record));
    }
}

std::string_view trimmed(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && blank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && blank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// Whether every line of `text` that says something is a line of `merged`, blanks aside.
bool holdsTheLinesOf(std::string_view merged, std::string_view text) {
    std::vector<std::string_view> lines;
    // For a last line without a line feed, find() gives npos: substr() then takes all that is
    // left, and the rest is emptied to end the loop.
    for (std::string_view rest = merged; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        lines.push_back(trimmed(rest.substr(0, lf)));
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, lf));
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        // Blank lines are not asked for, and a line that occurs twice in the text is satisfied by
        // one in the merged text.
        if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string checkMerge(const std::string& folder, const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return {};
    }
    // Both numbers lie between 1 and 9, low enough to hit records of a small input often, yet able
    // to point past its last one.
    const std::int64_t first = data[0] % 9 + 1;
    const std::int64_t other = data[1] % 9 + 1;
    // A friend merged with itself is not a case this check covers.
    if (first == other) {
        return {};
    }
    const std::string_view old(reinterpret_cast<const char*>(data + 2), size - 2);
    // The undo works from what lies in the folder, so journals, trash or other files of an earlier
    // input must not be there when the merge begins.
    for (const char* name :
         {store::dataFileName, store::backupFileName, store::newFileName, store::appendJournalName,
          store::changeJournalName, store::trashFileName, store::damagedTrashFileName,
          store::identityFileName}) {
        ::unlink(in(folder, name).c_str());
    }
    if (std::string problem = writeAllBytes(in(folder, store::dataFileName), old);
        !problem.empty()) {
        return problem;
    }
    const store::Folder book(store::realFileSystem(), folder);
    // The order of the two numbers matters: the text of the first one has to open the merged text,
    // wherever the two stand in the book.
    const tidy::Merge merge = tidy::mergeFriends(
        book, {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(other)});
    // Both files are read before the undo below, which would change them.
    const std::optional<std::string> now = fileBytes(in(folder, store::dataFileName));
    const std::optional<std::string> trash = fileBytes(in(folder, store::trashFileName));

    const std::optional<std::string> a = recordOf(old, first);
    const std::optional<std::string> b = recordOf(old, other);
    if (!a || !b) {
        // When either number has no record, the merge must refuse, leave the data file byte for
        // byte as it was and create no trash file.
        if (merge.result != tidy::Merge::Result::notFriends) {
            return "a merge of friends not in the book did not say so";
        }
        if (now != std::string(old) || trash) {
            return "a merge of friends not in the book changed the files";
        }
        return {};
    }
    if (merge.result != tidy::Merge::Result::merged) {
        return "the merge failed: " + merge.outcome.message();
    }
    // The text: the first one's, then the other's lines it did not hold.
    const std::string_view firstText = !a->empty() && a->back() == '\n'
                                           ? std::string_view(*a).substr(0, a->size() - 1)
                                           : std::string_view(*a);
    if (merge.text.compare(0, firstText.size(), firstText) != 0 ||
        !holdsTheLinesOf(merge.text, *b)) {
        return "the merged text lost lines";
    }
    // The book: both records out, empty records dropped, the merged text at the end.
    const std::string expected =
        rewritten(rewritten(old, std::max(first, other), ""), std::min(first, other), merge.text);
    if (now != expected) {
        return "the book after the merge is not the book without the friends and with the "
               "merged text at its end";
    }
    std::vector<std::string> kept;
    for (const store::TrashEntry& entry : store::parseTrash(trash.value_or("")).entries) {
        kept.push_back(entry.text);
    }
    // The trash follows the position in the book, not the order given to the merge: for 5 and 2
    // the text of record 2 comes first.
    const std::vector<std::string> inOrder =
        first < other ? std::vector<std::string>{*a, *b} : std::vector<std::string>{*b, *a};
    if (kept != inOrder) {
        return "the trash does not hold the two old texts in the book's order";
    }

    // Undo gives every friend back (a final piece without '|' would join the merged text).
    if (!old.empty() && old.back() != '|') {
        return {};
    }
    const store::Undone undone = store::undoLastChange(book);
    if (!undone.outcome.changed()) {
        return "Undo did not take the merge back: " + undone.said + " " + undone.outcome.message();
    }
    // The records are compared sorted, so the undo may put a friend back in another position, and
    // the separators of dropped empty records do not count. Two friends with equal text still have
    // to come back as two.
    std::vector<std::string> before = recordsOf(old);
    std::vector<std::string> after =
        recordsOf(fileBytes(in(folder, store::dataFileName)).value_or(""));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after) {
        return "Undo did not give every friend back as it was";
    }
    return {};
}

}  // namespace fuzz_checks
