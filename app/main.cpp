// Quorvelin: a small address book that keeps one free-text entry per friend.
#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>

#include <cstdio>

#include "app/dialogs.h"
#include "app/info_window.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/version.h"
#include "search/ui/report_window.h"
#include "search/ui/search_window.h"
#include "store/data_file.h"
#include "store/ui/insert_window.h"

// Markers that stand in the executable for tools that read it; no code reads them. The first
// declares the stack the program needs, the second identifies the version.
[[gnu::used]] extern const char stackMarker[] = "$STACK:131072\n";
[[gnu::used]] extern const char versionMarker[] = QUORVELIN_VERSION_MARKER;

int main(int argc, char** argv) {
    if (!ensureStackSize(neededStackBytes)) {
        (void)std::fputs("quorvelin: the stack size limit is below 128 KiB and cannot be raised\n",
                         stderr);
        return 1;
    }
    makeInfoWindow();
    makeReportWindow();
    makeSearchWindow();
    makeInsertWindow();
    makeMainWindow();
    checkWorkingDirectory();
    // A change of the data file that was cut off may have left the friends in the backup only.
    const store::Outcome recovered = store::recoverDataFile(store::realFileSystem());
    if (!recovered.message.empty()) {
        dialogs::alert(recovered.message.c_str());
    }
    // The help dialog shows the document's pictures through the image file handlers.
    fl_register_images();
    mainWindow->show(argc, argv);
    return Fl::run();
}
