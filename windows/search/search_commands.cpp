#include "search/ui/search_commands.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "gui/statics.h"
#include "search/matching.h"
#include "search/record_search.h"
#include "search/ui/report_window.h"
#include "search/ui/search_window.h"
#include "store/data_format.h"
#include "store/ui/friend_changes.h"

namespace {

using store::dataFileName;

// The whole text of a field, NUL bytes included.
std::string_view textOf(const Fl_Input_* field) {
    return {field->value(), static_cast<std::size_t>(field->size())};
}

std::string readErrorText(int error) {
    return std::string("The data file ") + dataFileName +
           " could not be read to its end: " + std::strerror(error);
}

// Whether a friend read from the data file is on display, so that recordCounter names it. When
// the data file did not open, the pass shows nothing that Delete or Update could act on:
// recordCounter then only counts presses of Next.
bool friendOnDisplay() {
    return dataStream.isOpen() && dataStream.good();
}

}  // namespace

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

    dataStream.clear();
    dataStream.open(dataFileName);
}

void stopBrowsing() {
    dataStream.close();
    dataStream.clear();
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
    const search::Matcher matcher(textOf(searchInput));
    updateButton->deactivate();
    const search::Step step = search::searchStep(dataStream, matcher, recordCounter);
    if (step.found) {
        resultText->value(step.record.data(), static_cast<int>(step.record.size()));
        resultText->position(0, 0);
    }
    if (step.readError) {
        dialogs::alert(readErrorText(dataStream.errorNumber()).c_str());
        stopBrowsing();
    } else if (step.passEnds) {
        dialogs::message(" End of file!");
        stopBrowsing();
    }
}

void runQuery() {
    if (makeReportButton->value() == 0) {
        startBrowsing();
        recordCounter = 0;
        searchNext();
        return;
    }

    std::string report;
    startBrowsing();
    const search::Matcher matcher(textOf(searchInput));
    const bool complete = search::appendReport(dataStream, matcher, report);
    const int readError = dataStream.errorNumber();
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
    if (!friendOnDisplay()) {
        return;
    }
    if (dialogs::ask("This friend will be deleted. Are you sure?") != 1) {
        return;
    }
    dataStream.close();
    dataStream.clear();
    removeCurrentRecord();
    stopBrowsing();
}

void updateCurrentFriend() {
    if (!friendOnDisplay()) {
        return;
    }
    if (dialogs::ask("This friend will be updated (deleted and then rewritten). Are you sure "
                     "about this?") != 1) {
        return;
    }
    const std::string edited(textOf(resultText));
    dataStream.close();
    dataStream.clear();
    replaceCurrentRecord(edited);
    stopBrowsing();
}
