/*
 * Turns fuzz bytes into a contact file and checks what the import makes of it. The three
 * ...FromInput functions put a plausible beginning before the bytes, so that more inputs get past
 * the recognition of the format. checkContactImport reads the file through import, checks the
 * texts, UIDs and errors handed out, then writes the friends with exported and reads that back,
 * once as vCard and once as CSV. Everything happens in memory through string streams, with no
 * state kept between calls.
 */
#include "fuzz/contact_checks.h"

#include <sstream>
#include <string_view>
#include <vector>

#include "interchange/export.h"
#include "interchange/import.h"

namespace fuzz_checks {

namespace {

// The friends and uids lists run in step: entry i of both comes from the same callback, with an
// empty UID where none was given.
struct Imported {
    interchange::ReadResult result;
    std::vector<std::string> friends;
    std::vector<std::string> uids;
    std::size_t problems = 0;
};

Imported import(const std::string& bytes) {
    Imported imported;
    std::istringstream in(bytes);
    interchange::ImportCounts counts;
    imported.result = interchange::readContacts(
        in,
        [&](std::string_view text, std::string_view uid) {
            // The views are copied into strings here, so the lists do not depend on the reader's
            // buffers after the callback returns.
            imported.friends.emplace_back(text);
            imported.uids.emplace_back(uid);
        },
        [&](const interchange::Problem&) {
            // Problems are counted without their details; the checks need to know just whether
            // there were any.
            ++imported.problems;
            return true;
        },
        counts);
    return imported;
}

std::string exported(const std::vector<std::string>& friends, interchange::Format format) {
    std::ostringstream out;
    interchange::ContactWriter writer(out, format);
    for (const std::string& text : friends) {
        writer.add(text);
    }
    writer.finish();
    return out.str();
}

}  // namespace

std::string vcardFromInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Only the two spellings in a single case are recognised. An input starting with "Begin:VCard"
    // gets the extra line in front as well, and so nests one beginning in another.
    if (bytes.size() < 11 ||
        (bytes.compare(0, 11, "BEGIN:VCARD") != 0 && bytes.compare(0, 11, "begin:vcard") != 0)) {
        bytes.insert(0, "BEGIN:VCARD\r\n");
    }
    return bytes;
}

std::string csvFromInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no header to pick, and the size less 1 would wrap around.
    if (size == 0) {
        return {};
    }
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            return "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,"
                   "Phone 1 - Value,Address 1 - Type,Address 1 - Street,Address 1 - City,"
                   "Home Street,Birth Year,Birth Month,Notes\r\n" +
                   rest;
        case 1:
            return "Name,E-mail Address,Phone,Quorvelin Text\r\n" + rest;
        default:
            return rest;
    }
}

std::string ldifFromInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The length n must be that of both spellings, as it sets how much of the input is compared.
    const auto startsWith = [&](const char* lower, const char* upper, std::size_t n) {
        return bytes.size() >= n &&
               (bytes.compare(0, n, lower) == 0 || bytes.compare(0, n, upper) == 0);
    };
    if (!startsWith("dn:", "DN:", 3) && !startsWith("version:", "VERSION:", 8)) {
        // An input such as "mail: a" then becomes an attribute line below a first entry line.
        bytes.insert(0, "dn: cn=fuzz\n");
    }
    return bytes;
}

std::string checkContactImport(const std::string& file) {
    const Imported first = import(file);
    for (const std::string& text : first.friends) {
        if (text.empty()) {
            return "an empty friend text";
        }
        // The '|' closes a record in the data file, so a text holding one would fall apart into
        // two friends.
        if (text.find('|') != std::string::npos || text.find('\0') != std::string::npos) {
            return "a friend text with '|' or NUL";
        }
    }
    for (const std::string& uid : first.uids) {
        if (!uid.empty() && first.result.format == interchange::Format::csv) {
            return "a UID handed out for a CSV row";
        }
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        // The test for an empty UID comes first because front() and back() need at least one
        // character.
        if (!uid.empty() && (blank(uid.front()) || blank(uid.back()))) {
            return "a UID with blanks around it: \"" + uid + "\"";
        }
    }
    if (!first.result.ok && first.result.error.empty()) {
        return "a failed read without a reason";
    }
    // A refusal is recognised by its error text, so the wording here has to stay the same as the
    // reader's; if it differed, the check below would quietly stop applying. Other failed reads
    // may have handed out friends before they stopped.
    const bool refused = first.result.error == "the file is empty" ||
                         first.result.error == interchange::kNotAContactFile;
    if (refused && (!first.friends.empty() || first.problems != 0)) {
        return "a refused file handed something out";
    }
    // Both formats are tried whatever the input was, so friends read from LDIF go through them
    // too.
    for (const auto format : {interchange::Format::vcard, interchange::Format::csv}) {
        const char* name = format == interchange::Format::vcard ? "vCard" : "CSV";
        const std::string file2 = exported(first.friends, format);
        // The export is read back even when there are no friends, so that a crash on such a file
        // would still be found; only the comparison is left out.
        const Imported second = import(file2);
        if (first.friends.empty()) {
            continue;  // an empty export is no contact file (vCard) or only a header (CSV)
        }
        // The reader must have nothing to complain about in a file the program wrote itself.
        if (!second.result.ok || second.problems != 0) {
            return std::string("the ") + name +
                   " export does not read back: " + second.result.error;
        }
        if (second.friends != first.friends) {
            // The order counts as well as the texts. The loop names the first friend that differs,
            // or is absent from a shorter second list; if it finds none, the second list can only
            // be the longer one.
            for (std::size_t i = 0; i < first.friends.size(); ++i) {
                if (i >= second.friends.size() || second.friends[i] != first.friends[i]) {
                    return std::string("the ") + name + " export changes friend " +
                           std::to_string(i + 1) + " \"" + first.friends[i] + "\" into \"" +
                           (i < second.friends.size() ? second.friends[i] : "nothing") + "\"";
                }
            }
            return std::string("the ") + name + " export gives more friends";
        }
    }
    return "";
}

}  // namespace fuzz_checks
