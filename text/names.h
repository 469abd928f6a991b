// A person's name in a friend's text, and the words that tell a company or a job.
#pragma once

#include <string_view>

#include "text/friend_text.h"

namespace text {

// A person's name in its parts: honorific prefixes ("Mr.", "Dr.", "Prof. Dr."), suffixes
// ("Jr.", "III", "PhD", after a comma or not), "Family, Given Middle", and particles ("van",
// "de la", "bin", ...) as part of the family name. A name with a digit, an '@' or a ':', or
// that names a company ("Acme Ltd."), goes whole into the family name; a single word is a
// given name. The parts are views into `name`.
NameParts parsePersonName(std::string_view name);

// Whether a word of `text` names a company or an institution ("Ltd", "GmbH", "University").
bool isCompany(std::string_view text);
// Whether a word of `text` names a job ("Engineer", "Director").
bool isTitle(std::string_view text);

}  // namespace text
