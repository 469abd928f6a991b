// One thing to import into the book: a contact file named by its path, text dropped on the
// main window, or a descriptor that is read to its end (quorvelin-cli's standard input).
#pragma once

#include <string>
#include <utility>

namespace contacts {

struct ImportSource {
    std::string name;  // what messages call it: the path, "the dropped text", "standard input"
    std::string path;  // empty for text and for a descriptor
    std::string text;  // the dropped text
    int fd = -1;       // a descriptor, which is read but left open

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
    static ImportSource descriptor(int fd, std::string name) {
        ImportSource source;
        source.name = std::move(name);
        source.fd = fd;
        return source;
    }
};

}  // namespace contacts
