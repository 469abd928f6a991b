// TEMPORARY: a stand-in for the interchange library, only so that quorvelin-cli builds and its
// own tests run until the real library is merged; the merge replaces this file. It reads just
// "BEGIN:VCARD / FN: / EMAIL: / END:VCARD" cards and writes bare cards; nothing else.
#include <sstream>

#include "interchange/export.h"
#include "interchange/import.h"
#include "interchange/text_fields.h"

namespace interchange {

// Works line by line with one buffer, so the view handed to onFriend is good only during the call:
// the next card clears the same string. The first line that is not blank decides the format, and
// anything but BEGIN:VCARD there ends the import before a handler is called.
ReadResult readContacts(std::istream& in, const std::function<void(std::string_view)>& onFriend,
                        const std::function<bool(const Problem&)>& onProblem,
                        ImportCounts& counts) {
    std::string line, text;
    std::uint64_t number = 0, start = 0;
    bool inCard = false, any = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (!any && line != "BEGIN:VCARD")
            return {false, "not a vCard or CSV file with a header row"};
        any = true;
        if (line == "BEGIN:VCARD") {
            // A new BEGIN:VCARD inside an open card gives up the earlier one, reported at the line
            // where it began. The comma operator counts it before the handler is asked, so the
            // count holds even when the handler stops the import.
            if (inCard && (++counts.unreadable, !onProblem({start, "the card has no END:VCARD"})))
                return {false, "stopped"};
            inCard = true, start = number, text.clear();
        } else if (line == "END:VCARD" && inCard) {
            inCard = false, ++counts.friends, onFriend(text);
        } else if (line.rfind("FN:", 0) == 0) {
            text.insert(0, line.substr(3) + (text.empty() ? "" : "\n"));
        } else if (line.rfind("EMAIL:", 0) == 0) {
            text += (text.empty() ? "" : "\n") + std::string("E-mail: ") + line.substr(6);
        }
    }
    if (!any)
        return {false, "the file is empty"};
    // A card still open at the end of the input is counted and reported as one cut off by another
    // BEGIN:VCARD is.
    if (inCard && (++counts.unreadable, !onProblem({start, "the card has no END:VCARD"})))
        return {false, "stopped"};
    return {true, {}};
}

namespace {
struct Writer {
    std::ostream* out;
    Format format;
    ExportCounts counts;
};
// Holds the state of the writers outside their class, keyed by address. Map nodes do not move, so
// the reference that counts() returns stays valid while other writers are added.
std::map<const ContactWriter*, Writer>& writers() {
    static std::map<const ContactWriter*, Writer> w;
    return w;
}
}  // namespace

ContactWriter::ContactWriter(std::ostream& out, Format format) {
    writers()[this] = {&out, format, {}};
}
void ContactWriter::add(std::string_view text) {
    Writer& w = writers()[this];
    ++w.counts.friends;
    *w.out << "BEGIN:VCARD\r\nFN:" << firstLine(text) << "\r\nEND:VCARD\r\n";
}
void ContactWriter::finish() {}
const ExportCounts& ContactWriter::counts() const {
    return writers()[this].counts;
}

std::string firstLine(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line) && line.find_first_not_of(" \t\r") == std::string::npos) {
    }
    return line;
}
std::vector<std::string> findEmailAddresses(std::string_view text) {
    std::vector<std::string> found;
    std::istringstream words{std::string(text)};
    // Words are split at white space and kept whole, punctuation included.
    for (std::string word; words >> word;)
        if (word.find('@') != std::string::npos)
            found.push_back(word);
    return found;
}
std::vector<std::string> findPhoneNumbers(std::string_view) {
    return {};
}

}  // namespace interchange
