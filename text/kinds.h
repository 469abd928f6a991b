// The kinds of a telephone number, an e-mail address or an address (vCard 3.0's TYPE values),
// from the words a person writes before them: "Mobile", "Work", "Fax", "privat", "Büro".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The TYPE values of vCard 3.0 that a telephone number, an e-mail address or an address may
// carry, as bits.
using Types = std::uint32_t;
enum TypeBit : Types {
    typeHome = 1U << 0,
    typeWork = 1U << 1,
    typeCell = 1U << 2,
    typeFax = 1U << 3,
    typePager = 1U << 4,
    typeVoice = 1U << 5,
    typeMsg = 1U << 6,
    typeVideo = 1U << 7,
    typeCar = 1U << 8,
    typeIsdn = 1U << 9,
    typeBbs = 1U << 10,
    typeModem = 1U << 11,
    typePcs = 1U << 12,
    typePostal = 1U << 13,
    typeParcel = 1U << 14,
    typeDom = 1U << 15,
    typeIntl = 1U << 16,
};
inline constexpr Types kPhoneTypes = (typePcs << 1) - 1;  // home ... pcs
inline constexpr Types kEmailTypes = typeHome | typeWork;
inline constexpr Types kAddressTypes =
    typeHome | typeWork | typePostal | typeParcel | typeDom | typeIntl;

// The vCard names of `types` ("HOME", "CELL", ...) in the order of TypeBit, ',' between them.
void appendTypeNames(Types types, std::string& out);

// "phone", "tel": a number to call, of no kind told (VOICE when nothing else is said).
inline constexpr Types kPhoneWord = 1U << 31;

// The kinds that the words of `text` tell, kPhoneWord among them.
Types typesOfWords(std::string_view text);

}  // namespace text
