// The book written as a contact file that the user chose, for the export window: plain C++
// without FLTK, through the same writers as `quorvelin-cli export` (interchange/export.h) and
// the same durable save (search/report_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "interchange/import.h"
#include "store/folder.h"

namespace contacts {

// The format that a file name asks for by its extension (.vcf and .vcard: vCard, .csv: CSV, in
// either case); `otherwise` for any other name.
interchange::Format formatOfName(const std::string& path, interchange::Format otherwise);

struct ExportResult {
    bool ok = false;
    // "Exported 3 friends to FILE." or why nothing was written.
    std::string message;
    std::uint64_t friends = 0;
};

// Writes every friend of the book to `path` in `format`: the file holds the whole export on the
// disk, or is left as it was. `between` runs after each piece written, so that the windows
// repaint meanwhile.
ExportResult exportBook(const store::Folder& book, const std::string& path,
                        interchange::Format format, const std::function<void()>& between);

}  // namespace contacts
