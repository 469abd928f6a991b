/*
 * Merges by aligning the base with each side separately and treating base lines that both sides
 * still hold as fixed points. Between two fixed points lies a chunk, possibly empty, and each
 * chunk is decided as a whole. The line lists are views into the three input texts, so those must
 * outlive the call; the result is a copy.
 */
#include "bridge/merge.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bridge {

namespace {

std::vector<std::string_view> linesOf(std::string_view text) {
    // Each line keeps its line feed, so the lines put together give the text back byte for byte,
    // and a last line "x" without a feed is not equal to "x\n".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// For each line of `a`, the line of `b` it stays as in a longest common run of lines, or -1.
std::vector<long> matching(const std::vector<std::string_view>& a,
                           const std::vector<std::string_view>& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // lengths[i][j]: the longest common run of a[i..] and b[j..]. Friends are short texts.
    std::vector<std::vector<unsigned>> lengths(n + 1, std::vector<unsigned>(m + 1, 0));
    // Filled from the end, because each cell needs the one below, the one to the right and the one
    // diagonal to both. The extra row and column of zeros stand for a side that has run out.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            lengths[i][j] = a[i] == b[j] ? lengths[i + 1][j + 1] + 1
                                         : std::max(lengths[i + 1][j], lengths[i][j + 1]);
        }
    }
    std::vector<long> match(n, -1);
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            // Both indexes move on at a match, so the matched line numbers rise strictly. On a tie
            // the line of `a` is given up: X,Y against Y,X matches only Y.
            match[i++] = static_cast<long>(j++);
        } else if (lengths[i + 1][j] >= lengths[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

using Lines = std::vector<std::string_view>;

bool sameRun(const Lines& a, std::size_t aFrom, std::size_t aTo, const Lines& b, std::size_t bFrom,
             std::size_t bTo) {
    if (aTo - aFrom != bTo - bFrom) {
        return false;
    }
    for (std::size_t k = 0; k < aTo - aFrom; ++k) {
        if (a[aFrom + k] != b[bFrom + k]) {
            return false;
        }
    }
    return true;
}

void append(std::string& out, const Lines& lines, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        out.append(lines[k]);
    }
}

}  // namespace

Merged mergeLines(std::string_view base, std::string_view ours, std::string_view theirs) {
    const Lines b = linesOf(base);
    const Lines o = linesOf(ours);
    const Lines t = linesOf(theirs);
    const std::vector<long> toOurs = matching(b, o);
    const std::vector<long> toTheirs = matching(b, t);

    Merged merged;
    std::size_t ib = 0;
    std::size_t io = 0;
    std::size_t it = 0;
    // The chunks between lines that all three keep: each side's version of the base's lines
    // there.
    const auto chunk = [&](std::size_t nb, std::size_t no, std::size_t nt) {
        // With base A,B,C, ours A,X,C and theirs A,B,C,D, the chunk between A and C takes X from
        // ours, and the one after C takes D from theirs.
        const bool oursKept = sameRun(b, ib, nb, o, io, no);
        const bool theirsKept = sameRun(b, ib, nb, t, it, nt);
        // When neither side changed, both runs are the same and this branch serves too. An empty
        // run from theirs appends nothing, which is how a deletion gets through.
        if (oursKept) {
            append(merged.text, t, it, nt);
        } else if (theirsKept || sameRun(o, io, no, t, it, nt)) {
            append(merged.text, o, io, no);
        } else {
            merged.conflict = true;
            append(merged.text, o, io, no);
        }
    };
    for (std::size_t k = 0; k < b.size(); ++k) {
        if (toOurs[k] < 0 || toTheirs[k] < 0 || static_cast<std::size_t>(toOurs[k]) < io ||
            static_cast<std::size_t>(toTheirs[k]) < it) {
            // A base line that either side lost is no fixed point; it stays in the chunk that the
            // next fixed point closes.
            continue;
        }
        const auto no = static_cast<std::size_t>(toOurs[k]);
        const auto nt = static_cast<std::size_t>(toTheirs[k]);
        chunk(k, no, nt);
        merged.text.append(b[k]);
        ib = k + 1;
        io = no + 1;
        it = nt + 1;
    }
    // Closes what follows the last fixed point. With an empty base this is the only chunk, so two
    // different texts conflict and two equal ones are taken once.
    chunk(b.size(), o.size(), t.size());
    return merged;
}

}  // namespace bridge
