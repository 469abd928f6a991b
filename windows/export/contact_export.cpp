/*
 * Picks the export format from a file name and turns the result of interchange::exportBookToFile
 * into the sentences that the user reads.
 */
#include "windows/export/contact_export.h"

#include <cctype>

#include "exchange/book_export.h"

namespace contacts {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) {
        // tolower is defined for unsigned char values and EOF only, and bytes of UTF-8 names can
        // be negative as plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test comes first: for a shorter text the subtraction would wrap around and compare
    // would throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

interchange::Format formatOfName(const std::string& path, interchange::Format otherwise) {
    // Only the part after the last slash counts, so a folder named "a.csv" decides nothing.
    // Without a slash, npos + 1 is 0 and the whole path is taken.
    const std::string name = lowerCase(path.substr(path.find_last_of('/') + 1));
    if (endsWith(name, ".csv")) {
        return interchange::Format::csv;
    }
    if (endsWith(name, ".vcf") || endsWith(name, ".vcard")) {
        return interchange::Format::vcard;
    }
    return otherwise;
}

ExportResult exportBook(const store::Folder& book, const std::string& path,
                        interchange::Format format, const std::function<void()>& between) {
    const interchange::BookExport done = interchange::exportBookToFile(book, format, path, between);
    ExportResult result;
    if (!done.ok) {
        result.message = done.message;
        return result;
    }
    const interchange::ExportCounts& counts = done.counts;
    result.ok = true;
    result.friends = counts.friends;
    result.message = "Exported " + std::to_string(counts.friends) +
                     (counts.friends == 1 ? " friend" : " friends") + " to " + path + '.';
    if (counts.notUtf8 > 0) {
        result.message += ' ' + std::to_string(counts.notUtf8) +
                          (counts.notUtf8 == 1 ? " friend was" : " friends were") +
                          " not valid UTF-8 and read as Windows-1252.";
    }
    // A successful export can carry a message as well; it goes on a line of its own.
    if (!done.message.empty()) {
        result.message += '\n' + done.message;
    }
    return result;
}

}  // namespace contacts
