// The program's windows, built once per test program, in a fresh current directory per test,
// with every message box and the file chooser answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "tests/support/files.h"
#include "tests/windows/window_book.h"

namespace testing_support {

class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // What the program said, in order: "ask: ...", "message: ...", "alert: ...",
    // "choose: ...".
    std::vector<std::string> said;
    // The answer to every question (1 is Yes).
    int answer = 1;
    // The chooser's answer; nullptr cancels.
    const char* chosenFile = nullptr;
    // Runs inside a message box, while the program waits for it to be closed.
    std::function<void()> duringMessage;

    InTempDir dir;
    WindowBook book;

  private:
    dialogs::Handlers previous_;
};

}  // namespace testing_support
