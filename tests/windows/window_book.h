// The book of the windows in a test process: the current directory (a test's own), opened and
// handed to every window as start-up does. Make it after entering the directory; the windows
// use it while it lives.
#pragma once

#include "app/windows.h"
#include "store/data_format.h"
#include "store/folder.h"

namespace testing_support {

class WindowBook {
  public:
    WindowBook() : folder_(store::realFileSystem(), store::programFolder) {
        handBookToWindows(folder_);
    }
    const store::Folder& folder() const { return folder_; }

  private:
    store::Folder folder_;
};

}  // namespace testing_support
