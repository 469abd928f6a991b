// The places in the program's windows where tests and scripts click, read from the one table
// tests/support/widget_places.txt that the shell scripts read too (widget_places.sh).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct WidgetPlace {
    std::string window;  // the window's global, e.g. "searchWindow"
    std::string name;    // the widget's global, with ".what" for a second place on it
    int x = 0;
    int y = 0;
};

// Every place of the table, in its order.
std::vector<WidgetPlace> widgetPlaces();

// The place of this name; throws when the table has none.
WidgetPlace widgetPlace(const std::string& name);

}  // namespace testing_support
