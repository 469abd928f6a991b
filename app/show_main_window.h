// The one thing the other windows need of the main window: when one of them closes, it shows the
// main window again, which brings it to the front. Declared on its own so that the windows of
// search/ and store/ do not include the main window, which includes them.
#pragma once

void showMainWindow();
