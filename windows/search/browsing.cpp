#include "windows/search/browsing.h"

#include "store/data_format.h"

// The objects that live for the whole run are constructed in a fixed order: this stream first,
// then the main window's logo (windows/main/logo.cpp, a higher number), and destroyed in the
// reverse order. Both numbers run before every object without one.
store::RecordStream dataStream __attribute__((init_priority(1000)));
std::int64_t recordCounter = 0;

void Browsing::open(const store::Folder& book) const {
    stream_->clear();
    stream_->open(book.fs(), book.fd(), store::dataFileName);
}

void Browsing::close() const {
    stream_->close();
    stream_->clear();
}

bool Browsing::friendOnDisplay() const {
    return stream_->isOpen() && stream_->good();
}
