// Words of a friend's text that the import writes and the export reads back. The labels of
// labelled values ("Phone", "E-mail", ...) are labelOf() in friend_text.h; this header holds
// the ones that have no Field.
#pragma once

#include <string_view>

namespace interchange::detail {

// The heading of an address block: "Address (<type>):", the address's lines below it.
inline constexpr std::string_view kAddressLabel = "Address";

}  // namespace interchange::detail
