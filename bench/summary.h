// The tables of a benchmark run: medians of the paired runs, the ratios to the peers, the goals,
// and how peak memory changes from the smallest file to the largest.
//
// The input is text, one entry a line, fields separated by tabs:
//
//   row  ID  OPERATION  PEER  GOAL  FROM  MEMORY
//       describes a measured operation. GOAL is "ratio<=X" (median ratio to the peer at most X),
//       "seconds<X" (median time under X) or "-"; it applies to files of at least FROM
//       friends. MEMORY is "fixed" when peak memory must not grow with the file, "-" otherwise.
//   run  FRIENDS  ID  RUN  SECONDS  PEAK_KIB  PEER_SECONDS  PEER_PEAK_KIB
//       one paired run on a file of FRIENDS friends; the peer fields are "-" without a peer.
//
// Lines starting with '#' and empty lines are ignored.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace bench {

double median(std::vector<double> values);

// Turns the lines into Markdown tables. Malformed lines are reported in `errors`, one a line.
std::string summarize(std::istream& in, std::string& errors);

// 10000 -> "10K", 1000000 -> "1M", 2500 -> "2500".
std::string friendsLabel(long long friends);

}  // namespace bench
