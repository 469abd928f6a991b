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
    std::vector<Row> rows;
    std::map<std::pair<long long, std::string>, std::vector<Run>> runs;
    std::set<long long> sizes;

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
            row.id = f[1];
            row.operation = f[2];
            row.peer = f[3];
            row.fixedMemory = f[6] == "fixed";
            ok = parseGoal(f[4], row) && toLong(f[5], row.from) && (f[6] == "fixed" || f[6] == "-");
            if (ok) {
                rows.push_back(row);
            }
        } else if (f.size() == 8 && f[0] == "run") {
            long long friends = 0;
            long long run = 0;
            long long peak = 0;
            Run r;
            ok = toLong(f[1], friends) && toLong(f[3], run) && toDouble(f[4], r.seconds) &&
                 toLong(f[5], peak);
            r.peakKb = static_cast<long>(peak);
            if (ok && f[6] != "-") {
                double peerSeconds = 0;
                long long peerPeak = 0;
                ok = toDouble(f[6], peerSeconds) && toLong(f[7], peerPeak);
                r.peerSeconds = peerSeconds;
                r.peerPeakKb = static_cast<long>(peerPeak);
            }
            if (ok) {
                runs[{friends, f[2]}].push_back(r);
                sizes.insert(friends);
            }
        }
        if (!ok) {
            errors += "line " + std::to_string(number) + ": cannot read \"" + line + "\"\n";
        }
    }

    std::ostringstream out;
    for (const long long size : sizes) {
        out << "### " << friendsLabel(size) << " friends\n\n"
            << "| Operation | Peer | Runs | Quorvelin (s) | Peer (s) | Ratio | Goal | "
               "Quorvelin peak (KiB) | Peer peak (KiB) |\n"
            << "|---|---|---:|---:|---:|---:|---|---:|---:|\n";
        for (const Row& row : rows) {
            const auto found = runs.find({size, row.id});
            if (found == runs.end()) {
                continue;
            }
            const std::vector<Run>& list = found->second;
            std::vector<double> ours;
            std::vector<double> peers;
            std::vector<double> ratios;
            long peak = 0;
            long peerPeak = 0;
            for (const Run& r : list) {
                ours.push_back(r.seconds);
                peak = std::max(peak, r.peakKb);
                if (r.peerSeconds) {
                    peers.push_back(*r.peerSeconds);
                    peerPeak = std::max(peerPeak, *r.peerPeakKb);
                    if (*r.peerSeconds > 0) {
                        ratios.push_back(r.seconds / *r.peerSeconds);
                    }
                }
            }
            const double ratio = median(ratios);
            const double time = median(ours);
            std::string goal = "-";
            if (!row.goalKind.empty() && size >= row.from) {
                const bool met = row.goalKind == "ratio" ? (!ratios.empty() && ratio <= row.goal)
                                                         : time < row.goal;
                goal = (row.goalKind == "ratio" ? "<= " + format("%.1f", row.goal)
                                                : "< " + format("%.1f", row.goal) + " s") +
                       (met ? ": met" : ": NOT met");
            }
            out << "| " << row.operation << " | " << (row.peer.empty() ? "-" : row.peer) << " | "
                << list.size() << " | " << seconds(time) << " | "
                << (peers.empty() ? "-" : seconds(median(peers))) << " | "
                << (ratios.empty() ? "-" : format("%.2f", ratio)) << " | " << goal << " | " << peak
                << " | " << (peers.empty() ? "-" : std::to_string(peerPeak)) << " |\n";
        }
        out << "\n";
    }

    if (sizes.size() >= 2) {
        const long long smallest = *sizes.begin();
        const long long largest = *sizes.rbegin();
        out << "### Peak memory from " << friendsLabel(smallest) << " to " << friendsLabel(largest)
            << " friends\n\n"
            << "| Operation | " << friendsLabel(smallest) << " (KiB) | " << friendsLabel(largest)
            << " (KiB) | Growth (KiB) | Goal |\n"
            << "|---|---:|---:|---:|---|\n";
        std::set<std::string> listed;
        for (const Row& row : rows) {
            // An operation measured against two peers is listed once.
            if (!listed.insert(row.operation).second) {
                continue;
            }
            const auto small = runs.find({smallest, row.id});
            const auto large = runs.find({largest, row.id});
            if (small == runs.end() || large == runs.end()) {
                continue;
            }
            long smallPeak = 0;
            long largePeak = 0;
            for (const Run& r : small->second) {
                smallPeak = std::max(smallPeak, r.peakKb);
            }
            for (const Run& r : large->second) {
                largePeak = std::max(largePeak, r.peakKb);
            }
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
    return out.str();
}

}  // namespace bench
