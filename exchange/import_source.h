// One thing to import into the book: a contact file named by its path, text dropped on the
// main window, or a stream that is read to its end (quorvelin-cli's standard input).
#pragma once

#include <istream>
#include <string>
#include <utility>

namespace contacts {

struct ImportSource {
    std::string name;  // what messages call it: the path, "the dropped text", "standard input"
    std::string path;  // empty for text and for a stream
    std::string text;  // the dropped text
    std::istream* stream = nullptr;  // a stream, whose size is not known beforehand

    static ImportSource file(const std::string& path) {
        ImportSource source;
        source.name = path;
        source.path = path;
        return source;
    }
    static ImportSource droppedText(std::string text) {
        ImportSource source;
        source.name = "the dropped text";
        source.text = std::move(text);
        return source;
    }
    static ImportSource fromStream(std::istream& stream, std::string name) {
        ImportSource source;
        source.name = std::move(name);
        source.stream = &stream;
        return source;
    }
};

}  // namespace contacts
