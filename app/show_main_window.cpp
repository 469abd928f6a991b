/*
 * Shows the main window, which makeWindows() must have built before.
 */
#include "app/show_main_window.h"

#include "app/main_window.h"

void showMainWindow() {
    mainWindow->show();
}
