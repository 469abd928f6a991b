/*
 * Builds all the windows, then passes the book to the commands behind them. The two functions are
 * separate steps of the start: main() calls makeWindows() first and handBookToWindows() once the
 * book exists, both before the event loop.
 */
#include "app/windows.h"

#include "gui/show_main_window.h"
#include "windows/export/export_commands.h"
#include "windows/export/export_window.h"
#include "windows/import/import_commands.h"
#include "windows/import/import_window.h"
#include "windows/info/info_window.h"
#include "windows/info/show_file_info.h"
#include "windows/insert/insert_commands.h"
#include "windows/insert/insert_window.h"
#include "windows/main/main_window.h"
#include "windows/main/undo.h"
#include "windows/report/report_window.h"
#include "windows/search/search_commands.h"
#include "windows/search/search_window.h"
#include "windows/sync/sync_window.h"
#include "windows/tidy/duplicates_commands.h"
#include "windows/tidy/duplicates_window.h"
#include "windows/trash/trash_commands.h"
#include "windows/trash/trash_window.h"

void makeWindows() {
    makeInfoWindow();
    makeReportWindow();
    makeSearchWindow();
    makeInsertWindow();
    makeMainWindow();
    // Has to follow makeMainWindow(): before that there is no main window to name.
    setMainWindow(mainWindow);
    // The windows of the main window's menu.
    makeImportWindow();
    makeExportWindow();
    makeTrashWindow();
    makeSyncWindow();
    makeDuplicatesWindow();
}

// Runs before the main window is shown, so no command the user starts finds its book unset.
void handBookToWindows(const store::Folder& book) {
    setFileInfoBook(book);
    setSearchBook(book);
    setInsertBook(book);
    setUndoBook(book);
    setImportBook(book);
    setExportBook(book);
    setTrashBook(book);
    setTidyBook(book);
}
