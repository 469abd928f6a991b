#include "app/windows.h"

#include "app/info_window.h"
#include "app/main_window.h"
#include "bridge/ui/sync_window.h"
#include "gui/show_main_window.h"
#include "interchange/ui/export_window.h"
#include "interchange/ui/import_window.h"
#include "search/ui/report_window.h"
#include "search/ui/search_window.h"
#include "store/ui/insert_window.h"
#include "store/ui/trash_window.h"
#include "tidy/ui/duplicates_window.h"

void makeWindows() {
    makeInfoWindow();
    makeReportWindow();
    makeSearchWindow();
    makeInsertWindow();
    makeMainWindow();
    setMainWindow(mainWindow);
    // The windows of the main window's menu.
    makeImportWindow();
    makeExportWindow();
    makeTrashWindow();
    makeSyncWindow();
    makeDuplicatesWindow();
}
