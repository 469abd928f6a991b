// The trash's format: the bytes of its entries, written and read. Plain bytes in, plain bytes
// out; the trash file itself, and what is kept in it when, is store/trash.h.
//
// The trash is a run of entries, oldest first, each
//
//   Quorvelin-trash <kind> <when> <length>\n<text>\n
//
// where <kind> is "deleted", "changed" or "conflict" (a friend's version that lost a merge with
// the book's, when the other side changed the same lines), <when> the local date and time of the
// change with its offset from UTC (2024-03-01T14:05:09+01:00), <length> the number of bytes of
// <text> in decimal, and <text> the friend's old text byte for byte (any byte value). A reader that
// meets anything else (garbage, an entry cut off at the end of the file) knows the damaged bytes
// and goes on at the next line that starts an entry.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace store {

struct TrashEntry {
    enum class Kind { deleted, changed, conflict };
    Kind kind = Kind::deleted;
    std::string when;  // as written: 2024-03-01T14:05:09+01:00
    std::time_t time = 0;
    std::string text;
};

// The bytes of one entry, made at `time` in the local time zone.
std::string trashEntryBytes(TrashEntry::Kind kind, std::time_t time, std::string_view text);

// The trash's bytes read: the whole entries in file order, where each lies, and the bytes that
// belong to no whole entry.
struct TrashContents {
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<TrashEntry> entries;
    std::vector<Span> spans;
    std::string damaged;
};
TrashContents parseTrash(std::string_view bytes);

}  // namespace store
