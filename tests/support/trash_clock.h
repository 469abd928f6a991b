// A fixed time for the trash's entries, in UTC, while the object lives.
#pragma once

#include <cstdlib>
#include <ctime>

#include "store/trash.h"

namespace testing_support {

// 2024-03-01T12:00:00+00:00.
inline constexpr std::time_t trashTime = 1709294400;
inline constexpr std::time_t day = 24 * 60 * 60;

class FixedTrashClock {
  public:
    explicit FixedTrashClock(std::time_t now = trashTime) {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        previous_ = store::setTrashClock([now] { return now; });
    }
    ~FixedTrashClock() { store::setTrashClock(previous_); }
    FixedTrashClock(const FixedTrashClock&) = delete;
    FixedTrashClock& operator=(const FixedTrashClock&) = delete;

  private:
    store::TrashClock previous_;
};

}  // namespace testing_support
