/*
 * Shows, wraps, scrolls and saves a report whose text is held by the field reportText alone. The
 * size line, the scroll position and the saved file are all worked out from that field. Wrapping
 * only returns a new string, so it has to be done before the text is shown.
 */
#include "windows/report/report_commands.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gui/dialogs.h"
#include "gui/wrap_lines.h"
#include "search/record_search.h"
#include "search/report_file.h"
#include "search/report_scroll.h"
#include "windows/report/report_window.h"

void showReport(std::string_view text) {
    reportText->value(text.data(), static_cast<int>(text.size()));
    reportText->position(0, 0);
    reportSizeOutput->value(search::sizeLine(static_cast<std::size_t>(reportText->size())).c_str());
    reportSizeOutput->redraw();
    reportWindow->redraw();
    reportWindow->show();
}

// Wraps line by line and keeps the line ends of the text: "a\n" stays "a\n", and "a" gets none
// added.
std::string fitToReport(std::string_view text) {
    const int room = gui::lineRoom(reportText);
    const auto width = [](std::string_view piece) { return gui::textWidth(reportText, piece); };
    std::string fitted;
    fitted.reserve(text.size());
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a further line end, `end` is npos and substr takes all that is left.
        const std::string_view line = text.substr(0, end);
        const std::vector<std::string> lines = gui::wrapLine(line, room, width, "    ");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            fitted += (i == 0 ? "" : "\n") + lines[i];
        }
        if (end == std::string_view::npos) {
            break;
        }
        fitted += '\n';
        text.remove_prefix(end + 1);
    }
    return fitted;
}

void scrollReport() {
    const int place = search::reportInsertionPoint(static_cast<int>(reportScrollbar->value()),
                                                   reportText->size());
    // Mark and insertion point are set to the same place, so scrolling leaves no text selected.
    reportText->position(place, place);
}

void saveReport() {
    const char* chosen = dialogs::chooseFile("Save report to file:", nullptr, nullptr, 0);
    if (chosen == nullptr) {
        return;
    }
    const std::string path = chosen;
    // Taken with its size, so a zero byte in the report does not cut the saved text short.
    const std::string_view text(reportText->value(), static_cast<std::size_t>(reportText->size()));
    const store::Outcome saved = search::saveText(path, text);
    if (saved.failed()) {
        const std::string why = "The report could not be saved to the file\n" + path + "\n" +
                                std::strerror(saved.problem()->error) +
                                "\nIt is still in the report window: choose another place.";
        dialogs::alert(why.c_str());
    } else if (saved.hasMessage()) {
        // A save that did not fail can still carry a message, which is told as well.
        dialogs::alert(saved.message().c_str());
    }
}
