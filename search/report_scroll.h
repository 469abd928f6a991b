// Where the report window's scrollbar puts the insertion point of the report.
#pragma once

namespace search {

// The scrollbar's range: its value stands for a place in the report from 0 (the start) to
// scrollRange (the end), whatever the report's length.
inline constexpr int scrollRange = 20000;

// The insertion point for scrollbar value `value` in a report of `length` characters: the
// product of the two taken in single precision, divided by scrollRange and cut to an integer.
// The single-precision product is how the program has always placed it, so a long report's
// last place can come out one character short of the end; the result never lies outside the
// text.
inline int reportInsertionPoint(int value, int length) {
    const float product = static_cast<float>(value) * static_cast<float>(length);
    const int place = static_cast<int>(static_cast<double>(product) / scrollRange);
    if (place < 0) {
        return 0;
    }
    return place > length ? length : place;
}

}  // namespace search
