#include "app/startup.h"

#include <sys/resource.h>

#include <cstdlib>

#include "gui/dialogs.h"
#include "windows/help/help_viewer.h"
#include "windows/search/search_commands.h"

bool ensureStackSize(std::size_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes) {
        return true;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) {
        return false;
    }
    // Linux checks the limit each time the main thread's stack grows, so raising it here is
    // enough for the rest of the run.
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_STACK, &limit) == 0;
}

void checkWorkingDirectory() {
    // The search window hands over its browsing stream, closed and good before its first pass.
    store::RecordStream& stream = searchBrowsing().stream();
    stream.open(helpDocumentName);
    const bool found = stream.good();
    stream.close();
    stream.clear();
    if (!found) {
        dialogs::alert(wrongDirectoryText);
        std::exit(1);
    }
}
