#include "interchange/import.h"

#include <vector>

#include "interchange/encoding.h"
#include "interchange/input.h"
#include "interchange/readers.h"

namespace interchange {

namespace {

// The cells of one CSV line, for recognising a header row; false when a quote is not closed
// on the line.
bool splitCsvLine(std::string_view line, std::vector<std::string>& cells) {
    cells.assign(1, std::string());
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return !quoted;
}

bool printable(std::string_view cell) {
    for (const char c : cell) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return detail::isUtf8(cell);
}

// A header row: at least one name the reader knows, or at least two cells, all of them
// printable text.
bool isCsvHeader(std::string_view line) {
    std::vector<std::string> cells;
    if (!splitCsvLine(line, cells)) {
        return false;
    }
    bool known = false;
    bool allText = cells.size() >= 2;
    for (const std::string& cell : cells) {
        known = known || detail::isKnownCsvHeader(cell);
        allText = allText && !detail::trimmed(cell).empty() && printable(cell);
    }
    return known || allText;
}

}  // namespace

ReadResult readContacts(std::istream& in,
                        const std::function<void(std::string_view friendText)>& onFriend,
                        const std::function<bool(const Problem&)>& onProblem,
                        ImportCounts& counts) {
    ReadResult result;
    detail::ByteInput input(in);
    input.skipByteOrderMark();
    const std::string_view first = input.firstContentLine();
    if (input.failed()) {
        result.error = input.error();
        return result;
    }
    if (first.empty()) {
        result.error = "the file is empty";
        return result;
    }
    const std::string_view head = detail::trimmed(first);
    if (detail::equalsIgnoringCase(head, "BEGIN:VCARD")) {
        result.format = Format::vcard;
        result.ok = detail::readVcards(input, onFriend, onProblem, counts);
    } else if (isCsvHeader(first)) {
        result.format = Format::csv;
        result.ok = detail::readCsv(input, onFriend, onProblem, counts, result.error);
    } else {
        result.error = "not a vCard or CSV file with a header row";
        return result;
    }
    if (input.failed()) {
        result.ok = false;
        result.error = input.error();
    } else if (!result.ok && result.error.empty()) {
        result.error = "stopped at a card or row that could not be read";
    }
    return result;
}

}  // namespace interchange
