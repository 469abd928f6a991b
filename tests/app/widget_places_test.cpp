// The places where the end-to-end tests and the scripts click (tests/support/widget_places.txt)
// lie on the widgets they are named after, in the windows as built, and no other widget that
// takes clicks lies over them there.
#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <map>
#include <string>

#include "app/windows.h"
#include "tests/support/widget_places.h"
#include "windows/export/export_window.h"
#include "windows/import/import_window.h"
#include "windows/info/info_window.h"
#include "windows/insert/insert_window.h"
#include "windows/main/main_window.h"
#include "windows/report/report_window.h"
#include "windows/search/search_window.h"
#include "windows/sync/sync_window.h"
#include "windows/tidy/duplicates_window.h"
#include "windows/trash/trash_window.h"

namespace {

// The widget that a click at x, y in `window` reaches: the last child there that takes events,
// as the window passes a click on from its topmost child down.
Fl_Widget* widgetAt(Fl_Window* window, int x, int y) {
    // Later children are drawn over earlier ones, so the count runs down and the first hit is the
    // topmost. Counting up would return a covered widget instead. Only direct children are tried:
    // a place on a widget nested in a group yields the group.
    for (int i = window->children() - 1; i >= 0; --i) {
        Fl_Widget* child = window->child(i);
        // The right and bottom edges are left out: a child at x 10 with width 20 covers 10 to 29,
        // and 30 already belongs to its neighbour.
        const bool inside = x >= child->x() && x < child->x() + child->w() && y >= child->y() &&
                            y < child->y() + child->h();
        // Boxes are skipped because a plain Fl_Box does not take clicks, so a label or frame over
        // a button must not count as covering it. The cast matches classes derived from Fl_Box
        // too.
        if (inside && dynamic_cast<Fl_Box*>(child) == nullptr) {
            return child;
        }
    }
    return nullptr;
}

TEST(WidgetPlaces, EachPlaceLiesOnItsWidget) {
    // The windows are globals that another test in the same program may have built already. The
    // maps below copy the pointers, so the building has to come first.
    if (mainWindow == nullptr) {
        makeWindows();
    }
    const std::map<std::string, Fl_Window*> windows = {
        {"mainWindow", mainWindow},     {"infoWindow", infoWindow},
        {"insertWindow", insertWindow}, {"searchWindow", searchWindow},
        {"reportWindow", reportWindow}, {"importWindow", importWindow},
        {"exportWindow", exportWindow}, {"trashWindow", trashWindow},
        {"syncWindow", syncWindow},     {"duplicatesWindow", duplicatesWindow},
    };
    // Keys are the widget names as the places file spells them, without any suffix after a dot. A
    // place for a widget not listed here fails the test, so a new one needs its entry.
    const std::map<std::string, Fl_Widget*> widgets = {
        {"searchButton", searchButton},
        {"newButton", newButton},
        {"fileInfoButton", fileInfoButton},
        {"helpButton", helpButton},
        {"infoButton", infoButton},
        {"exitButton", exitButton},
        {"infoOkButton", infoOkButton},
        {"infoFileInfoButton", infoFileInfoButton},
        {"insertText", insertText},
        {"insertOkButton", insertOkButton},
        {"insertCancelButton", insertCancelButton},
        {"searchInput", searchInput},
        {"viewAllButton", viewAllButton},
        {"makeReportButton", makeReportButton},
        {"goButton", goButton},
        {"searchCancelButton", searchCancelButton},
        {"resultText", resultText},
        {"nextButton", nextButton},
        {"deleteButton", deleteButton},
        {"updateButton", updateButton},
        {"closeResultsButton", closeResultsButton},
        {"reportText", reportText},
        {"reportOkButton", reportOkButton},
        {"saveReportButton", saveReportButton},
        {"importButton", importButton},
        {"importCancelButton", importCancelButton},
        {"exportVcardButton", exportVcardButton},
        {"exportCsvButton", exportCsvButton},
        {"exportButton", exportButton},
        {"exportCancelButton", exportCancelButton},
        {"trashList", trashList},
        {"trashRestoreButton", trashRestoreButton},
        {"trashEmptyButton", trashEmptyButton},
        {"trashCloseButton", trashCloseButton},
        {"syncCloseButton", syncCloseButton},
        {"duplicatesMergeButton", duplicatesMergeButton},
        {"duplicatesSkipButton", duplicatesSkipButton},
        {"duplicatesCloseButton", duplicatesCloseButton},
    };
    const auto places = testing_support::widgetPlaces();
    // With no places the loop would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(places.empty());
    for (const testing_support::WidgetPlace& place : places) {
        SCOPED_TRACE(place.window + " " + place.name);
        // One widget can have several places, told apart by what follows the first dot:
        // "resultText.x" looks up "resultText". Without a dot, find gives npos and substr keeps
        // the whole name.
        const std::string widgetName = place.name.substr(0, place.name.find('.'));
        // These two stop the test, since at() below would throw on an unknown key. The later
        // checks only record a failure, so one run reports each misplaced widget.
        ASSERT_EQ(windows.count(place.window), 1U) << "no such window";
        ASSERT_EQ(widgets.count(widgetName), 1U) << "no such widget";
        Fl_Window* const window = windows.at(place.window);
        Fl_Widget* const widget = widgets.at(widgetName);
        EXPECT_EQ(widget->window(), window);
        EXPECT_EQ(widgetAt(window, place.x, place.y), widget);
    }
}

}  // namespace
