/*
 * Turns the raw text of a drop into import sources. The text is first read as a list of paths and
 * file URIs, one a line. A single line that is neither ends that reading, and the whole text is
 * then tried as a vCard. An empty result means that neither reading fits.
 */
#include "windows/import/contact_import.h"

#include <cctype>
#include <string>

namespace contacts {

namespace {

// Gives -1 for anything but a hex digit, so that a caller can test a character before using its
// value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The path of a file: URI ("file:///home/ann/a%20b.vcf", "file://localhost/..."); empty when it
// is none, or names another host.
std::string pathOfUri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) {
        return {};
    }
    std::string_view rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") {
        return {};
    }
    rest.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // "%20" becomes 2 * 16 + 0 = 32, a space. A '%' without two hex digits after it is kept as
        // it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

bool startsWithVcard(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return false;
    }
    // A byte-order mark may come first.
    std::string_view head = text.substr(start);
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        head.remove_prefix(3);
    }
    constexpr std::string_view begin = "BEGIN:VCARD";
    if (head.size() < begin.size()) {
        return false;
    }
    for (std::size_t i = 0; i < begin.size(); ++i) {
        // The cast is needed because toupper is undefined for negative values, which a plain char
        // above 127 can have.
        if (std::toupper(static_cast<unsigned char>(head[i])) != begin[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<ImportSource> sourcesOfDrop(std::string_view dropped) {
    std::vector<ImportSource> files;
    bool allFiles = true;
    std::size_t start = 0;
    while (start < dropped.size() && allFiles) {
        std::size_t end = dropped.find('\n', start);
        if (end == std::string_view::npos) {
            end = dropped.size();
        }
        std::string_view line = dropped.substr(start, end - start);
        // Moved on before the line is looked at, so that the `continue` below cannot loop on the
        // same line.
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;  // a comment of the uri-list
        }
        std::string path = line.front() == '/' ? std::string(line) : pathOfUri(line);
        if (path.empty()) {
            allFiles = false;
        } else {
            files.push_back(ImportSource::file(path));
        }
    }
    // Blank and comment lines alone leave allFiles true with no files; such a text still goes on
    // to the vCard test.
    if (allFiles && !files.empty()) {
        return files;
    }
    if (startsWithVcard(dropped)) {
        return {ImportSource::droppedText(std::string(dropped))};
    }
    return {};
}

}  // namespace contacts
