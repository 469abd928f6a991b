/*
 * Turns words into a mask of type bits and such a mask back into names. Both directions rest on
 * the bit order of TypeBit: typeWords maps each word to its bit, and appendTypeNames uses the bit
 * number as an index.
 */
#include "text/kinds.h"

#include <iterator>

#include "text/words.h"

namespace text {

namespace {

const WordMap& typeWords() {
    static const WordMap words{
        {typeHome, "home|private|privat|personal|house|residence"},
        {typeWork, "work|office|business|company|job|b\xC3\xBCro|buero|dienstlich"},
        {typeCell, "mobile|mobil|cell|cellular|cellphone|handy|iphone|mob|gsm"},
        {typeFax, "fax|telefax|facsimile"},
        {typePager, "pager|beeper"},
        {typeVoice, "voice"},
        {typeMsg, "msg|message"},
        {typeVideo, "video"},
        {typeCar, "car"},
        {typeIsdn, "isdn"},
        {typeBbs, "bbs"},
        {typeModem, "modem"},
        {typePcs, "pcs"},
        {typePostal, "postal"},
        {typeParcel, "parcel"},
        {typeDom, "dom|domestic"},
        {typeIntl, "intl|international"},
        {kPhoneWord, "phone|telephone|tel|telefon|fon|ph|main|landline|festnetz"},
    };
    return words;
}

}  // namespace

Types typesOfWords(std::string_view text) {
    Types types = 0;
    Words words(text);
    std::string_view word;
    while (words.next(word)) {
        // Bits add up, so "work fax" gives typeWork | typeFax, 2 | 8 = 10.
        types |= typeWords().find(word);
    }
    return types;
}

void appendTypeNames(Types types, std::string& out) {
    // Entry k names bit k, so a new TypeBit needs its name at the same position. Higher bits are
    // not looked at: kPhoneWord, bit 31, writes nothing.
    static constexpr std::string_view kNames[] = {
        "HOME", "WORK", "CELL",  "FAX", "PAGER",  "VOICE",  "MSG", "VIDEO", "CAR",
        "ISDN", "BBS",  "MODEM", "PCS", "POSTAL", "PARCEL", "DOM", "INTL",
    };
    // Tells only of this call: text already in `out` stays and gets no comma after it.
    bool first = true;
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        if ((types & (Types{1} << k)) != 0) {
            if (!first) {
                out += ',';
            }
            out.append(kNames[k]);
            first = false;
        }
    }
}

}  // namespace text
