/*
 * Looks at the first line with content to choose the vCard, LDIF or CSV reader, then runs that
 * reader over the same input. The look consumes nothing, so the chosen reader still gets that line
 * itself. The result tells the format, whether the reading went through and, on failure, a text
 * for a person.
 */
#include "interchange/import.h"

#include "interchange/encoding.h"
#include "interchange/input.h"
#include "interchange/readers.h"

namespace interchange {

ReadResult readContacts(std::istream& in, const FriendHandler& onFriend,
                        const std::function<bool(const Problem&)>& onProblem,
                        ImportCounts& counts) {
    ReadResult result;
    detail::ByteInput input(in);
    input.skipByteOrderMark();
    const std::string_view first = input.firstContentLine();
    // Comes before the test for emptiness, because a stream that fails at once gives an empty
    // first line too.
    if (input.failed()) {
        result.error = input.error();
        return result;
    }
    if (first.empty()) {
        result.error = "the file is empty";
        return result;
    }
    // LDIF before CSV: a dn holds commas, as a header row does. An LDIF file may start with
    // comments.
    if (detail::equalsIgnoringCase(detail::trimmed(first), "BEGIN:VCARD")) {
        result.format = Format::vcard;
        result.ok = detail::readVcards(input, onFriend, onProblem, counts);
    } else if (detail::isLdifStart(first) ||
               (first[0] == '#' &&
                detail::isLdifStart(input.firstContentLine(/*skipComments=*/true)))) {
        result.format = Format::ldif;
        result.ok = detail::readLdif(input, onFriend, onProblem, counts);
    } else if (detail::isCsvHeader(input.firstContentLine())) {  // again: the look past
        result.format = Format::csv;                             // comments may move it
        result.ok = detail::readCsv(input, onFriend, onProblem, counts, result.error);
    } else {
        result.error = kNotAContactFile;
        return result;
    }
    // A failed stream looks like the end of the input to a reader, so its success counts only
    // after this check.
    if (input.failed()) {
        result.ok = false;
        result.error = input.error();
    } else if (!result.ok && result.error.empty()) {
        result.error = "stopped at a card, record or row that could not be read";
    }
    return result;
}

}  // namespace interchange
