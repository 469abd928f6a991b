// The words of a friend's text as its finders read them: bytes that are digits, letters or
// blanks, the words in lower case, tables of words found by their hash, blank-separated tokens.
// A byte past ASCII counts as a letter of a word here; which characters are letters of a script
// is ICU's to say where it matters (text/email.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "text/characters.h"

namespace text {

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isUpperLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
// A byte of a word: ASCII letters and every byte of a character past ASCII.
inline bool isWordByte(char c) {
    return isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
}
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
std::size_t countDigits(std::string_view s);
bool hasLetter(std::string_view s);

// The view from the start of `first` to the end of `last`, two views into one text.
inline std::string_view span(std::string_view first, std::string_view last) {
    return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
}

// The words of a text in lower case (ASCII letters; other bytes as they are), a '-', '.' or
// '\'' inside a word left out: "E-mail" reads "email", "Tel." "tel", "S.A." "sa". A word longer
// than the buffer reads as empty, which no table holds.
class Words {
  public:
    explicit Words(std::string_view text) : text_(text) {}
    bool next(std::string_view& word) {
        while (pos_ < text_.size() && !isWordByte(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == text_.size()) {
            return false;
        }
        std::size_t n = 0;
        bool tooLong = false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (isWordByte(c)) {
                if (n < buffer_.size()) {
                    buffer_[n++] = asciiLower(c);
                } else {
                    tooLong = true;
                }
            } else if ((c != '-' && c != '.' && c != '\'') || pos_ + 1 == text_.size() ||
                       !isWordByte(text_[pos_ + 1])) {
                break;
            }
            ++pos_;
        }
        word = tooLong ? std::string_view() : std::string_view(buffer_.data(), n);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::array<char, 24> buffer_{};
};

// Words (or phrases) with a value each, found by their hash: the parser looks up every label
// and every word before a number, so no look-up walks a table. A value is never 0, which
// find() gives for a word that is not there.
class WordMap {
  public:
    struct Entry {
        std::uint32_t value;
        std::string_view words;  // '|' between them
    };
    explicit WordMap(std::initializer_list<Entry> entries, std::size_t more = 0) {
        std::size_t count = more;
        for (const Entry& e : entries) {
            count += 1 + static_cast<std::size_t>(std::count(e.words.begin(), e.words.end(), '|'));
        }
        std::size_t size = 16;
        while (size < count * 4) {
            size *= 2;
        }
        slots_.resize(size);
        mask_ = size - 1;
        for (const Entry& e : entries) {
            std::size_t start = 0;
            while (start <= e.words.size()) {
                std::size_t bar = e.words.find('|', start);
                if (bar == std::string_view::npos) {
                    bar = e.words.size();
                }
                add(e.words.substr(start, bar - start), e.value);
                start = bar + 1;
            }
        }
    }
    // The first value given for a word stays.
    void add(std::string_view word, std::uint32_t value) {
        std::size_t i = hash(word) & mask_;
        while (!slots_[i].word.empty()) {
            if (slots_[i].word == word) {
                return;
            }
            i = (i + 1) & mask_;
        }
        slots_[i] = {word, value};
    }
    std::uint32_t find(std::string_view word) const {
        if (word.empty()) {
            return 0;
        }
        for (std::size_t i = hash(word) & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.word.empty()) {
                return 0;
            }
            if (slot.word == word) {
                return slot.value;
            }
        }
    }

  private:
    static std::size_t hash(std::string_view word) {
        std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
        for (const char c : word) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    struct Slot {
        std::string_view word;
        std::uint32_t value = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Whether a word of `text` is in `map`.
bool hasWordIn(std::string_view text, const WordMap& map);

// `text` in ASCII lower case, in `buffer`; empty when it does not fit.
std::string_view lowered(std::string_view text, std::array<char, 32>& buffer);

// The next blank-separated word of `text` from `at`, and `at` moved past it; empty at the end.
std::string_view nextWord(std::string_view text, std::size_t& at);

// The blank-separated tokens of a line, as many as a name or a town's line may have.
inline constexpr std::size_t kMostTokens = 24;
struct Tokens {
    std::array<std::string_view, kMostTokens> items;
    std::size_t size = 0;
    bool overflow = false;  // more tokens than items
};
void splitBlanks(std::string_view text, Tokens& tokens);

}  // namespace text
