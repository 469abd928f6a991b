/*
 * Runs each test on windows shared by the whole test process, so what one test leaves behind would
 * reach the next. SetUp sends dialogs to this fixture's record and preset answers before showing
 * the main window; TearDown clears the shared widgets and then restores the former handlers.
 */
#include "tests/windows/search/window_fixture.h"

#include <FL/Fl.H>

#include "app/windows.h"
#include "tests/support/ui_events.h"
#include "windows/main/main_window.h"
#include "windows/report/report_window.h"
#include "windows/search/browsing.h"
#include "windows/search/search_commands.h"
#include "windows/search/search_window.h"

namespace testing_support {

void WindowTest::SetUpTestSuite() {
    // Later suites in the process find mainWindow set and reuse the windows.
    if (mainWindow == nullptr) {
        makeWindows();
    }
}

void WindowTest::SetUp() {
    dialogs::Handlers h;
    h.ask = [this](const char* question) {
        said.push_back(std::string("ask: ") + question);
        return answer;
    };
    h.message = [this](const char* text) {
        said.push_back(std::string("message: ") + text);
        // The text is recorded first, so duringMessage already finds it in said.
        if (duringMessage) {
            duringMessage();
        }
    };
    h.alert = [this](const char* text) { said.push_back(std::string("alert: ") + text); };
    h.chooseFile = [this](const char* message, const char* pattern, const char* fileName,
                          int relative) {
        said.push_back(std::string("choose: ") + message + (pattern ? " pattern" : "") +
                       (fileName ? " name" : "") + (relative ? " relative" : ""));
        return chosenFile;
    };
    previous_ = dialogs::setHandlers(h);
    mainWindow->show();
    settle();
}

void WindowTest::TearDown() {
    // Leave the windows as start-up builds them, for the next test in this process.
    if (nextButton->active()) {
        stopBrowsing();
    }
    searchInput->value("");
    viewAllButton->value(0);
    makeReportButton->value(0);
    reportText->value("");
    reportSizeOutput->value("");
    reportScrollbar->value(0);
    recordCounter = 0;
    searchWindow->hide();
    reportWindow->hide();
    mainWindow->hide();
    settle();
    // Last, because the handlers capture this fixture and a dialog raised while the windows close
    // must still reach it.
    dialogs::setHandlers(previous_);
}

}  // namespace testing_support
