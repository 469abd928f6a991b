#include "windows/help/help_viewer.h"

#include <FL/Fl.H>
#include <FL/Fl_Help_Dialog.H>

#include <memory>

#include "gui/show_main_window.h"

void showHelp(Fl_Button* /*button*/, void* /*data*/) {
    auto dialog = std::make_unique<Fl_Help_Dialog>();
    dialog->load(helpDocumentName);
    dialog->show();
    while (dialog->visible() != 0) {
        Fl::wait();
    }
    dialog.reset();
    // The user may have closed the main window meanwhile: this maps it again.
    showMainWindow();
}
