/*
 * Reads the table of click places from the source tree afresh on each call, and finds a name by
 * scanning the places in file order. A file that cannot be opened, a malformed line or an unknown
 * name ends in std::runtime_error.
 */
#include "tests/support/widget_places.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

std::vector<WidgetPlace> widgetPlaces() {
    const std::string path = std::string(QUORVELIN_SOURCE_DIR) + "/tests/support/widget_places.txt";
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<WidgetPlace> places;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        WidgetPlace place;
        std::string rest;
        // The last read has to fail: four fields pass, while a fifth word, or a y of 12.5 that
        // leaves ".5" behind, rejects the line.
        if (!(fields >> place.window >> place.name >> place.x >> place.y) || (fields >> rest)) {
            std::string problem = path;
            problem += ": cannot read \"";
            problem += line;
            problem += '"';
            throw std::runtime_error(problem);
        }
        places.push_back(place);
    }
    return places;
}

WidgetPlace widgetPlace(const std::string& name) {
    // The first match wins if a name is listed twice.
    for (const WidgetPlace& place : widgetPlaces()) {
        if (place.name == name) {
            return place;
        }
    }
    throw std::runtime_error("no place \"" + name + "\" in widget_places.txt");
}

}  // namespace testing_support
