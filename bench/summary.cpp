#include "bench/summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace bench {

namespace {

// Peak memory may grow by this much from the smallest file to the largest.
constexpr long memoryAllowanceKb = 2048;

struct Row {
    std::string id;
    std::string operation;
    std::string peer;
    std::string goalKind;  // "ratio", "seconds" or empty
    double goal = 0;
    long long from = 0;
    bool fixedMemory = false;
};

struct Run {
    double seconds = 0;
    long peakKb = 0;
    std::optional<double> peerSeconds;
    std::optional<long> peerPeakKb;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

bool toDouble(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

bool toLong(const std::string& text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == '\0';
}

bool parseGoal(const std::string& text, Row& row) {
    if (text == "-") {
        return true;
    }
    for (const char* kind : {"ratio<=", "seconds<"}) {
        const std::string prefix(kind);
        if (text.compare(0, prefix.size(), prefix) == 0) {
            row.goalKind = prefix.substr(0, prefix.find('<'));
            return toDouble(text.substr(prefix.size()), row.goal);
        }
    }
    return false;
}

std::string format(const char* pattern, double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string seconds(double value) {
    return format(value < 0.01 ? "%.4f" : "%.3f", value);
}

using RunKey = std::pair<long long, std::string>;  // friends, row id

// Everything read from the input: the rows in their order, the runs of each row on each file
// size, and the file sizes measured.
struct Input {
    std::vector<Row> rows;
    std::map<RunKey, std::vector<Run>> runs;
    std::set<long long> sizes;
};

// The figures of one row on one file size, over all its paired runs.
struct Figures {
    std::size_t runs = 0;
    double seconds = 0;      // median
    double peerSeconds = 0;  // median; meaningful when hasPeer
    double ratio = 0;        // median of the per-run ratios; meaningful when hasRatio
    bool hasPeer = false;
    bool hasRatio = false;
    long peakKb = 0;
    long peerPeakKb = 0;
};

// A "row" line of 7 fields.
bool readRow(const std::vector<std::string>& f, Row& row) {
    row.id = f[1];
    row.operation = f[2];
    row.peer = f[3];
    row.fixedMemory = f[6] == "fixed";
    return parseGoal(f[4], row) && toLong(f[5], row.from) && (f[6] == "fixed" || f[6] == "-");
}

// A "run" line of 8 fields.
bool readRun(const std::vector<std::string>& f, long long& friends, Run& r) {
    long long run = 0;
    long long peak = 0;
    if (!(toLong(f[1], friends) && toLong(f[3], run) && toDouble(f[4], r.seconds) &&
          toLong(f[5], peak))) {
        return false;
    }
    r.peakKb = static_cast<long>(peak);
    if (f[6] == "-") {
        return true;
    }
    double peerSeconds = 0;
    long long peerPeak = 0;
    const bool ok = toDouble(f[6], peerSeconds) && toLong(f[7], peerPeak);
    r.peerSeconds = peerSeconds;
    r.peerPeakKb = static_cast<long>(peerPeak);
    return ok;
}

// Reads every line; a line that is neither a comment, nor empty, nor a well-formed row or run
// is told in `errors`.
Input readInput(std::istream& in, std::string& errors) {
    Input input;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> f = split(line);
        bool ok = false;
        if (f.size() == 7 && f[0] == "row") {
            Row row;
            ok = readRow(f, row);
            if (ok) {
                input.rows.push_back(row);
            }
        } else if (f.size() == 8 && f[0] == "run") {
            long long friends = 0;
            Run r;
            ok = readRun(f, friends, r);
            if (ok) {
                input.runs[{friends, f[2]}].push_back(r);
                input.sizes.insert(friends);
            }
        }
        if (!ok) {
            errors += "line " + std::to_string(number) + ": cannot read \"" + line + "\"\n";
        }
    }
    return input;
}

long highestPeak(const std::vector<Run>& list) {
    long peak = 0;
    for (const Run& r : list) {
        peak = std::max(peak, r.peakKb);
    }
    return peak;
}

// The medians and peaks of one row's runs on one file size.
Figures figuresOf(const std::vector<Run>& list) {
    std::vector<double> ours;
    std::vector<double> peers;
    std::vector<double> ratios;
    Figures figures;
    figures.runs = list.size();
    for (const Run& r : list) {
        ours.push_back(r.seconds);
        figures.peakKb = std::max(figures.peakKb, r.peakKb);
        if (r.peerSeconds) {
            peers.push_back(*r.peerSeconds);
            figures.peerPeakKb = std::max(figures.peerPeakKb, *r.peerPeakKb);
            if (*r.peerSeconds > 0) {
                ratios.push_back(r.seconds / *r.peerSeconds);
            }
        }
    }
    figures.seconds = median(ours);
    figures.hasPeer = !peers.empty();
    figures.peerSeconds = median(peers);
    figures.hasRatio = !ratios.empty();
    figures.ratio = median(ratios);
    return figures;
}

// The goal column of the table of one file size: "-" when the row has no goal for this size.
std::string timeGoal(const Row& row, long long size, const Figures& figures) {
    if (row.goalKind.empty() || size < row.from) {
        return "-";
    }
    const bool isRatio = row.goalKind == "ratio";
    const bool met =
        isRatio ? (figures.hasRatio && figures.ratio <= row.goal) : figures.seconds < row.goal;
    // One decimal, or two where the goal needs them (0.05).
    const char* pattern =
        row.goal * 10 == static_cast<double>(static_cast<long>(row.goal * 10)) ? "%.1f" : "%.2f";
    return (isRatio ? "<= " + format(pattern, row.goal) : "< " + format(pattern, row.goal) + " s") +
           (met ? ": met" : ": NOT met");
}

// The table of the runs on files of `size` friends.
void writeSizeTable(std::ostream& out, const Input& input, long long size) {
    out << "### " << friendsLabel(size) << " friends\n\n"
        << "| Operation | Peer | Runs | Quorvelin (s) | Peer (s) | Ratio | Goal | "
           "Quorvelin peak (KiB) | Peer peak (KiB) |\n"
        << "|---|---|---:|---:|---:|---:|---|---:|---:|\n";
    for (const Row& row : input.rows) {
        const auto found = input.runs.find({size, row.id});
        if (found == input.runs.end()) {
            continue;
        }
        const Figures figures = figuresOf(found->second);
        out << "| " << row.operation << " | " << (row.peer.empty() ? "-" : row.peer) << " | "
            << figures.runs << " | " << seconds(figures.seconds) << " | "
            << (figures.hasPeer ? seconds(figures.peerSeconds) : "-") << " | "
            << (figures.hasRatio ? format("%.2f", figures.ratio) : "-") << " | "
            << timeGoal(row, size, figures) << " | " << figures.peakKb << " | "
            << (figures.hasPeer ? std::to_string(figures.peerPeakKb) : "-") << " |\n";
    }
    out << "\n";
}

// How each operation's peak memory grows from the smallest file it was measured on to the
// largest: one table for each such pair of sizes (the book's operations and the import and
// export are measured on files of different sizes).
void writeMemoryTables(std::ostream& out, const Input& input) {
    std::vector<std::pair<long long, long long>> spans;  // in the order of the rows
    std::map<std::string, std::pair<long long, long long>> spanOf;
    for (const Row& row : input.rows) {
        std::pair<long long, long long> span{-1, -1};
        for (const long long size : input.sizes) {
            if (input.runs.count({size, row.id}) != 0) {
                span.first = span.first < 0 ? size : span.first;
                span.second = size;
            }
        }
        if (span.first < 0 || span.first == span.second) {
            continue;
        }
        spanOf[row.id] = span;
        if (std::find(spans.begin(), spans.end(), span) == spans.end()) {
            spans.push_back(span);
        }
    }
    for (const auto& [smallest, largest] : spans) {
        out << "### Peak memory from " << friendsLabel(smallest) << " to " << friendsLabel(largest)
            << " friends\n\n"
            << "| Operation | " << friendsLabel(smallest) << " (KiB) | " << friendsLabel(largest)
            << " (KiB) | Growth (KiB) | Goal |\n"
            << "|---|---:|---:|---:|---|\n";
        std::set<std::string> listed;
        for (const Row& row : input.rows) {
            const auto span = spanOf.find(row.id);
            // An operation measured against two peers is listed once.
            if (span == spanOf.end() || span->second != std::make_pair(smallest, largest) ||
                !listed.insert(row.operation).second) {
                continue;
            }
            const long smallPeak = highestPeak(input.runs.at({smallest, row.id}));
            const long largePeak = highestPeak(input.runs.at({largest, row.id}));
            const long growth = largePeak - smallPeak;
            std::string goal = "-";
            if (row.fixedMemory) {
                goal = "<= " + std::to_string(memoryAllowanceKb) +
                       (growth <= memoryAllowanceKb ? ": met" : ": NOT met");
            }
            out << "| " << row.operation << " | " << smallPeak << " | " << largePeak << " | "
                << growth << " | " << goal << " |\n";
        }
        out << "\n";
    }
}

}  // namespace

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string friendsLabel(long long friends) {
    if (friends >= 1000000 && friends % 1000000 == 0) {
        return std::to_string(friends / 1000000) + "M";
    }
    if (friends >= 1000 && friends % 1000 == 0) {
        return std::to_string(friends / 1000) + "K";
    }
    return std::to_string(friends);
}

std::string summarize(std::istream& in, std::string& errors) {
    const Input input = readInput(in, errors);
    std::ostringstream out;
    for (const long long size : input.sizes) {
        writeSizeTable(out, input, size);
    }
    writeMemoryTables(out, input);
    return out.str();
}

}  // namespace bench
