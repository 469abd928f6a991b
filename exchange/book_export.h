// The whole book written as a contact file: every friend through the writers of
// interchange/export.h, each vCard with its friend's UID (given out and kept by the store) and
// the export's time as its REV. `quorvelin-cli export` and the export window both write through
// here, so that the two give the same bytes.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "interchange/export.h"
#include "interchange/import.h"
#include "store/folder.h"

namespace interchange {

struct BookExport {
    bool ok = false;
    // When !ok, why, ending in what became of the output ("... was not written.", "Nothing was
    // exported.", "The export is incomplete."); when ok, a warning or nothing.
    std::string message;
    ExportCounts counts;
};

// Writes every friend of the book in `format` to the file `path`, durably: the file holds the
// whole export on the disk, or is left as it was. `between` (may be empty) runs after each
// piece written.
BookExport exportBookToFile(const store::Folder& book, Format format, const std::string& path,
                            const std::function<void()>& between = {});

// The same to a stream (standard output).
BookExport exportBookToStream(const store::Folder& book, Format format, std::ostream& out);

}  // namespace interchange
