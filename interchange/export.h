// Writing friends as contact files that other programs read (vCard 3.0 and CSV).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "interchange/import.h"
#include "text/dates.h"

namespace interchange {

struct ExportCounts {
    std::uint64_t friends = 0;
    std::uint64_t notUtf8 = 0;  // friends whose text was not valid UTF-8 (read as Windows-1252)
};

// What the book keeps of a friend beside its text: its UID (store/identities.h), and the time
// of the export as its revision. Each is left out when empty.
struct CardStamp {
    std::string_view uid;
    std::string_view revision;  // as revisionOf() writes it
};

namespace detail {

// One export format (vcard_writer.h, csv_writer.h): what it writes before the first friend
// (also when there is none) and for each friend, whose text is UTF-8.
class FormatWriter {
  public:
    FormatWriter() = default;
    FormatWriter(const FormatWriter&) = delete;
    FormatWriter& operator=(const FormatWriter&) = delete;
    virtual ~FormatWriter() = default;
    virtual void appendStart(std::string& /*out*/) {}
    virtual void appendFriend(std::string_view text, const CardStamp& stamp, std::string& out) = 0;
};

}  // namespace detail

// Writes friends one by one as vCard 3.0 or as CSV (see the writer of each format). The text
// of each friend is made UTF-8 first (bytes that are not are read as Windows-1252, counted).
// Streams: nothing is kept between friends but the bytes not yet written, which go to `out`
// in pieces of about 64 KiB and at finish().
class ContactWriter {
  public:
    // The dates of the texts are read as birthdays reads them (text/dates.h): those that read
    // two ways in the locale's order, and none with a year after this one.
    ContactWriter(std::ostream& out, Format format);
    ContactWriter(std::ostream& out, Format format, const text::DateOrder& order, int latestYear);
    ContactWriter(const ContactWriter&) = delete;
    ContactWriter& operator=(const ContactWriter&) = delete;
    ~ContactWriter();
    // One record of the data file, as read; a vCard carries the stamp's UID and REV, CSV
    // neither.
    void add(std::string_view friendText, const CardStamp& stamp = {});
    // Writes what is left, and what a format needs at its end (the CSV header of an empty
    // book).
    void finish();
    const ExportCounts& counts() const;

  private:
    void start();

    std::ostream& out_;
    std::unique_ptr<detail::FormatWriter> writer_;
    ExportCounts counts_;
    bool started_ = false;
    std::string text_;     // the friend's text as UTF-8
    std::string pending_;  // written, not yet handed to out_
};

// The PRODID of Quorvelin's vCards, and the CSV header of the column with the whole text.
std::string productId();
// A vCard's REV: `time` in UTC as YYYYMMDDTHHMMSSZ.
std::string revisionOf(std::time_t time);
inline constexpr std::string_view kTextColumn = "Quorvelin Text";
inline constexpr std::string_view kTextProperty = "X-QUORVELIN-TEXT";

}  // namespace interchange
