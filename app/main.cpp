// Quorvelin: a small address book that keeps one free-text entry per friend.
#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/open_requests.h"
#include "app/startup.h"
#include "app/windows.h"
#include "gui/dialogs.h"
#include "gui/version.h"
#include "store/data_format.h"
#include "store/folder.h"
#include "store/recovery.h"
#include "windows/import/import_commands.h"
#include "windows/main/main_window.h"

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
    makeWindows();
    checkWorkingDirectory();
    // The book is the program directory, opened once; every window works on it.
    const store::Folder book(store::realFileSystem(), store::programFolder);
    handBookToWindows(book);
    // A change of the data file that was cut off may have left the friends in the backup only.
    const store::Outcome recovered = store::recoverDataFile(book);
    if (recovered.hasMessage()) {
        dialogs::alert(recovered.message().c_str());
    }
    // The help dialog shows the document's pictures through the image file handlers.
    fl_register_images();
    mainWindow->show(argc, argv);
    // Contact files that the quorvelin command hands over, now and while the program runs.
    listenForOpenRequests([](const std::vector<std::string>& paths) {
        std::vector<contacts::ImportSource> sources;
        sources.reserve(paths.size());
        for (const std::string& path : paths) {
            sources.push_back(contacts::ImportSource::file(path));
        }
        previewContacts(std::move(sources));
    });
    return Fl::run();
}
