// A vdir's card as the bridge reads it and writes it: the friend's text it stands for, and the
// card a friend's text becomes.
#pragma once

#include <string>
#include <string_view>

namespace bridge {

struct CardRead {
    bool ok = false;
    std::string problem;  // when not ok: why, for a person ("it is no vCard")
    std::string uid;      // empty: the card has none
    // A card of kind group (a list of other cards): no friend, ok with no text. The bridge
    // leaves it in the vdir as it is.
    bool group = false;
    // The friend's text the card stands for. A card that carries a friend's whole text (as the
    // bridge and the export write it) gives that text with the changes made to the card's own
    // fields since: a changed value in place of the old one where it stands, an added one as a
    // new line as the import writes it, a removed one without its line. Any other card gives
    // the text the import makes of it.
    std::string text;
};

CardRead readCard(std::string_view bytes);

// The card of a friend: the export's vCard 3.0 with its UID, and REV `rev`
// (YYYYMMDDTHHMMSSZ).
std::string cardOf(std::string_view text, std::string_view uid, std::string_view rev);

}  // namespace bridge
