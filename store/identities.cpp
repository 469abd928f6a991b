#include "store/identities.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
// xxHash from Debian's libxxhash-dev, compiled in (its header holds the whole code), so that
// statically linked tools need no library of it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/escaped.h"
#include "store/identity_index.h"
#include "store/record_stream.h"
#include "store/trash.h"

namespace store {

namespace {

constexpr std::string_view header = "Quorvelin identities\n";
// A log longer than this many lines a friend, and this many more, is written afresh.
constexpr std::size_t linesPerFriend = 2;
constexpr std::size_t slackLines = 1024;
// The last changes a log written afresh keeps as they were written, for Undo.
constexpr std::size_t changesKept = 64;

constexpr const char* changeWords[] = {"add",   "remove", "change", "import",  "restore",
                                       "merge", "sync",   "undo",   "identify"};

// "= <when> <kind>[ <undoes>]": the first line of a change; false when it is not one.
bool parseChangeLine(std::string_view line, IdentityLog::Change& change) {
    if (line.size() < 4 || line[0] != '=' || line[1] != ' ') {
        return false;
    }
    line.remove_prefix(2);
    std::uint64_t numbers[2] = {0, 0};
    std::size_t count = 0;
    std::string_view word;
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        const std::string_view field = line.substr(0, blank);
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        if (field.empty()) {
            return false;
        }
        if (field[0] >= '0' && field[0] <= '9') {
            if (count == 2 || field.size() > 19) {
                return false;
            }
            for (const char c : field) {
                if (c < '0' || c > '9') {
                    return false;
                }
                numbers[count] = numbers[count] * 10 + static_cast<std::uint64_t>(c - '0');
            }
            ++count;
        } else if (word.empty() && count == 1) {
            word = field;
        } else {
            return false;
        }
    }
    for (std::size_t k = 0; k < std::size(changeWords); ++k) {
        if (word == changeWords[k]) {
            change.kind = static_cast<ChangeKind>(k);
            change.when = static_cast<std::int64_t>(numbers[0]);
            change.undoes = numbers[1];
            return count == (change.kind == ChangeKind::undo ? 2U : 1U);
        }
    }
    return false;
}

// One line of the log, without its line feed, its UID still escaped; false when it is not one.
bool parseLine(std::string_view line, IdentityLog::Line& parsed) {
    if (line.size() > 2 && line[0] == '-' && line[1] == ' ') {
        parsed.ended = true;
        parsed.key = {};
        parsed.uid = line.substr(2);
        return true;
    }
    if (line.size() < 2 || line[0] != '+' || line[1] != ' ') {
        return false;
    }
    std::size_t at = 2;
    std::uint64_t length = 0;
    const std::size_t digitsFrom = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digitsFrom < 19) {
        length = length * 10 + static_cast<std::uint64_t>(line[at] - '0');
        ++at;
    }
    if (at == digitsFrom || at + 18 > line.size() || line[at] != ' ' || line[at + 17] != ' ') {
        return false;
    }
    std::uint64_t hash = 0;
    for (std::size_t i = at + 1; i < at + 17; ++i) {
        const int value = lowerHexValue(line[i]);
        if (value < 0) {
            return false;
        }
        hash = hash << 4 | static_cast<std::uint64_t>(value);
    }
    parsed.ended = false;
    parsed.key = TextKey{length, hash};
    parsed.uid = line.substr(at + 18);
    return !parsed.uid.empty();
}

// A field that needs no unescaping: no '%', and no byte that would have been escaped.
bool plainField(std::string_view field) {
    for (const char c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == '%' || u == 0x7f) {
            return false;
        }
    }
    return !field.empty();
}

// Opens the identity file for reading; `fd` is -1 when there is none.
std::optional<Problem> openLog(const LockHeld& held, Action action, int& fd) {
    fd = held.fs().open(held.dir(), identityFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        return systemFailure(action, "opening", identityFileName, errno, Aftermath::bookUnchanged);
    }
    return std::nullopt;
}

std::uint64_t uidHash(std::string_view uid) {
    return XXH3_64bits(uid.data(), uid.size());
}

}  // namespace

TextKey keyOfText(std::string_view text) {
    return TextKey{text.size(), XXH3_64bits(text.data(), text.size())};
}

TextKey keyOfAppended(std::string_view piece, std::string_view text) {
    if (piece.empty()) {
        return keyOfText(text);
    }
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, piece.data(), piece.size());
    XXH3_64bits_update(&state, text.data(), text.size());
    return TextKey{piece.size() + text.size(), XXH3_64bits_digest(&state)};
}

std::string finalPieceOfBook(const LockHeld& held) {
    FileSystem& fs = held.fs();
    std::string piece;
    const int fd = fs.open(held.dir(), dataFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return piece;
    }
    struct stat status {};
    if (fs.fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        (void)readFinalPiece(fs, fd, static_cast<std::uint64_t>(status.st_size), piece);
    }
    fs.close(fd);
    return piece;
}

std::string newUid() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            // No randomness from the kernel: the time and the address space, hashed.
            const XXH128_hash_t h = XXH3_128bits_withSeed(&got, sizeof got, XXH3_64bits(bytes, 16));
            std::memcpy(bytes, &h, sizeof bytes);
            break;
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    std::string uid;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            uid += '-';
        }
        appendHexByte(uid, bytes[i]);
    }
    return uid;
}

std::string identityLine(std::string_view uid, const TextKey& key) {
    char numbers[48];
    (void)std::snprintf(numbers, sizeof numbers, "+ %llu %016llx ",
                        static_cast<unsigned long long>(key.length),
                        static_cast<unsigned long long>(key.hash));
    std::string line = numbers;
    appendEscaped(line, uid);
    line += '\n';
    return line;
}

std::string changeLine(ChangeKind kind, std::uint64_t undoes) {
    std::string line = "= " + std::to_string(static_cast<std::int64_t>(std::time(nullptr))) + ' ' +
                       changeWords[static_cast<std::size_t>(kind)];
    if (kind == ChangeKind::undo) {
        line += ' ' + std::to_string(undoes);
    }
    line += '\n';
    return line;
}

std::string endedLine(std::string_view uid) {
    std::string line = "- ";
    appendEscaped(line, uid);
    line += '\n';
    return line;
}

IdentityLog IdentityLog::parse(std::string bytes) {
    IdentityLog log;
    log.bytes_ = std::move(bytes);
    std::string_view rest = log.bytes_;
    if (rest.substr(0, header.size()) == header) {
        log.header_ = true;
        rest.remove_prefix(header.size());
    }
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            ++log.damaged_;  // a line cut off at the end
            break;
        }
        const std::string_view text = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
        Line line;
        Change change;
        if (parseLine(text, line)) {
            if (!plainField(line.uid)) {
                auto uid = std::make_unique<std::string>();
                if (!unescapeField(line.uid, *uid)) {
                    ++log.damaged_;
                    continue;
                }
                line.uid = *uid;
                log.unescaped_.push_back(std::move(uid));
            }
            log.lines_.push_back(line);
        } else if (parseChangeLine(text, change)) {
            change.firstLine = log.lines_.size();
            log.changes_.push_back(change);
        } else {
            ++log.damaged_;
        }
    }
    log.index();
    return log;
}

void IdentityLog::index() {
    // The lines by the hash of their UIDs, then their UIDs, then their order: each UID's lines
    // side by side.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    order.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        order.emplace_back(uidHash(lines_[i].uid), i);
    }
    std::sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        const int byUid = lines_[a.second].uid.compare(lines_[b.second].uid);
        return byUid != 0 ? byUid < 0 : a.second < b.second;
    });
    friends_.clear();
    friendHashes_.clear();
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Line& line = lines_[order[k].second];
        if (k == 0 || order[k].first != order[k - 1].first ||
            line.uid != lines_[order[k - 1].second].uid) {
            friends_.push_back(Friend{line.uid});
            friendHashes_.push_back(order[k].first);
        }
        Friend& f = friends_.back();
        const std::size_t i = order[k].second;
        if (line.ended) {
            f.gone = true;
            f.goneAt = i;
        } else {
            if (f.hasText) {
                f.previous = f.latest;
                f.hasPrevious = true;
            }
            f.latest = i;
            f.hasText = true;
            f.gone = false;
        }
    }
}

const IdentityLog::Friend* IdentityLog::find(std::string_view uid) const {
    const std::uint64_t hash = uidHash(uid);
    auto at = std::lower_bound(friendHashes_.begin(), friendHashes_.end(), hash);
    for (; at != friendHashes_.end() && *at == hash; ++at) {
        const Friend& f = friends_[static_cast<std::size_t>(at - friendHashes_.begin())];
        if (f.uid == uid) {
            return &f;
        }
    }
    return nullptr;
}

std::vector<std::string_view> IdentityLog::liveWith(const TextKey& key) const {
    std::vector<std::pair<std::size_t, std::string_view>> found;
    for (const Friend& f : friends_) {
        if (f.hasText && !f.gone && lines_[f.latest].key == key) {
            found.emplace_back(f.latest, f.uid);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string_view> uids;
    uids.reserve(found.size());
    for (const auto& entry : found) {
        uids.push_back(entry.second);
    }
    return uids;
}

std::optional<std::string_view> IdentityLog::goneWith(const TextKey& key) const {
    const Friend* best = nullptr;
    for (const Friend& f : friends_) {
        if (f.hasText && f.gone && lines_[f.latest].key == key &&
            (best == nullptr || f.goneAt > best->goneAt)) {
            best = &f;
        }
    }
    return best != nullptr ? std::optional<std::string_view>(best->uid) : std::nullopt;
}

bool IdentityLog::isLive(std::string_view uid) const {
    const Friend* f = find(uid);
    return f != nullptr && f->hasText && !f->gone;
}

std::optional<TextKey> IdentityLog::latestOf(std::string_view uid) const {
    const Friend* f = find(uid);
    if (f == nullptr || !f->hasText) {
        return std::nullopt;
    }
    return lines_[f->latest].key;
}

Resolved resolve(const IdentityLog& log, const std::vector<TextKey>& records) {
    // 1. By text. The live UIDs by their latest text, in the order of their latest lines, and
    // the records by their texts, in the book's order: walked side by side, each text's records
    // take its UIDs in order.
    struct Candidate {
        TextKey key;
        std::size_t latest;
        std::string_view uid;
    };
    const auto byKey = [](const TextKey& a, const TextKey& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.length < b.length;
    };
    std::vector<Candidate> candidates;
    for (const IdentityLog::Friend& f : log.friends()) {
        if (f.hasText && !f.gone) {
            candidates.push_back({log.lines()[f.latest].key, f.latest, f.uid});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        return a.key != b.key ? byKey(a.key, b.key) : a.latest < b.latest;
    });
    std::vector<std::uint32_t> order(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return records[a] != records[b] ? byKey(records[a], records[b]) : a < b;
    });
    constexpr std::size_t none = SIZE_MAX;
    std::vector<std::size_t> takenBy(records.size(), none);  // record -> candidate
    std::vector<bool> taken(candidates.size(), false);
    std::size_t c = 0;
    for (const std::uint32_t i : order) {
        while (c < candidates.size() && byKey(candidates[c].key, records[i])) {
            ++c;
        }
        if (c < candidates.size() && candidates[c].key == records[i]) {
            takenBy[i] = c;
            taken[c++] = true;
        }
    }
    order.clear();
    order.shrink_to_fit();

    // 2. By place. The friends that stayed where they were are the anchors: the longest run of
    // records, in the book's order, whose UIDs' latest lines stand in the same order in the log.
    // A friend whose latest line an earlier look like this one wrote is none: that look wrote it
    // at the log's end, wherever the friend stood in the book. The UIDs left between two anchors
    // in the log's order go, in order, to the records left between the same two in the book,
    // when there are as many.
    const auto& changes = log.changes();
    const auto foundByALook = [&](std::size_t line) {
        const auto after = std::upper_bound(
            changes.begin(), changes.end(), line,
            [](std::size_t l, const IdentityLog::Change& change) { return l < change.firstLine; });
        return after != changes.begin() && (after - 1)->kind == ChangeKind::identify;
    };
    std::vector<std::size_t> anchorOf(candidates.size(), none);  // candidate -> record
    {
        std::vector<std::size_t> tails;  // records: the least last line of a run of each length
        std::vector<std::size_t> previous(records.size(), none);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (takenBy[i] == none || foundByALook(candidates[takenBy[i]].latest)) {
                continue;
            }
            const std::size_t line = candidates[takenBy[i]].latest;
            const auto at = std::lower_bound(
                tails.begin(), tails.end(), line,
                [&](std::size_t r, std::size_t l) { return candidates[takenBy[r]].latest < l; });
            previous[i] = at == tails.begin() ? none : *(at - 1);
            if (at == tails.end()) {
                tails.push_back(i);
            } else {
                *at = i;
            }
        }
        for (std::size_t i = tails.empty() ? none : tails.back(); i != none; i = previous[i]) {
            anchorOf[takenBy[i]] = i;
        }
    }
    std::vector<std::size_t> inLogOrder(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        inLogOrder[k] = k;
    }
    std::sort(inLogOrder.begin(), inLogOrder.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].latest < candidates[b].latest;
    });
    struct Run {
        std::size_t from = 0;  // into inLogOrder, or into the records
        std::size_t count = 0;
    };
    struct PlaceHash {
        std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const {
            return std::hash<std::size_t>()(p.first * 0x9e3779b97f4a7c15ULL ^ p.second);
        }
    };
    // The runs left in the log, by the anchors around them (`none` for the start and the end).
    std::unordered_map<std::pair<std::size_t, std::size_t>, Run, PlaceHash> leftAt;
    std::vector<std::size_t> leftInLog;  // the untaken UIDs, run by run
    std::size_t before = none;
    Run run;
    const auto closeLogRun = [&](std::size_t after) {
        if (run.count > 0) {
            leftAt.emplace(std::make_pair(before, after), run);
        }
        run = Run{leftInLog.size(), 0};
        before = after;
    };
    for (const std::size_t k : inLogOrder) {
        if (anchorOf[k] != none) {
            closeLogRun(k);
        } else if (!taken[k]) {
            leftInLog.push_back(k);
            ++run.count;
        }
    }
    closeLogRun(none);

    Resolved resolved;
    resolved.uids.resize(records.size());
    before = none;
    run = Run{};
    std::vector<std::size_t> leftInBook;  // the records without a UID, run by run
    const auto closeBookRun = [&](std::size_t after) {
        if (run.count > 0) {
            const auto at = leftAt.find(std::make_pair(before, after));
            const bool fits = at != leftAt.end() && at->second.count == run.count;
            for (std::size_t k = 0; k < run.count; ++k) {
                const std::size_t i = leftInBook[run.from + k];
                if (fits) {
                    const std::size_t placed = leftInLog[at->second.from + k];
                    takenBy[i] = placed;
                    taken[placed] = true;
                    resolved.placed.push_back(i);
                } else {
                    resolved.fresh.push_back(i);
                }
            }
        }
        run = Run{leftInBook.size(), 0};
        before = after;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (takenBy[i] == none) {
            leftInBook.push_back(i);
            ++run.count;
        } else if (anchorOf[takenBy[i]] == i) {
            closeBookRun(takenBy[i]);
        }
    }
    closeBookRun(none);

    // 3. What is left.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (takenBy[i] != none) {
            resolved.uids[i] = candidates[takenBy[i]].uid;
        }
    }
    for (const std::size_t i : resolved.fresh) {
        resolved.freshUids.push_back(std::make_unique<std::string>(newUid()));
        resolved.uids[i] = *resolved.freshUids.back();
    }
    if (!records.empty()) {
        for (const std::size_t k : inLogOrder) {
            if (!taken[k]) {
                resolved.left.push_back(candidates[k].uid);
            }
        }
    }
    return resolved;
}

std::string Resolved::logLines(const std::vector<TextKey>& records) const {
    if (fresh.empty() && placed.empty() && left.empty()) {
        return {};
    }
    std::string lines = changeLine(ChangeKind::identify);
    for (const std::string_view uid : left) {
        lines += endedLine(uid);
    }
    // In the book's order, so that the log's order stays the book's.
    std::vector<std::size_t> found;
    found.reserve(fresh.size() + placed.size());
    std::merge(fresh.begin(), fresh.end(), placed.begin(), placed.end(), std::back_inserter(found));
    for (const std::size_t i : found) {
        lines += identityLine(uids[i], records[i]);
    }
    return lines;
}

namespace {

// The whole identity file; `exists` false when there is none.
std::optional<Problem> readLogBytes(const LockHeld& held, Action action, std::string& bytes,
                                    bool& exists) {
    FileSystem& fs = held.fs();
    bytes.clear();
    exists = false;
    int fd = -1;
    if (std::optional<Problem> failed = openLog(held, action, fd); failed || fd < 0) {
        return failed;
    }
    const int error = readWholeFile(fs, fd, bytes);
    fs.close(fd);
    if (error != 0) {
        return systemFailure(action, "reading", identityFileName, error, Aftermath::bookUnchanged);
    }
    exists = true;
    return std::nullopt;
}

// Writes the log afresh as `lines` (after its first line), flushed, in place of the old one.
std::optional<Problem> rewriteLog(const LockHeld& held, Action action, const std::string& lines) {
    std::optional<Problem> failed =
        replaceFile(held.folder(), identityFileName, newIdentityFileName, 0600, action,
                    [&lines](const auto& write) {
                        std::optional<Problem> wrote = write(header);
                        return wrote ? wrote : write(lines);
                    });
    if (failed) {
        failed->warning = false;  // in place, but its folder may not be on the disk yet
        failed->after = Aftermath::bookUnchanged;
    } else {
        remakeIndex(held, action);  // the old index is of another file now
    }
    return failed;
}

// The log as it is written afresh for `book`. The last changes stay as they were written (so
// that Undo still finds them), after the friends as they were just before them: the friends the
// book has, those the last changes touched, and of the texts that the trash holds, the friends
// gone with them and the texts changed from them. The friends the book has that got new UIDs
// follow, as a change of their own.
std::string compactedLog(const LockHeld& held, const IdentityLog& log, const BookIdentities& book) {
    std::unordered_set<TextKey, TextKeyHash> inTrash;
    TrashContents trash;
    if (!readTrashContents(held, Action::readTrash, trash)) {
        for (const TrashEntry& entry : trash.entries) {
            inTrash.insert(keyOfText(entry.text));
        }
    }
    const auto& changes = log.changes();
    const auto& lines = log.lines();
    const std::size_t kept = std::min(changes.size(), changesKept);
    const std::size_t dropped = changes.size() - kept;
    const std::size_t tail = kept == 0 ? lines.size() : changes[dropped].firstLine;

    // Each UID as it stood before the tail: its latest text and the one before, and whether it
    // was gone.
    struct Stood {
        std::optional<TextKey> latest;
        std::optional<TextKey> previous;
        bool gone = false;
        bool wanted = false;
    };
    std::unordered_map<std::string_view, Stood> stood;
    std::vector<std::string_view> order;  // in the order of their first lines
    for (std::size_t i = 0; i < tail; ++i) {
        const auto [at, isNew] = stood.emplace(lines[i].uid, Stood());
        if (isNew) {
            order.push_back(lines[i].uid);
        }
        Stood& s = at->second;
        if (lines[i].ended) {
            s.gone = true;
        } else {
            s.previous = s.latest;
            s.latest = lines[i].key;
            s.gone = false;
        }
    }
    const std::set<std::size_t> fresh(book.resolved.fresh.begin(), book.resolved.fresh.end());
    std::unordered_map<std::string_view, std::size_t> placeOf;  // UID -> record
    for (std::size_t i = 0; i < book.uids().size(); ++i) {
        const auto at = stood.find(book.uids()[i]);
        if (at != stood.end() && fresh.count(i) == 0) {
            at->second.wanted = true;
            placeOf.emplace(book.uids()[i], i);
        }
    }
    // The friends of the book in its order, the others after them: the log's order is the
    // book's, which is how a later look finds a friend by its place.
    std::stable_sort(order.begin(), order.end(), [&](std::string_view a, std::string_view b) {
        const auto x = placeOf.find(a);
        const auto y = placeOf.find(b);
        return (x == placeOf.end() ? SIZE_MAX : x->second) <
               (y == placeOf.end() ? SIZE_MAX : y->second);
    });
    for (std::size_t i = tail; i < lines.size(); ++i) {
        const auto at = stood.find(lines[i].uid);
        if (at != stood.end()) {
            at->second.wanted = true;
        }
    }
    std::string out;
    std::vector<std::string_view> goneInTrash;
    for (const std::string_view uid : order) {
        const Stood& s = stood.at(uid);
        if (!s.latest) {
            continue;
        }
        if (!s.gone && s.wanted) {
            if (s.previous && inTrash.count(*s.previous) != 0) {
                out += identityLine(uid, *s.previous);
            }
            out += identityLine(uid, *s.latest);
        } else if (s.gone && (s.wanted || inTrash.count(*s.latest) != 0)) {
            goneInTrash.push_back(uid);
        }
    }
    for (const std::string_view uid : goneInTrash) {
        out += identityLine(uid, *stood.at(uid).latest);
        out += endedLine(uid);
    }
    // The last changes as written; an undo names its change by number, counted anew.
    std::size_t next = tail;
    for (std::size_t c = dropped; c < changes.size(); ++c) {
        for (; next < changes[c].firstLine; ++next) {
            out += lines[next].ended ? endedLine(lines[next].uid)
                                     : identityLine(lines[next].uid, lines[next].key);
        }
        const IdentityLog::Change& change = changes[c];
        out += "= " + std::to_string(change.when) + ' ' +
               changeWords[static_cast<std::size_t>(change.kind)];
        if (change.kind == ChangeKind::undo) {
            out += ' ' + std::to_string(change.undoes >= dropped ? change.undoes - dropped
                                                                 : std::uint64_t{UINT32_MAX});
        }
        out += '\n';
    }
    for (; next < lines.size(); ++next) {
        out += lines[next].ended ? endedLine(lines[next].uid)
                                 : identityLine(lines[next].uid, lines[next].key);
    }
    // What this look found, as a change of its own; of the friends that left, those the log
    // written afresh still names.
    Resolved found;
    found.fresh = book.resolved.fresh;
    found.placed = book.resolved.placed;
    found.uids = book.resolved.uids;
    for (const std::string_view uid : book.resolved.left) {
        const auto at = stood.find(uid);
        if (at == stood.end() || at->second.wanted) {  // named in the last changes, or kept
            found.left.push_back(uid);
        }
    }
    out += found.logLines(book.keys);
    return out;
}

}  // namespace

FriendsOfTexts::FriendsOfTexts(std::vector<TextKey> keys) : keys_(std::move(keys)) {}

bool parseIdentityLine(std::string_view text, IdentityLog::Line& parsed) {
    if (!parseLine(text, parsed)) {
        return false;
    }
    std::string unescaped;
    return plainField(parsed.uid) || unescapeField(parsed.uid, unescaped);
}

void FriendsOfTexts::line(std::string_view text, std::uint64_t at) {
    IdentityLog::Line parsed;
    if (!parseLine(text, parsed)) {
        return;  // the header, a change's first line, or damage, as IdentityLog passes over
    }
    const bool wanted =
        !parsed.ended && std::find(keys_.begin(), keys_.end(), parsed.key) != keys_.end();
    if (!wanted && friends_.empty()) {
        return;
    }
    std::string unescaped;
    if (!plainField(parsed.uid) && !unescapeField(parsed.uid, unescaped)) {
        return;  // damaged, as IdentityLog finds it
    }
    const auto entry = wanted ? friends_.try_emplace(std::string(parsed.uid)).first
                              : friends_.find(std::string(parsed.uid));
    if (entry == friends_.end()) {
        return;
    }
    if (parsed.ended) {
        entry->second.live = false;
        entry->second.goneAt = at;
    } else {
        entry->second = State{parsed.key, at, true, 0};
    }
}

void FriendsOfTexts::known(std::string_view uid, const TextKey& latest, std::uint64_t at,
                           std::uint64_t goneAt) {
    friends_[std::string(uid)] = State{latest, at, goneAt == 0, goneAt};
}

std::string FriendsOfTexts::unescaped(const std::string& uid) {
    std::string field = uid;
    if (!plainField(uid)) {
        (void)unescapeField(uid, field);  // line() took only those that unescape
    }
    return field;
}

std::optional<std::string> FriendsOfTexts::goneLast(std::size_t k) const {
    const std::pair<const std::string, State>* last = nullptr;
    for (const auto& entry : friends_) {
        if (!entry.second.live && entry.second.latest == keys_[k] &&
            (last == nullptr || entry.second.goneAt > last->second.goneAt)) {
            last = &entry;
        }
    }
    return last != nullptr ? std::optional<std::string>(unescaped(last->first)) : std::nullopt;
}

std::vector<std::vector<std::string>> FriendsOfTexts::live() const {
    std::vector<std::vector<std::pair<std::size_t, std::string>>> byKey(keys_.size());
    for (const auto& [uid, state] : friends_) {
        if (!state.live) {
            continue;
        }
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            if (keys_[k] == state.latest) {
                byKey[k].emplace_back(state.at, unescaped(uid));
                break;
            }
        }
    }
    std::vector<std::vector<std::string>> uids(keys_.size());
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        std::sort(byKey[k].begin(), byKey[k].end());
        for (auto& entry : byKey[k]) {
            uids[k].push_back(std::move(entry.second));
        }
    }
    return uids;
}

std::optional<Problem> findInIdentities(const LockHeld& held, Action action,
                                        FriendsOfTexts& finder) {
    FileSystem& fs = held.fs();
    int fd = -1;
    if (std::optional<Problem> failed = openLog(held, action, fd); failed || fd < 0) {
        return failed;
    }
    struct stat status {};
    int error = fs.fstat(fd, &status) != 0 ? errno : 0;
    if (error == 0) {
        error = feedLog(
            [&fs, fd](void* buffer, std::size_t count, std::uint64_t offset) {
                return fs.pread(fd, buffer, count, static_cast<off_t>(offset));
            },
            0, static_cast<std::uint64_t>(status.st_size), finder);
    }
    fs.close(fd);
    if (error != 0) {
        return systemFailure(action, "reading", identityFileName, error, Aftermath::bookUnchanged);
    }
    return std::nullopt;
}

std::optional<Problem> readIdentities(const LockHeld& held, Action action, IdentityLog& log) {
    std::string bytes;
    bool exists = false;
    if (std::optional<Problem> failed = readLogBytes(held, action, bytes, exists)) {
        return failed;
    }
    log = IdentityLog::parse(std::move(bytes));
    return std::nullopt;
}

std::optional<Problem> readyIdentities(const LockHeld& held, Action action) {
    FileSystem& fs = held.fs();
    struct stat status {};
    if (fs.lstat(held.dir(), identityFileName, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) >= header.size()) {
        // A log that starts as it should and ends with a whole line is added to as it is.
        const int fd = fs.open(held.dir(), identityFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char first[header.size()];
        char last = 0;
        const bool fits =
            fd >= 0 && fs.pread(fd, first, sizeof first, 0) == static_cast<ssize_t>(sizeof first) &&
            std::string_view(first, sizeof first) == header &&
            fs.pread(fd, &last, 1, status.st_size - 1) == 1 && last == '\n';
        if (fd >= 0) {
            fs.close(fd);
        }
        if (fits) {
            return std::nullopt;
        }
    }
    // Missing, or not as it should be: written afresh with the whole lines it holds.
    std::string bytes;
    bool exists = false;
    if (std::optional<Problem> failed = readLogBytes(held, action, bytes, exists)) {
        return failed;
    }
    std::string kept;
    const IdentityLog old = IdentityLog::parse(std::move(bytes));
    for (const IdentityLog::Line& line : old.lines()) {
        kept += line.ended ? endedLine(line.uid) : identityLine(line.uid, line.key);
    }
    return rewriteLog(held, action, kept);
}

std::optional<Problem> appendIdentities(const LockHeld& held, Action action,
                                        std::string_view lines) {
    if (lines.empty()) {
        return std::nullopt;
    }
    if (std::optional<Problem> failed = readyIdentities(held, action)) {
        return failed;
    }
    AppendFile file(held.folder(), identityFileName, action);
    std::optional<Problem> failed = file.open({false, std::nullopt});
    if (!failed) {
        failed = file.append(lines);
    }
    if (failed) {
        failed->after = file.cutBack() ? Aftermath::bookUnchanged : Aftermath::none;
    }
    return failed;
}

namespace {

// The identities of the book, read and worked out in memory.
std::optional<Problem> workOutIdentities(const LockHeld& held, Action action, BookIdentities& book,
                                         bool logRead = false) {
    if (!logRead) {
        if (std::optional<Problem> failed = readIdentities(held, action, book.log)) {
            return failed;
        }
    }
    book.keys.clear();
    RecordStream records(held.fs());
    records.open(held.dir(), dataFileName);
    if (records.good()) {
        for (;;) {
            const std::string_view record = records.next();
            if (!records.good()) {
                break;  // the end, or a final piece without its '|', which is no friend
            }
            book.keys.push_back(keyOfText(record));
        }
        if (records.bad()) {
            return systemFailure(action, "reading", dataFileName, records.errorNumber(),
                                 Aftermath::bookUnchanged);
        }
    } else if (records.errorNumber() != ENOENT) {
        return systemFailure(action, "opening", dataFileName, records.errorNumber(),
                             Aftermath::bookUnchanged);
    }
    book.resolved = resolve(book.log, book.keys);
    return std::nullopt;
}

// What the look found, written to the log (or the log written afresh when it grew long).
std::optional<Problem> saveIdentities(const LockHeld& held, Action action,
                                      const BookIdentities& book, bool mayRewrite) {
    const std::size_t lines = book.log.lines().size() + book.log.changes().size() +
                              book.resolved.fresh.size() + book.resolved.placed.size();
    if (mayRewrite && lines > linesPerFriend * book.keys.size() + slackLines) {
        return rewriteLog(held, action, compactedLog(held, book.log, book));
    }
    return appendIdentities(held, action, book.resolved.logLines(book.keys));
}

}  // namespace

std::optional<Problem> identifyBook(const LockHeld& held, Action action, BookIdentities& book,
                                    bool mayRewrite, bool logRead) {
    if (std::optional<Problem> failed = workOutIdentities(held, action, book, logRead)) {
        return failed;
    }
    return saveIdentities(held, action, book, mayRewrite);
}

std::optional<Problem> identifyBookToRead(const LockHeld& held, Action action,
                                          BookIdentities& book) {
    if (std::optional<Problem> failed = workOutIdentities(held, action, book)) {
        return failed;
    }
    std::optional<Problem> failed = saveIdentities(held, action, book, true);
    if (failed && failed->kind == Problem::Kind::system &&
        (failed->error == EROFS || failed->error == EACCES || failed->error == EPERM)) {
        return std::nullopt;  // kept in memory
    }
    return failed;
}

}  // namespace store
