#include "search/record_search.h"

namespace search {

Step searchStep(store::RecordStream& stream, const Matcher& matcher, std::int64_t& counter) {
    Step step;
    for (;;) {
        step.record = stream.next();
        ++counter;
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
        const std::string_view record = stream.next();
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
