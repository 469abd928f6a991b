/*
 * Moves the search window between query mode and a pass over the data file. The query text becomes
 * a matcher, which runQuery() and searchNext() apply to the shared browsing stream; a match goes
 * to the result field, or all of them go to the report window. startBrowsing() has to open the
 * stream before a step is taken, and a pass ends through stopBrowsing(). Delete and Update use the
 * number and place that the last step left behind.
 */
#include "windows/search/search_commands.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "search/matching.h"
#include "search/record_search.h"
#include "store/data_format.h"
#include "windows/report/report_window.h"
#include "windows/search/friend_changes.h"
#include "windows/search/search_window.h"

namespace {

using store::dataFileName;

// The whole text of a field, NUL bytes included.
std::string_view textOf(const Fl_Input_* field) {
    // The view borrows the widget's own buffer, so it holds only until the field's text changes.
    return {field->value(), static_cast<std::size_t>(field->size())};
}

std::string readErrorText(int error) {
    return std::string("The data file ") + dataFileName +
           " could not be read to its end: " + std::strerror(error);
}

// The window's browsing state, and the book it browses, handed over at start-up.
const Browsing browsing(dataStream, recordCounter);
const store::Folder* book = nullptr;

}  // namespace

const Browsing& searchBrowsing() {
    return browsing;
}

// Keeps only the address. It has to run before any command, since they dereference book without a
// check.
void setSearchBook(const store::Folder& folder) {
    book = &folder;
}

void startBrowsing() {
    queryFrame->deactivate();
    searchInput->deactivate();
    makeReportButton->deactivate();
    viewAllButton->deactivate();
    goButton->deactivate();
    searchCancelButton->deactivate();

    resultsFrame->activate();
    resultText->activate();
    nextButton->activate();
    closeResultsButton->activate();
    deleteButton->activate();

    browsing.open(*book);
}

void stopBrowsing() {
    browsing.close();
    searchWindow->hide();

    queryFrame->activate();
    searchInput->activate();
    makeReportButton->activate();
    viewAllButton->activate();
    goButton->activate();
    searchCancelButton->activate();

    resultsFrame->deactivate();
    resultText->value("");
    resultText->deactivate();
    nextButton->deactivate();
    closeResultsButton->deactivate();
    deleteButton->deactivate();
    updateButton->deactivate();

    showMainWindow();
}

void searchNext() {
    // The matcher is built anew for each step; the query stays the same because startBrowsing()
    // made its field inactive.
    const search::Matcher matcher(textOf(searchInput));
    updateButton->deactivate();
    const search::Step step = search::searchStep(browsing.stream(), matcher, browsing.number());
    if (step.found) {
        resultText->value(step.record.data(), static_cast<int>(step.record.size()));
        resultText->position(0, 0);
    }
    if (step.readError) {
        // The error number is read before stopBrowsing() closes and clears the stream.
        dialogs::alert(readErrorText(browsing.stream().errorNumber()).c_str());
        stopBrowsing();
    } else if (step.passEnds) {
        dialogs::message(" End of file!");
        stopBrowsing();
    }
}

void runQuery() {
    if (makeReportButton->value() == 0) {
        startBrowsing();
        // number() refers to recordCounter itself. Without this reset a second pass would count on
        // from where the last one stopped, and Delete would name the wrong record.
        browsing.number() = 0;
        searchNext();
        return;
    }

    std::string report;
    startBrowsing();
    const search::Matcher matcher(textOf(searchInput));
    const bool complete = search::appendReport(browsing.stream(), matcher, report);
    const int readError = browsing.stream().errorNumber();
    // The text widget takes its length as an int, so a longer report is replaced by an empty text
    // and told in an alert below.
    const bool fits = report.size() <= static_cast<std::size_t>(INT_MAX);
    reportText->value(fits ? report.data() : "", fits ? static_cast<int>(report.size()) : 0);
    reportText->position(0, 0);
    stopBrowsing();
    if (!complete) {
        dialogs::alert(
            (readErrorText(readError) + "\nThe report holds the friends read before.").c_str());
    }
    if (!fits) {
        dialogs::alert(("The report is too long for the report window: " +
                        std::to_string(report.size()) + " bytes.")
                           .c_str());
    }
    reportSizeOutput->value(search::sizeLine(static_cast<std::size_t>(reportText->size())).c_str());
    reportSizeOutput->redraw();
    reportWindow->redraw();
    reportWindow->show();
}

void deleteCurrentFriend() {
    if (!browsing.friendOnDisplay()) {
        return;
    }
    if (dialogs::ask("This friend will be deleted. Are you sure?") != 1) {
        return;
    }
    // The check above needs the stream open, the removal needs it closed; the number and the
    // record's place are still taken from browsing afterwards.
    browsing.close();
    removeCurrentRecord(*book, browsing);
    stopBrowsing();
}

void updateCurrentFriend() {
    if (!browsing.friendOnDisplay()) {
        return;
    }
    if (dialogs::ask("This friend will be updated (deleted and then rewritten). Are you sure "
                     "about this?") != 1) {
        return;
    }
    // A copy of the edited text, independent of the field, which stopBrowsing() empties.
    const std::string edited(textOf(resultText));
    browsing.close();
    replaceCurrentRecord(*book, browsing, edited);
    stopBrowsing();
}
