// What a drop on the main window brings to import. Plain C++ without FLTK: the import itself
// runs in a child quorvelin-cli (import_commands.cpp), whose reading and writing are in
// exchange/book_import.h.
#pragma once

#include <string_view>
#include <vector>

#include "exchange/import_source.h"

namespace contacts {

// What was dropped on the main window: the files of a text/uri-list (file: URIs, or the plain
// paths that FLTK makes of them, one a line), or text that holds a vCard; none for anything
// else.
std::vector<ImportSource> sourcesOfDrop(std::string_view dropped);

}  // namespace contacts
