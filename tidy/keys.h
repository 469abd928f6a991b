// What makes two friends probably one person: the keys of a friend's text that duplicates are
// grouped by (tidy/duplicates.h). Each key is a plain string; two friends that share one of a
// kind are probably the same person.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidy {

// Every e-mail address of the text, in lower case (ASCII letters), each once.
void emailKeys(std::string_view text, std::vector<std::string>& keys);

// Every telephone number of the text, as the digits that are the same however the number is
// written: a leading country code (after "+" or "00") and then a trunk 0 left out, or a
// leading trunk 0 left out. Numbers with fewer than 7 digits left, and numbers on a line that
// tells a date (a birthday, an anniversary), are none. Each once; `written`, when given, gets
// each number as the text writes it, beside its key.
void phoneKeys(std::string_view text, std::vector<std::string>& keys,
               std::vector<std::string>* written = nullptr);

// The digits of a telephone number that are the same however it is written, as phoneKeys
// takes them: "+49 (0)172 123-4567", "0049 172 1234567" and "0172 1234567" are all
// "1721234567".
std::string nationalNumber(std::string_view number);

// The words of the first line that says something, case and accents left out, sorted (so that
// "Smith, Ann" and "ann smith" are one name), joined by blanks; empty when the line holds no
// word.
std::string nameKey(std::string_view text);

// The text's first line that says something, trimmed, at most `most` bytes (cut at a character
// boundary), "(no name)" when there is none.
std::string firstLineShown(std::string_view text, std::size_t most = 60);

}  // namespace tidy
