// The real program, started in a program directory under X: adding friends as a person would,
// and the start after a change that was cut off.
#include <gtest/gtest.h>

#include <string>

#include "gui/version.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/x11.h"

namespace {

using namespace testing_support;

const char* const mainTitle = QUORVELIN_MAIN_TITLE;
const char* const insertTitle = "Insert New";

// New, then a click into the text field; returns the insert window.
unsigned long openInsertWindow(unsigned long mainWindow) {
    clickPlace(mainWindow, "newButton");
    const unsigned long window = waitForWindow(insertTitle);
    if (window != 0) {
        clickPlace(window, "insertText");
    }
    return window;
}

TEST(AddingFriends, TypedLinesOkCancelAndNewAgain) {
    ProgramDir dir;
    Process program(dir.path(), dir.executable());
    const unsigned long mainWindow = waitForWindow(mainTitle);
    ASSERT_NE(mainWindow, 0u) << "the main window did not appear";

    unsigned long insert = openInsertWindow(mainWindow);
    ASSERT_NE(insert, 0u) << "New did not open the insert window";
    typeText(insert, "Ann");
    pressKeys(insert, "Return");
    typeText(insert, "555 1234");
    clickPlace(insert, "insertOkButton");
    ASSERT_TRUE(waitForWindowGone(insertTitle));
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann\n555 1234|");

    insert = openInsertWindow(mainWindow);
    ASSERT_NE(insert, 0u);
    typeText(insert, "Bob");
    clickPlace(insert, "insertCancelButton");
    ASSERT_TRUE(waitForWindowGone(insertTitle));
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann\n555 1234|");

    // The field is empty again: only the new text is stored.
    insert = openInsertWindow(mainWindow);
    ASSERT_NE(insert, 0u);
    typeText(insert, "Carl");
    clickPlace(insert, "insertOkButton");
    ASSERT_TRUE(waitForWindowGone(insertTitle));
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann\n555 1234|Carl|");

    pressKeys(mainWindow, "x");
    EXPECT_EQ(program.waitExit(), 0);
    EXPECT_FALSE(exists(dir / "Quorvelin.BAK"));
}

TEST(StartingAfterACutOffChange, LoneBackupIsPutBackWithoutAWord) {
    ProgramDir dir;
    writeFile(dir / "Quorvelin.BAK", "Ann|Bob|");
    writeFile(dir / "Quorvelin.new", "Bob|");
    Process program(dir.path(), dir.executable());
    const unsigned long mainWindow = waitForWindow(mainTitle);
    ASSERT_NE(mainWindow, 0u) << "the main window did not appear";
    EXPECT_EQ(readFile(dir / "Quorvelin.dat"), "Ann|Bob|");
    EXPECT_FALSE(exists(dir / "Quorvelin.BAK"));
    EXPECT_FALSE(exists(dir / "Quorvelin.new"));
    pressKeys(mainWindow, "x");
    EXPECT_EQ(program.waitExit(), 0);
}

}  // namespace
