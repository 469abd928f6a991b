// Postal addresses in a friend's text: a block under "Address (home):" as the import writes
// it, an address in one line ("12 Main St, Springfield, IL 62701"), and lines nobody labelled,
// where only a street above a town with its postal code is one.
#pragma once

#include <string_view>
#include <vector>

#include "text/kinds.h"

namespace text {

// An address: its parts as vCard's ADR orders them, each empty when the text does not tell
// it. A street of several lines keeps its line feeds.
struct AddressFields {
    Types types = 0;
    std::string_view block;  // the whole address as written
    std::string_view poBox;
    std::string_view extended;
    std::string_view street;
    std::string_view locality;
    std::string_view region;
    std::string_view postalCode;
    std::string_view country;
};

// The line of an address with its town: "<locality>, <region> <postal code>", "<locality>
// <postal code>", "<postal code> <locality>", "Springfield, IL".
struct City {
    std::string_view locality;
    std::string_view region;
    std::string_view postalCode;
};
bool readCity(std::string_view line, City& city);

// Whether the line names a street ("Main Street", "Hauptstraße", "rue ...").
bool isStreet(std::string_view line);
// Whether the line names a country as addresses write it ("USA", "Deutschland").
bool isCountry(std::string_view line);
// Whether the line starts a post office box ("PO Box 12", "Postfach 10").
bool isPoBox(std::string_view line);

// The parts of an address from its lines (or, with `pieces`, of an address in one line, the
// pieces between its commas). With `needCity` (lines nobody labelled) only a street above a
// town with its postal code is one. False when it is no address.
bool readAddressLines(const std::vector<std::string_view>& lines, bool pieces, bool needCity,
                      AddressFields& a);

// The pieces of an address written in one line, between its commas, trimmed.
void splitPieces(std::string_view text, std::vector<std::string_view>& pieces);

}  // namespace text
