#include "search/record_search.h"

namespace search {

namespace {

// The reader passes over the records in which the query is nowhere, a block of the file at a
// time, without handing each of them out.
class QueryFilter final : public store::RecordStream::Filter {
  public:
    explicit QueryFilter(const Matcher& matcher) : matcher_(matcher) {}
    const char* find(const char* begin, const char* end) const override {
        return matcher_.find(begin, end);
    }
    std::size_t reach() const override { return matcher_.foldedQuery().size(); }

  private:
    const Matcher& matcher_;
};

// The next record that may contain the query, or what the reading rule gives at the end of the
// file; `reads` is set to the number of applications of the rule that this took. With the empty
// query every record contains it: that is the next record.
std::string_view nextCandidate(store::RecordStream& stream, const Matcher& matcher,
                               std::uint64_t& reads) {
    if (matcher.foldedQuery().empty()) {
        reads = 1;
        return stream.next();
    }
    std::uint64_t skipped = 0;
    const std::string_view record = stream.nextWith(QueryFilter(matcher), skipped);
    reads = skipped + 1;
    return record;
}

}  // namespace

Step searchStep(store::RecordStream& stream, const Matcher& matcher, std::int64_t& counter) {
    Step step;
    for (;;) {
        std::uint64_t reads = 0;
        step.record = nextCandidate(stream, matcher, reads);
        counter += static_cast<std::int64_t>(reads);
        step.found = matcher.matches(step.record);
        if (!stream.good() || step.found) {
            break;
        }
    }
    step.passEnds = stream.eof() || stream.bad();
    step.readError = stream.bad();
    return step;
}

bool appendReport(store::RecordStream& stream, const Matcher& matcher, std::string& report) {
    do {
        std::uint64_t reads = 0;
        const std::string_view record = nextCandidate(stream, matcher, reads);
        if (matcher.matches(record)) {
            report.append(record);
            if (stream.good()) {
                report.append(reportDivider);
            }
        }
    } while (stream.good());
    return !stream.bad();
}

std::string sizeLine(std::size_t length) {
    return " Length: " + std::to_string(length) + " bytes.";
}

}  // namespace search
