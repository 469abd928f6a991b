// A fixed time for the trash's entries, in UTC, while the object lives, and the entries made
// then, written out by hand as the README describes them.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "store/trash.h"

namespace testing_support {

// 2024-03-01T12:00:00+00:00.
inline constexpr std::time_t trashTime = 1709294400;
inline constexpr std::time_t day = std::time_t{24} * 60 * 60;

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

inline std::string trashEntry(const char* kind, const std::string& text,
                              const std::string& when = "2024-03-01T12:00:00+00:00") {
    return "Quorvelin-trash " + std::string(kind) + " " + when + " " + std::to_string(text.size()) +
           "\n" + text + "\n";
}
inline std::string deleted(const std::string& text,
                           const std::string& when = "2024-03-01T12:00:00+00:00") {
    return trashEntry("deleted", text, when);
}
inline std::string changed(const std::string& text,
                           const std::string& when = "2024-03-01T12:00:00+00:00") {
    return trashEntry("changed", text, when);
}

}  // namespace testing_support
