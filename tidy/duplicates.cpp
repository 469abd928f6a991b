#include "tidy/duplicates.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <numeric>
#include <string_view>
#include <utility>

#include "interchange/encoding.h"
#include "store/data_format.h"
#include "store/each_friend.h"
#include "tidy/keys.h"

namespace tidy {

namespace {

// One key of one friend, as kept while the book is read. Keys that share a hash and are not the
// same text are told apart, once the friends are read again, by `variant`: the first text found
// is 0.
struct Entry {
    std::uint64_t hash;
    std::uint32_t number;
    std::uint16_t reason;
    std::uint16_t variant;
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
// The variant of a key that was not found again.
constexpr std::uint16_t notFound = 0xFFFF;

// Where a friend lies in the file.
struct Span {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// What a friend holds besides its name; at the root of a set, what its friends hold.
constexpr std::uint8_t holdsEmail = 1;
constexpr std::uint8_t holdsTelephone = 2;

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

// Texts kept while friends are read again (their first lines, one text of each key that two
// of them share), as pieces of one string.
struct Piece {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
};

// A run of entries with one reason and hash and two friends or more.
struct Run {
    std::uint64_t hash = 0;
    Reason reason = Reason::email;
    std::size_t begin = 0;  // in the sorted entries
    std::size_t end = 0;
    bool found = false;  // whether a friend's key was found again, and is `key`
    Piece key;
    Piece shown;
    std::uint16_t variants = 1;
};

// A key shared by two friends or more: `numbers` [begin, end) of the links' numbers.
struct Link {
    Reason reason = Reason::email;
    Piece shown;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Friends in sets that are merged as they meet. A set's root is its first friend; it holds
// what the set's friends hold.
class Sets {
  public:
    explicit Sets(std::vector<std::uint8_t> holds)
        : parent_(holds.size()), holds_(std::move(holds)) {
        std::iota(parent_.begin(), parent_.end(), std::uint32_t{0});
    }
    std::uint32_t root(std::uint32_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];  // halves the way for the next one
            i = parent_[i];
        }
        return i;
    }
    void join(std::uint32_t a, std::uint32_t b) {
        a = root(a);
        b = root(b);
        if (a == b) {
            return;
        }
        if (b < a) {
            std::swap(a, b);
        }
        parent_[b] = a;
        holds_[a] |= holds_[b];
    }
    std::uint8_t holds(std::uint32_t root) const { return holds_[root]; }
    std::size_t size() const { return parent_.size(); }

  private:
    std::vector<std::uint32_t> parent_;
    std::vector<std::uint8_t> holds_;
};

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
    std::vector<std::uint8_t> holds;
    std::vector<std::string> keys;
    std::vector<std::string> shown;
    std::vector<std::uint64_t> hashes;
    const bool opened = records.isOpen();  // a missing book is an empty one
    found.error = store::forEachFriend(records, [&](std::uint64_t number, std::string_view text) {
        if (spans.size() < number) {
            spans.resize(number);
            holds.resize(number);
        }
        spans[number - 1] = Span{records.recordOffset(), text.size()};
        ++found.friends;
        for (const Reason reason : reasons) {
            keysOf(reason, text, keys, nullptr);
            if (!keys.empty() && reason != Reason::name) {
                holds[number - 1] |= reason == Reason::email ? holdsEmail : holdsTelephone;
            }
            hashes.clear();
            for (const std::string& key : keys) {
                hashes.push_back(hashOf(key));
            }
            std::sort(hashes.begin(), hashes.end());
            hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
            for (const std::uint64_t hash : hashes) {
                entries.push_back({hash, static_cast<std::uint32_t>(number),
                                   static_cast<std::uint16_t>(reason), notFound});
            }
        }
    });
    if (found.error != 0 || !opened) {
        return found;
    }
    std::sort(entries.begin(), entries.end());

    // The runs of one hash, and their friends, to be read again at their places: in the order
    // of the file, a block at a time, so that friends side by side cost one read.
    std::vector<Run> runs;
    std::vector<std::uint32_t> needed;
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = begin + 1;
        while (end < entries.size() && entries[end].hash == entries[begin].hash &&
               entries[end].reason == entries[begin].reason) {
            ++end;
        }
        if (end - begin >= 2) {
            Run run;
            run.hash = entries[begin].hash;
            run.reason = static_cast<Reason>(entries[begin].reason);
            run.begin = begin;
            run.end = end;
            runs.push_back(run);
            for (std::size_t i = begin; i < end; ++i) {
                needed.push_back(entries[i].number);
            }
        }
        begin = end;
    }
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    std::vector<Piece> firstLines(needed.size());
    const auto firstLineOf = [&](std::uint32_t number) {
        return firstLines[static_cast<std::size_t>(
            std::lower_bound(needed.begin(), needed.end(), number) - needed.begin())];
    };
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
    // The texts of a run's hash that are not its first text (keys that only share the hash with
    // it): their variants, and the forms they are shown in.
    std::map<std::pair<std::size_t, std::string>, std::uint16_t> otherTexts;
    std::map<std::pair<std::size_t, std::uint16_t>, Piece> otherShown;
    const auto variantOf = [&](std::size_t r, const std::string& key, std::string_view form) {
        Run& run = runs[r];
        if (!run.found) {
            run.found = true;
            run.key = keep(key);
            run.shown = form == key ? run.key : keep(form);
            return std::uint16_t{0};
        }
        if (view(run.key) == key) {
            return std::uint16_t{0};
        }
        const auto [at, added] = otherTexts.emplace(std::make_pair(r, key), run.variants);
        if (added) {
            if (run.variants == notFound) {
                otherTexts.erase(at);
                return notFound;  // too many texts for one hash: the rest are left out
            }
            otherShown[{r, run.variants}] = keep(form);
            ++run.variants;
        }
        return at->second;
    };

    std::string block;
    std::uint64_t blockStart = 0;
    for (std::size_t n = 0; n < needed.size(); ++n) {
        const std::uint32_t number = needed[n];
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
        firstLines[n] = keep(shownAsUtf8(firstLineShown(text)));
        for (const Reason reason : reasons) {
            keysOf(reason, text, keys, &shown);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const std::uint64_t hash = hashOf(keys[k]);
                const auto run =
                    std::lower_bound(runs.begin(), runs.end(), std::make_pair(reason, hash),
                                     [](const Run& r, const std::pair<Reason, std::uint64_t>& key) {
                                         return std::make_pair(r.reason, r.hash) < key;
                                     });
                if (run == runs.end() || run->reason != reason || run->hash != hash) {
                    continue;  // a key of its own
                }
                const auto entry = std::lower_bound(
                    entries.begin() + static_cast<std::ptrdiff_t>(run->begin),
                    entries.begin() + static_cast<std::ptrdiff_t>(run->end), number,
                    [](const Entry& e, std::uint32_t nr) { return e.number < nr; });
                if (entry->variant == notFound) {
                    entry->variant =
                        variantOf(static_cast<std::size_t>(run - runs.begin()), keys[k], shown[k]);
                }
            }
        }
    }

    // The keys that friends share, each with its friends in the book's order.
    std::vector<Link> links;
    std::vector<std::uint32_t> linked;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> variants;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        variants.clear();
        for (std::size_t i = runs[r].begin; i < runs[r].end; ++i) {
            if (entries[i].variant != notFound) {
                variants.emplace_back(entries[i].variant, entries[i].number);
            }
        }
        std::sort(variants.begin(), variants.end());
        for (std::size_t begin = 0; begin < variants.size();) {
            std::size_t end = begin + 1;
            while (end < variants.size() && variants[end].first == variants[begin].first) {
                ++end;
            }
            if (end - begin >= 2) {
                const std::uint16_t variant = variants[begin].first;
                Link link;
                link.reason = runs[r].reason;
                link.shown = variant == 0 ? runs[r].shown : otherShown[{r, variant}];
                link.begin = linked.size();
                for (std::size_t i = begin; i < end; ++i) {
                    linked.push_back(variants[i].second);
                }
                link.end = linked.size();
                links.push_back(link);
            }
            begin = end;
        }
    }
    entries = std::vector<Entry>();
    runs = std::vector<Run>();

    // Friends joined: first through the addresses and numbers they share (the links are in that
    // order), then through names, where nothing else of theirs disagrees.
    constexpr std::uint32_t none = 0xFFFFFFFF;
    Sets sets(std::move(holds));
    std::vector<std::uint32_t> roots;
    for (const Link& link : links) {
        const std::uint32_t first = linked[link.begin] - 1;
        if (link.reason != Reason::name) {
            for (std::size_t i = link.begin + 1; i < link.end; ++i) {
                sets.join(first, linked[i] - 1);
            }
            continue;
        }
        roots.clear();
        for (std::size_t i = link.begin; i < link.end; ++i) {
            roots.push_back(sets.root(linked[i] - 1));
        }
        std::sort(roots.begin(), roots.end());
        roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
        int withEmail = 0;
        int withTelephone = 0;
        for (const std::uint32_t root : roots) {
            withEmail += (sets.holds(root) & holdsEmail) != 0 ? 1 : 0;
            withTelephone += (sets.holds(root) & holdsTelephone) != 0 ? 1 : 0;
        }
        const bool oneOfEach = withEmail <= 1 && withTelephone <= 1;
        std::uint32_t joinTo = none;
        for (const std::uint32_t root : roots) {
            if (oneOfEach || sets.holds(root) == 0) {
                if (joinTo == none) {
                    joinTo = root;
                } else {
                    sets.join(joinTo, root);
                }
            }
        }
    }

    // The groups: the sets of two friends or more, ordered by their first friend.
    std::vector<std::uint32_t> groupOf(sets.size(), none);
    const auto member = [&](std::uint32_t i) {
        const auto number = static_cast<std::uint32_t>(i + 1);
        return Member{number, std::string(view(firstLineOf(number)))};
    };
    for (std::uint32_t i = 0; i < sets.size(); ++i) {
        const std::uint32_t root = sets.root(i);
        if (root == i) {
            continue;
        }
        if (groupOf[root] == none) {
            groupOf[root] = static_cast<std::uint32_t>(found.groups.size());
            found.groups.emplace_back();
            found.groups.back().members.push_back(member(root));
        }
        found.groups[groupOf[root]].members.push_back(member(i));
    }
    // Each shared key in the group of its friends; a name's friends may be in several, or in
    // none.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byRoot;
    for (const Link& link : links) {
        byRoot.clear();
        for (std::size_t i = link.begin; i < link.end; ++i) {
            byRoot.emplace_back(sets.root(linked[i] - 1), linked[i]);
        }
        std::sort(byRoot.begin(), byRoot.end());
        for (std::size_t begin = 0; begin < byRoot.size();) {
            std::size_t end = begin + 1;
            while (end < byRoot.size() && byRoot[end].first == byRoot[begin].first) {
                ++end;
            }
            if (end - begin >= 2) {
                Why why{link.reason, shownAsUtf8(view(link.shown)), {}};
                for (std::size_t i = begin; i < end; ++i) {
                    why.numbers.push_back(byRoot[i].second);
                }
                found.groups[groupOf[byRoot[begin].first]].why.push_back(std::move(why));
            }
            begin = end;
        }
    }
    for (Group& group : found.groups) {
        std::sort(group.why.begin(), group.why.end(), [](const Why& a, const Why& b) {
            if (a.reason != b.reason) {
                return a.reason < b.reason;
            }
            if (a.numbers.front() != b.numbers.front()) {
                return a.numbers.front() < b.numbers.front();
            }
            return a.key < b.key;
        });
    }
    std::sort(found.groups.begin(), found.groups.end(), [](const Group& a, const Group& b) {
        return a.members.front().number < b.members.front().number;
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

bool linksAll(const Group& group, const Why& why) {
    return why.numbers.size() == group.members.size();
}

std::string numbersText(const Why& why) {
    std::string out;
    for (std::size_t i = 0; i < why.numbers.size(); ++i) {
        out += i == 0 ? "" : i + 1 == why.numbers.size() ? " and " : ", ";
        out += std::to_string(why.numbers[i]);
    }
    return out;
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
            if (!linksAll(group, w)) {
                why += " (" + numbersText(w) + ')';
            }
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
            out += ", \"numbers\": [";
            for (std::size_t n = 0; n < group.why[w].numbers.size(); ++n) {
                out += (n == 0 ? "" : ", ") + std::to_string(group.why[w].numbers[n]);
            }
            out += "]}";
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
