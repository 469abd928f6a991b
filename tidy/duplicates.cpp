#include "tidy/duplicates.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "interchange/encoding.h"
#include "store/data_format.h"
#include "tidy/keys.h"

namespace tidy {

namespace {

// One key of one friend, as kept while the book is read.
struct Entry {
    std::uint64_t hash;
    std::uint32_t number;
    std::uint32_t reason;
    bool operator<(const Entry& other) const {
        if (reason != other.reason) {
            return reason < other.reason;
        }
        if (hash != other.hash) {
            return hash < other.hash;
        }
        return number < other.number;
    }
};

// Where a friend lies in the file.
struct Span {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

std::uint64_t hashOf(std::string_view key) {
    return std::hash<std::string_view>()(key);
}

// The keys of `reason` in `text`, and beside each the form it is shown in.
void keysOf(Reason reason, std::string_view text, std::vector<std::string>& keys,
            std::vector<std::string>& shown) {
    switch (reason) {
        case Reason::email:
            emailKeys(text, keys);
            shown = keys;
            return;
        case Reason::telephone:
            phoneKeys(text, keys, &shown);
            return;
        case Reason::name: {
            keys.clear();
            std::string name = nameKey(text);
            if (!name.empty()) {
                keys.push_back(std::move(name));
            }
            shown = keys;
            return;
        }
    }
}

constexpr Reason reasons[] = {Reason::email, Reason::telephone, Reason::name};

// Reads `span` of the open file into `text`; false with errno set when it cannot.
bool readAt(store::FileSystem& fs, int fd, const Span& span, std::string& text) {
    text.resize(span.length);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n =
            fs.pread(fd, &text[done], text.size() - done, static_cast<off_t>(span.offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;  // the file is shorter than when it was read
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string shownAsUtf8(std::string_view bytes) {
    std::string out;
    interchange::detail::appendAsUtf8(bytes, out);
    return out;
}

void appendJsonString(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

const char* reasonName(Reason reason) {
    switch (reason) {
        case Reason::email:
            return "email";
        case Reason::telephone:
            return "telephone";
        case Reason::name:
            return "name";
    }
    return "";
}

}  // namespace

Duplicates findDuplicates(store::RecordStream& records, store::FileSystem& fs) {
    Duplicates found;
    std::vector<Entry> entries;
    std::vector<Span> spans;
    std::vector<std::string> keys;
    std::vector<std::string> shown;
    std::vector<std::uint64_t> hashes;
    if (!records.isOpen()) {
        found.error = records.errorNumber() == ENOENT ? 0 : records.errorNumber();
        return found;
    }
    for (;;) {
        const std::string_view text = records.next();
        if (records.bad()) {
            found.error = records.errorNumber();
            return found;
        }
        if (!text.empty()) {
            const std::uint64_t number = records.recordPlace().number;
            if (spans.size() < number) {
                spans.resize(number);
            }
            spans[number - 1] = Span{records.recordOffset(), text.size()};
            ++found.friends;
            for (const Reason reason : reasons) {
                keysOf(reason, text, keys, shown);
                hashes.clear();
                for (const std::string& key : keys) {
                    hashes.push_back(hashOf(key));
                }
                std::sort(hashes.begin(), hashes.end());
                hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
                for (const std::uint64_t hash : hashes) {
                    entries.push_back({hash, static_cast<std::uint32_t>(number),
                                       static_cast<std::uint32_t>(reason)});
                }
            }
        }
        if (!records.good()) {
            break;
        }
    }
    std::sort(entries.begin(), entries.end());

    // The runs of one hash: their friends read again, grouped by the keys themselves.
    std::map<std::vector<std::uint64_t>, std::size_t> groupOf;
    std::unordered_map<std::uint64_t, std::string> firstLines;
    std::string text;
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = begin + 1;
        while (end < entries.size() && entries[end].hash == entries[begin].hash &&
               entries[end].reason == entries[begin].reason) {
            ++end;
        }
        if (end - begin >= 2) {
            const auto reason = static_cast<Reason>(entries[begin].reason);
            // Key -> its shown form (the first friend's) and its friends.
            std::map<std::string, std::pair<std::string, std::vector<std::uint64_t>>> byKey;
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint64_t number = entries[i].number;
                if (!readAt(fs, records.fileDescriptor(), spans[number - 1], text)) {
                    found.error = errno;
                    found.groups.clear();
                    return found;
                }
                keysOf(reason, text, keys, shown);
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    if (hashOf(keys[k]) == entries[begin].hash) {
                        auto& [form, numbers] = byKey[keys[k]];
                        if (numbers.empty()) {
                            form = shown[k];
                        }
                        numbers.push_back(number);
                        firstLines.emplace(number, firstLineShown(text));
                    }
                }
            }
            for (auto& [key, formAndNumbers] : byKey) {
                auto& [form, numbers] = formAndNumbers;
                if (numbers.size() < 2) {
                    continue;
                }
                const auto [at, added] = groupOf.emplace(numbers, found.groups.size());
                if (added) {
                    Group group;
                    for (const std::uint64_t number : numbers) {
                        group.members.push_back({number, shownAsUtf8(firstLines[number])});
                    }
                    found.groups.push_back(std::move(group));
                }
                found.groups[at->second].why.push_back({reason, shownAsUtf8(form)});
            }
        }
        begin = end;
    }
    std::sort(found.groups.begin(), found.groups.end(), [](const Group& a, const Group& b) {
        for (std::size_t i = 0; i < a.members.size() && i < b.members.size(); ++i) {
            if (a.members[i].number != b.members[i].number) {
                return a.members[i].number < b.members[i].number;
            }
        }
        return a.members.size() < b.members.size();
    });
    return found;
}

Duplicates findDuplicates(const store::Folder& book) {
    store::RecordStream records(book.fs());
    records.open(book.fd(), store::dataFileName);
    return findDuplicates(records, book.fs());
}

std::string whyText(const Why& why) {
    switch (why.reason) {
        case Reason::email:
            return "the same e-mail address " + why.key;
        case Reason::telephone:
            return "the same telephone number " + why.key;
        case Reason::name:
            return "the same name " + why.key;
    }
    return {};
}

std::string duplicatesText(const Duplicates& found) {
    std::string out;
    for (const Group& group : found.groups) {
        std::string why;
        for (const Why& w : group.why) {
            why += (why.empty() ? "" : "; ") + whyText(w);
        }
        out += std::to_string(group.members.size()) + " friends with " + why + ":\n";
        for (const Member& member : group.members) {
            out += "  " + std::to_string(member.number) + "  " + member.firstLine + '\n';
        }
        out += '\n';
    }
    if (found.groups.empty()) {
        out = "No friends look like duplicates.\n";
    } else {
        out += std::to_string(found.groups.size()) +
               (found.groups.size() == 1 ? " group" : " groups") +
               ". quorvelin-cli merge N M... makes one friend of friends N, M...\n";
    }
    return out;
}

std::string duplicatesJson(const Duplicates& found) {
    std::string out = "{\"groups\": [";
    for (std::size_t g = 0; g < found.groups.size(); ++g) {
        const Group& group = found.groups[g];
        out += g == 0 ? "\n  {\"why\": [" : ",\n  {\"why\": [";
        for (std::size_t w = 0; w < group.why.size(); ++w) {
            out += w == 0 ? "{\"reason\": " : ", {\"reason\": ";
            appendJsonString(reasonName(group.why[w].reason), out);
            out += ", \"key\": ";
            appendJsonString(group.why[w].key, out);
            out += '}';
        }
        out += "], \"friends\": [";
        for (std::size_t m = 0; m < group.members.size(); ++m) {
            out += m == 0 ? "{\"number\": " : ", {\"number\": ";
            out += std::to_string(group.members[m].number);
            out += ", \"first_line\": ";
            appendJsonString(group.members[m].firstLine, out);
            out += '}';
        }
        out += "]}";
    }
    out += found.groups.empty() ? "]}\n" : "\n]}\n";
    return out;
}

}  // namespace tidy
