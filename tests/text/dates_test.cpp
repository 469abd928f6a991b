// The dates of a friend's text: a value read as a date (as import writes it), and a table of
// dated lines that the vCard export, the calendar export and birthdays must each read the same
// way, checked through what each of them writes.
#include "text/dates.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "interchange/export.h"
#include "store/data_format.h"
#include "tests/support/files.h"
#include "tidy/birthdays.h"

namespace {

using testing_support::TempBook;
using Kind = text::FoundDate::Kind;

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

// ---- Every user of dates reads a line the same way -----------------------------------------

// What one user read of a friend's date.
struct Read {
    bool found = false;
    Kind kind = Kind::birthday;
    int year = 0;  // 0: not known
    int month = 0;
    int day = 0;
    bool operator==(const Read& o) const {
        return found == o.found &&
               (!found || (kind == o.kind && year == o.year && month == o.month && day == o.day));
    }
};

void PrintTo(const Read& r, std::ostream* os) {
    if (!r.found) {
        *os << "no date";
        return;
    }
    *os << (r.kind == Kind::birthday ? "birthday " : "anniversary ") << r.year << '-' << r.month
        << '-' << r.day;
}

struct DatedLine {
    const char* name;
    const char* line;
    Read read;  // with the month first, as the C locale writes dates
};

void PrintTo(const DatedLine& l, std::ostream* os) {
    *os << l.line;
}

constexpr Read birthday(int year, int month, int day) {
    return Read{true, Kind::birthday, year, month, day};
}
constexpr Read anniversary(int year, int month, int day) {
    return Read{true, Kind::anniversary, year, month, day};
}
constexpr Read none{};

const DatedLine datedLines[] = {
    {"SlashesInTheLocalesOrder", "Birthday: 03/05/1980", birthday(1980, 3, 5)},
    {"BornInWords", "born 5 March 1980", birthday(1980, 3, 5)},
    {"IsoDateAlone", "1980-03-05", birthday(1980, 3, 5)},
    {"AnniversaryWithATime", "Anniversary: 2009-08-08 14:30 -05:00", anniversary(2009, 8, 8)},
    {"WithoutAYear", "Birthday: 24 Dec", birthday(0, 12, 24)},
    {"DottedDayFirst", "Geburtstag: 5.3.1980", birthday(1980, 3, 5)},
    {"VcardWithoutAYear", "BDAY: --12-24", birthday(0, 12, 24)},
    {"YearFirstSlashes", "Birthday: 1980/03/05", birthday(1980, 3, 5)},
    {"VcardBasicForm", "Birthday: 19800305", birthday(1980, 3, 5)},
    {"DottedWithoutAYear", "Geburtstag 5.3.", birthday(0, 3, 5)},
    {"YearAhead", "Birthday: 2999-03-05", none},
    {"DateInOtherWords", "met 2019-05-01 in Rome", none},
};

constexpr int kThisYear = 2026;
constexpr std::time_t kNow = 1797600000;  // 2026-12-18
const tidy::Day kToday{2026, 12, 18};

// The number of the `count` digits at `at`; -1 where they are not all digits.
int digitsAt(std::string_view s, std::size_t at, std::size_t count) {
    if (at + count > s.size()) {
        return -1;
    }
    int n = 0;
    for (const char c : s.substr(at, count)) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// The vCard export's BDAY, and every TEL it wrote (the texts of the table hold no number).
Read vcardRead(const std::string& text, const text::DateOrder& order, std::string& tels) {
    std::ostringstream out;
    {
        interchange::ContactWriter writer(out, interchange::Format::vcard, order, kThisYear);
        writer.add(text);
        writer.finish();
    }
    const std::string card = out.str();
    Read read;
    std::istringstream lines(card);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("TEL", 0) == 0) {
            tels += line;
        }
        // BDAY or X-ANNIVERSARY: YYYY-MM-DD, or Apple's form without a year
        // (;X-APPLE-OMIT-YEAR=1604:1604-MM-DD).
        const bool birthday = line.rfind("BDAY", 0) == 0;
        if (birthday || line.rfind("X-ANNIVERSARY", 0) == 0) {
            const std::string_view value = std::string_view(line).substr(line.find(':') + 1);
            const bool withoutYear = line.find(";X-APPLE-OMIT-YEAR=1604:") != std::string::npos;
            read.found = true;
            read.kind = birthday ? Kind::birthday : Kind::anniversary;
            read.year = withoutYear ? 0 : digitsAt(value, 0, 4);
            read.month = digitsAt(value, 5, 2);
            read.day = digitsAt(value, 8, 2);
        }
    }
    return read;
}

// The calendar export's one event: its day, its category, the year when it tells one.
Read calendarRead(const store::Folder& book, const text::DateOrder& order) {
    const tidy::Calendar calendar = tidy::calendarOf(book, order, kNow);
    EXPECT_EQ(calendar.error, 0);
    Read read;
    bool description = false;
    std::istringstream lines(calendar.text);
    for (std::string line; std::getline(lines, line);) {
        const std::string_view dtstart = "DTSTART;VALUE=DATE:";
        if (line.rfind(dtstart, 0) == 0) {
            read.found = true;
            read.year = digitsAt(line, dtstart.size(), 4);
            read.month = digitsAt(line, dtstart.size() + 4, 2);
            read.day = digitsAt(line, dtstart.size() + 6, 2);
        }
        if (line.rfind("CATEGORIES:Anniversary", 0) == 0) {
            read.kind = Kind::anniversary;
        }
        description = description || line.rfind("DESCRIPTION:", 0) == 0;
    }
    if (read.found && !description) {
        EXPECT_EQ(read.year, 2000) << "the year of a date without one";
        read.year = 0;
    }
    return read;
}

// birthdays over the next year: the day, and the year from the age or the years married.
Read birthdaysRead(const store::Folder& book, const text::DateOrder& order) {
    const tidy::BirthdaysAhead found = tidy::birthdaysAhead(book, kToday, 366, order);
    EXPECT_EQ(found.error, 0);
    EXPECT_LE(found.ahead.size(), 1U);
    Read read;
    if (!found.ahead.empty()) {
        const tidy::Ahead& a = found.ahead[0];
        read = Read{true, a.kind, a.years > 0 ? a.on.year - a.years : 0, a.on.month, a.on.day};
    }
    return read;
}

void expectAllRead(const std::string& line, const text::DateOrder& order, const Read& expected) {
    const std::string text = "Ann Smith\n" + line;
    const TempBook book;
    book.write(store::dataFileName, text + "|");
    std::string tels;
    EXPECT_EQ(vcardRead(text, order, tels), expected) << "vCard export";
    EXPECT_EQ(tels, "") << "a date is no telephone number";
    EXPECT_EQ(calendarRead(book, order), expected) << "calendar export";
    EXPECT_EQ(birthdaysRead(book, order), expected) << "birthdays";
}

class DatedLines : public ::testing::TestWithParam<DatedLine> {};

TEST_P(DatedLines, AreReadTheSameByTheExportsAndBirthdays) {
    expectAllRead(GetParam().line, text::dateOrderOf("%m/%d/%y"), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Table, DatedLines, ::testing::ValuesIn(datedLines),
                         [](const ::testing::TestParamInfo<DatedLine>& info) {
                             return std::string(info.param.name);
                         });

// Where the locale writes the day first, every user reads 03/05/1980 as 3 May; where it writes
// the year first, none reads it.
TEST(DatedLines, ThatReadTwoWaysFollowTheLocaleInEveryUser) {
    expectAllRead("Birthday: 03/05/1980", text::dateOrderOf("%d.%m.%Y"), birthday(1980, 5, 3));
    expectAllRead("Birthday: 03/05/1980", text::dateOrderOf("%Y-%m-%d"), none);
}

}  // namespace
