/*
 * Fits text to a width by trial: a candidate string is put together, measured whole with the
 * caller's function and kept if it fits. The breaking and the shortening know nothing of widgets;
 * the two functions at the end give the room and the measure that a widget's text needs. No state
 * is kept between calls, but measuring for a widget changes FLTK's current font.
 */
#include "gui/wrap_lines.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Input_.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace gui {

namespace {

// The length of the UTF-8 character that begins with `lead`.
std::size_t characterLength(unsigned char lead) {
    // ASCII bytes and stray continuation bytes both count as one, so malformed text still moves
    // forward.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

std::vector<std::string> wrapLine(std::string_view line, int room,
                                  const std::function<int(std::string_view)>& width,
                                  std::string_view indent) {
    std::vector<std::string> lines;
    std::string current;
    // Whether `current` holds more than the indent of a line after the first.
    const auto holdsText = [&] { return current.size() > (lines.empty() ? 0 : indent.size()); };
    // With `current` back at the indent alone, holdsText() is false until something is added.
    const auto newLine = [&] {
        lines.push_back(current);
        current.assign(indent);
    };
    std::size_t at = 0;
    while (at < line.size()) {
        // The next piece: the blanks before a word, and the word.
        std::size_t wordStart = at;
        while (wordStart < line.size() && line[wordStart] == ' ') {
            ++wordStart;
        }
        std::size_t wordEnd = wordStart;
        while (wordEnd < line.size() && line[wordEnd] != ' ') {
            ++wordEnd;
        }
        const std::string_view blanks = line.substr(at, wordStart - at);
        const std::string_view word = line.substr(wordStart, wordEnd - wordStart);
        at = wordEnd;
        std::string tried = current;
        tried.append(blanks).append(word);
        if (width(tried) <= room) {
            current = std::move(tried);
            continue;
        }
        if (word.empty()) {
            break;  // blanks at the end that do not fit: nothing is lost without them
        }
        // The blanks before the word are dropped here; the word follows the indent directly.
        if (holdsText()) {
            newLine();
            tried = current;
            tried.append(word);
            if (width(tried) <= room) {
                current = std::move(tried);
                continue;
            }
        }
        // A word wider than a line: as many of its characters on each line as fit.
        for (std::size_t c = 0; c < word.size();) {
            // A character cut off at the end of the word is taken as far as it goes.
            const std::size_t n =
                std::min(characterLength(static_cast<unsigned char>(word[c])), word.size() - c);
            tried = current;
            tried.append(word.substr(c, n));
            // A character too wide even for an empty line is taken all the same, or the loop would
            // never end. With one unit a byte, room 3 and an indent of one blank, "abcdefg" gives
            // "abc", " de", " fg".
            if (width(tried) > room && holdsText()) {
                newLine();
                continue;
            }
            current = std::move(tried);
            c += n;
        }
    }
    // Reached for an empty `line` too, so the result has at least one element.
    lines.push_back(current);
    return lines;
}

std::string shortenLine(std::string_view line, int room,
                        const std::function<int(std::string_view)>& width) {
    if (width(line) <= room) {
        return std::string(line);
    }
    constexpr std::string_view mark = "...";
    if (line.size() >= mark.size() && line.substr(line.size() - mark.size()) == mark) {
        line.remove_suffix(mark.size());
    }
    std::string shortened;
    while (!line.empty()) {
        std::size_t cut = line.size() - 1;
        // Steps back over continuation bytes (10xxxxxx) to the byte that begins the last
        // character.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0U) == 0x80U) {
            --cut;
        }
        line = line.substr(0, cut);
        shortened.assign(line).append(mark);
        if (width(shortened) <= room) {
            return shortened;
        }
    }
    // Returned even where the mark itself is wider than `room`.
    return std::string(mark);
}

int lineRoom(const Fl_Widget* widget) {
    const int scrollbar =
        dynamic_cast<const Fl_Browser*>(widget) != nullptr ? Fl::scrollbar_size() : 0;
    return widget->w() - Fl::box_dw(widget->box()) - scrollbar - 6;
}

int textWidth(const Fl_Widget* widget, std::string_view text) {
    Fl_Font font = FL_HELVETICA;
    Fl_Fontsize size = FL_NORMAL_SIZE;
    if (const auto* browser = dynamic_cast<const Fl_Browser*>(widget)) {
        font = browser->textfont();
        size = browser->textsize();
    } else if (const auto* input = dynamic_cast<const Fl_Input_*>(widget)) {
        font = input->textfont();
        size = input->textsize();
    }
    // fl_width() measures in the current font, so this has to come first.
    fl_font(font, size);
    // Rounded up: 40.2 becomes 41, so text a fraction too wide is not taken to fit.
    return static_cast<int>(fl_width(text.data(), static_cast<int>(text.size())) + 0.999);
}

}  // namespace gui
