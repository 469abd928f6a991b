// The search window's browsing pass: the stream over the data file that stays open between
// presses of Next, and the number of the friend on display. The window owns one (its commands
// work on it, searchBrowsing() in search_commands.h) and hands it to what needs it: Delete and
// Update, and start-up, which probes the help document with the stream once.
#pragma once

#include <cstdint>

#include "store/folder.h"
#include "store/record_stream.h"

// The browsing stream; closed and good whenever the search window is in query mode.
extern store::RecordStream dataStream;
// The number of the record on display during a browsing pass, counted from 1 by the reading
// rule; 0 at start-up. Delete and Update remove the record with this number.
extern std::int64_t recordCounter;

class Browsing {
  public:
    constexpr Browsing(store::RecordStream& stream, std::int64_t& number)
        : stream_(&stream), number_(&number) {}

    store::RecordStream& stream() const { return *stream_; }
    std::int64_t& number() const { return *number_; }

    // Opens the stream on the data file of `book`, through the book's file system, with its
    // flags cleared first; a file that cannot be opened leaves it failed, without a word.
    void open(const store::Folder& book) const;
    // Closes the stream and clears its flags: closed and good, as in query mode.
    void close() const;
    // Whether a friend read from the data file is on display, so that number() names it. When
    // the data file did not open, the pass shows nothing that Delete or Update could act on:
    // the number then only counts presses of Next.
    bool friendOnDisplay() const;

  private:
    store::RecordStream* stream_;
    std::int64_t* number_;
};
