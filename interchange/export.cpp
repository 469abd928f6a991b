/*
 * Passes friends through the vCard or CSV writer picked at construction and hands the collected
 * bytes to the stream in large pieces. add() and finish() both call start(), whose flag lets the
 * opening part through once, whichever comes first. The last bytes reach the stream only through
 * finish(), as the destructor writes nothing.
 */
#include "interchange/export.h"

#include "interchange/csv_writer.h"
#include "interchange/encoding.h"
#include "interchange/vcard_writer.h"

#ifndef QUORVELIN_VERSION
#error "QUORVELIN_VERSION comes from the build (the project's version)"
#endif

namespace interchange {

namespace {

constexpr std::size_t kPiece = std::size_t{64} * 1024;  // what is handed to the stream at once

// The year it is here, as birthdays counts it: a date with a later year is no birthday.
int thisYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900, so 124 means 2024.
    return localtime_r(&now, &local) != nullptr ? local.tm_year + 1900 : text::kAnyYear;
}

}  // namespace

std::string productId() {
    return "-//Quorvelin//Quorvelin " QUORVELIN_VERSION "//EN";
}

// Time 0 gives 19700101T000000Z; a time that cannot be broken down gives an empty string, which
// leaves REV out.
std::string revisionOf(std::time_t time) {
    std::tm utc{};
    char text[32];
    if (gmtime_r(&time, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc) == 0) {
        return {};
    }
    return text;
}

ContactWriter::ContactWriter(std::ostream& out, Format format)
    : ContactWriter(out, format, text::localeDateOrder(), thisYear()) {}

ContactWriter::ContactWriter(std::ostream& out, Format format, const text::DateOrder& order,
                             int latestYear)
    : out_(out) {
    if (format == Format::csv) {
        writer_ = std::make_unique<detail::CsvWriter>();
    } else {
        writer_ = std::make_unique<detail::VcardWriter>(order, latestYear);
    }
    // The size is checked after a friend is added, so pending_ can pass kPiece; the extra half
    // takes up to 32 KiB from that friend without a new allocation.
    pending_.reserve(kPiece + kPiece / 2);
}

ContactWriter::~ContactWriter() = default;

const ExportCounts& ContactWriter::counts() const {
    return counts_;
}

void ContactWriter::start() {
    if (!started_) {
        started_ = true;
        writer_->appendStart(pending_);
    }
}

void ContactWriter::add(std::string_view friendText, const CardStamp& stamp) {
    ++counts_.friends;
    std::string_view text = friendText;
    if (!detail::isUtf8(friendText)) {
        ++counts_.notUtf8;
        text_.clear();
        detail::appendAsUtf8(friendText, text_);
        // The view now points into text_, which must stay unchanged until the writer has used it.
        text = text_;
    }
    start();
    writer_->appendFriend(text, stamp, pending_);
    if (pending_.size() >= kPiece) {
        out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        pending_.clear();
    }
}

void ContactWriter::finish() {
    start();
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    out_.flush();
}

}  // namespace interchange
