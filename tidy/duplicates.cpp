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

// The keys of `reason` in `text`, and beside each (when `shown` is given) the form it is shown
// in.
void keysOf(Reason reason, std::string_view text, std::vector<std::string>& keys,
            std::vector<std::string>* shown) {
    switch (reason) {
        case Reason::email:
            emailKeys(text, keys);
            break;
        case Reason::telephone:
            phoneKeys(text, keys, shown);
            return;
        case Reason::name: {
            keys.clear();
            std::string name = nameKey(text);
            if (!name.empty()) {
                keys.push_back(std::move(name));
            }
            break;
        }
    }
    if (shown != nullptr) {
        *shown = keys;
    }
}

constexpr Reason reasons[] = {Reason::email, Reason::telephone, Reason::name};

// How much is read at once where friends are read again.
constexpr std::uint64_t blockBytes = std::uint64_t{256} * 1024;

// What the friends of the runs were found to hold when read again, kept flat: their first lines
// and keys are pieces of one text.
struct Piece {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
};
struct SeenKey {
    Reason reason;
    std::uint64_t hash;
    Piece key;
    Piece shown;
};
struct Seen {
    Piece firstLine;
    std::uint32_t keysBegin = 0;
    std::uint32_t keysEnd = 0;
};

// Calls `onRun(begin, end)` for each run of entries with one reason and hash and two friends or
// more.
template <typename OnRun>
void forEachRun(const std::vector<Entry>& entries, OnRun&& onRun) {
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = begin + 1;
        while (end < entries.size() && entries[end].hash == entries[begin].hash &&
               entries[end].reason == entries[begin].reason) {
            ++end;
        }
        if (end - begin >= 2) {
            onRun(begin, end);
        }
        begin = end;
    }
}

// Reads up to `span.length` bytes at `span.offset` of the open file into `text` (fewer at the
// end of the file); false with errno set when it cannot.
bool readAt(store::FileSystem& fs, int fd, const Span& span, std::string& text) {
    text.resize(span.length);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n =
            fs.pread(fd, &text[done], text.size() - done, static_cast<off_t>(span.offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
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
                keysOf(reason, text, keys, nullptr);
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

    // The friends of the runs of one hash, read again at their places: in the order of the file,
    // a block at a time, so that friends side by side cost one read.
    std::vector<std::uint32_t> needed;
    forEachRun(entries, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            needed.push_back(entries[i].number);
        }
    });
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    // seen[indexOf[number - 1]] for the friends needed.
    std::vector<Seen> seen(needed.size());
    std::vector<std::uint32_t> indexOf(spans.size(), 0);
    for (std::size_t i = 0; i < needed.size(); ++i) {
        indexOf[needed[i] - 1] = static_cast<std::uint32_t>(i);
    }
    std::vector<SeenKey> seenKeys;
    std::string pieces;
    const auto keep = [&pieces](std::string_view text) {
        const Piece piece{static_cast<std::uint32_t>(pieces.size()),
                          static_cast<std::uint32_t>(text.size())};
        pieces.append(text);
        return piece;
    };
    const auto view = [&pieces](const Piece& piece) {
        return std::string_view(pieces).substr(piece.at, piece.length);
    };
    std::string block;
    std::uint64_t blockStart = 0;
    for (const std::uint32_t number : needed) {
        const Span& span = spans[number - 1];
        if (span.offset < blockStart || span.offset + span.length > blockStart + block.size()) {
            blockStart = span.offset;
            if (!readAt(fs, records.fileDescriptor(),
                        Span{span.offset, std::max<std::uint64_t>(span.length, blockBytes)},
                        block)) {
                found.error = errno;
                return found;
            }
            if (block.size() < span.length) {
                found.error = EIO;  // the file is shorter than when it was read
                return found;
            }
        }
        const std::string_view text(block.data() + (span.offset - blockStart), span.length);
        Seen& friendSeen = seen[indexOf[number - 1]];
        friendSeen.firstLine = keep(shownAsUtf8(firstLineShown(text)));
        friendSeen.keysBegin = static_cast<std::uint32_t>(seenKeys.size());
        for (const Reason reason : reasons) {
            keysOf(reason, text, keys, &shown);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                seenKeys.push_back({reason, hashOf(keys[k]), keep(keys[k]), keep(shown[k])});
            }
        }
        friendSeen.keysEnd = static_cast<std::uint32_t>(seenKeys.size());
    }

    // Each run grouped by the keys themselves, not only their hashes.
    std::map<std::vector<std::uint64_t>, std::size_t> groupOf;
    forEachRun(entries, [&](std::size_t begin, std::size_t end) {
        const auto reason = static_cast<Reason>(entries[begin].reason);
        const std::uint64_t hash = entries[begin].hash;
        // Key -> its shown form (the first friend's) and its friends.
        std::map<std::string_view, std::pair<std::string_view, std::vector<std::uint64_t>>> byKey;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t number = entries[i].number;
            const Seen& friendSeen = seen[indexOf[number - 1]];
            for (std::uint32_t k = friendSeen.keysBegin; k < friendSeen.keysEnd; ++k) {
                const SeenKey& key = seenKeys[k];
                if (key.reason == reason && key.hash == hash) {
                    auto& [form, numbers] = byKey[view(key.key)];
                    if (numbers.empty()) {
                        form = view(key.shown);
                    }
                    numbers.push_back(number);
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
                    group.members.push_back(
                        {number, std::string(view(seen[indexOf[number - 1]].firstLine))});
                }
                found.groups.push_back(std::move(group));
            }
            found.groups[at->second].why.push_back({reason, shownAsUtf8(form)});
        }
    });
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
    // The numbers stand right-aligned in one column, so that the first lines do too.
    std::size_t width = 1;
    for (const Group& group : found.groups) {
        for (const Member& member : group.members) {
            width = std::max(width, std::to_string(member.number).size());
        }
    }
    std::string out;
    for (const Group& group : found.groups) {
        std::string why;
        for (const Why& w : group.why) {
            why += (why.empty() ? "" : "; ") + whyText(w);
        }
        out += std::to_string(group.members.size()) + " friends with " + why + ":\n";
        for (const Member& member : group.members) {
            const std::string number = std::to_string(member.number);
            out += std::string(2 + width - number.size(), ' ') + number + "  " + member.firstLine +
                   '\n';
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
