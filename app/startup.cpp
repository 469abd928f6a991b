#include "app/startup.h"

#include <sys/resource.h>

#include <cstdlib>

#include "gui/dialogs.h"
#include "gui/statics.h"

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
    dataStream.open(helpDocumentName);
    const bool found = dataStream.good();
    dataStream.close();
    dataStream.clear();
    if (!found) {
        dialogs::alert(wrongDirectoryText);
        std::exit(1);
    }
}
