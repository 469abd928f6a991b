/*
 * Shows a report in its window, moves through it and saves it. The text widget is the only store
 * of the report: showReport fills it, and the other two work on what it holds when called.
 */
#include "search/ui/report_commands.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "gui/dialogs.h"
#include "search/record_search.h"
#include "search/report_file.h"
#include "search/report_scroll.h"
#include "search/ui/report_window.h"

void showReport(std::string_view text) {
    reportText->value(text.data(), static_cast<int>(text.size()));
    reportText->position(0, 0);
    reportSizeOutput->value(search::sizeLine(static_cast<std::size_t>(reportText->size())).c_str());
    reportSizeOutput->redraw();
    reportWindow->redraw();
    reportWindow->show();
}

void scrollReport() {
    // Value 10000 in a report of 500 characters gives 5000000 / 20000, place 250.
    const int place = search::reportInsertionPoint(static_cast<int>(reportScrollbar->value()),
                                                   reportText->size());
    reportText->position(place, place);
}

void saveReport() {
    const char* chosen = dialogs::chooseFile("Save report to file:", nullptr, nullptr, 0);
    if (chosen == nullptr) {
        return;
    }
    const std::string path = chosen;
    // The length goes along, so a NUL byte does not cut the saved text short.
    const std::string_view text(reportText->value(), static_cast<std::size_t>(reportText->size()));
    const store::Outcome saved = search::saveText(path, text);
    if (saved.failed()) {
        const std::string why = "The report could not be saved to the file\n" + path + "\n" +
                                std::strerror(saved.problem()->error) +
                                "\nIt is still in the report window: choose another place.";
        dialogs::alert(why.c_str());
    } else if (saved.hasMessage()) {
        // Here the file is in place, but its folder could not be flushed.
        dialogs::alert(saved.message().c_str());
    }
}
