// Restore: a friend brought back from the trash into the book, as who it was when the
// identities remember it.
#pragma once

#include <cstddef>

#include "store/folder.h"
#include "store/outcome.h"

namespace store {

// Appends the text of entry `number` (as listTrash numbers them) to the data file and then
// takes the entry out of the trash. Done once the friend is back in the data file, with a
// warning when the entry could not be taken out.
Outcome restoreFromTrash(const Folder& folder, std::size_t number);

}  // namespace store
