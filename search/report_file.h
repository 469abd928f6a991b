// Saving a report (or an export) as a file the user chose.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "store/file_system.h"
#include "store/outcome.h"

namespace search {

// Makes the file at `path` hold exactly `text`, byte for byte, or leaves it as it was.
//
// A regular file (new or existing) is written under a temporary name in the same folder,
// flushed to the disk, renamed over `path`, and the folder flushed (store/durable_file.h), so
// that a failure at any point (a full disk, a write or close error) leaves the old file whole
// and no partial file behind. An existing file keeps its permission bits; a symbolic link is
// followed and stays a link. An existing file that may not be written is refused as a direct
// write would be. A path that names a device or a pipe is written directly.
//
// Done when the file holds the text on the disk (with a warning when it is in place, but its
// folder could not be flushed); otherwise failed, with the system's error: for example EISDIR
// (a folder), ENOENT (a missing folder), EACCES or EROFS (a write-protected place), ENOSPC (a
// full disk).
store::Outcome saveText(const std::string& path, std::string_view text,
                        store::FileSystem& fs = store::realFileSystem());

// Hands each piece of a file's contents to `write` (which returns 0 or the errno of the failed
// write), in order; returns 0, or the errno that stopped it.
using ContentsWriter = std::function<int(const std::function<int(std::string_view)>& write)>;

// As saveText, for contents too long to hold at once: `produce` writes them piece by piece.
// When it fails (its errno is then the outcome's), the file is left as it was.
store::Outcome saveStreamed(const std::string& path, const ContentsWriter& produce,
                            store::FileSystem& fs = store::realFileSystem());

}  // namespace search
