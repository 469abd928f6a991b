// The dates of a friend's text: a value read as a date (as import writes it).
#include "text/dates.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// ---- A value as a date ---------------------------------------------------------------------

struct ValueCase {
    std::string value;
    std::string date;  // empty: not read
};

std::ostream& operator<<(std::ostream& os, const ValueCase& c) {
    return os << '"' << c.value << '"';
}

class ValueDate : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueDate, ReadsAsImportWritesIt) {
    const ValueCase& c = GetParam();
    std::string out = "untouched";
    const bool read = text::readDate(c.value, out);
    EXPECT_EQ(read, !c.date.empty());
    EXPECT_EQ(out, read ? c.date : "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueDate,
    ::testing::Values(
        ValueCase{"1984-03-02", "1984-03-02"}, ValueCase{"1984-3-2", "1984-03-02"},
        ValueCase{"19840302", "1984-03-02"}, ValueCase{"1995-10-31T22:27:10Z", "1995-10-31"},
        ValueCase{"2009-08-08 14:30 -05:00", "2009-08-08"}, ValueCase{"--0203", "--02-03"},
        ValueCase{"--02-03", "--02-03"}, ValueCase{"02.03.1984", "1984-03-02"},
        ValueCase{"2.3.1984", "1984-03-02"}, ValueCase{"1984/03/02", "1984-03-02"},
        ValueCase{"13/2/1984", "1984-02-13"}, ValueCase{"2/13/1984", "1984-02-13"},
        ValueCase{"2 March 1984", "1984-03-02"}, ValueCase{"2nd of March, 1984", "1984-03-02"},
        ValueCase{"March 2, 1984", "1984-03-02"}, ValueCase{"Sept 9", "--09-09"},
        ValueCase{"29 Feb 2000", "2000-02-29"},
        // Not read: no such day, either order a date, words that are no month, other words
        // before the date.
        ValueCase{"29 Feb 1900", ""}, ValueCase{"1984-02-30", ""}, ValueCase{"1984-13-01", ""},
        ValueCase{"2/3/1984", ""}, ValueCase{"born 02 March 1984", ""},
        ValueCase{"next Tuesday", ""}, ValueCase{"555 1234", ""}, ValueCase{"", ""}));

}  // namespace
