/*
 * Runs the export window, whose widgets hold the state: the file field has the path, the round
 * buttons the format. A path from the chooser goes through showFile, which brings the format and
 * the replace notice into line with it; formatChosen works the other way and changes the path to
 * suit the format. runExport then reads both and writes the book that setExportBook stored.
 */
#include "windows/export/export_commands.h"

#include <FL/Fl.H>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "windows/export/contact_export.h"
#include "windows/export/export_window.h"

namespace {

// The book, opened once at start-up.
const store::Folder* windowBook = nullptr;

// The chosen format, as the round buttons show it.
interchange::Format chosenFormat() {
    return exportCsvButton->value() != 0 ? interchange::Format::csv : interchange::Format::vcard;
}

void showFormat(interchange::Format format) {
    // Both buttons are set, since value() on one FLTK button does not clear the other.
    exportVcardButton->value(format == interchange::Format::vcard ? 1 : 0);
    exportCsvButton->value(format == interchange::Format::csv ? 1 : 0);
}

// Puts `path` into the window, with the format that its extension asks for (the one chosen
// before when it asks for none).
void showFile(const std::string& path) {
    exportFileOutput->value(path.c_str());
    // The cursor goes to the end, so that a long path shows its file name.
    exportFileOutput->position(exportFileOutput->size());
    showFormat(contacts::formatOfName(path, chosenFormat()));
    struct stat status {};
    // Anything that stat finds at the path brings up the notice; when stat fails, for whatever
    // reason, it is hidden.
    if (::stat(path.c_str(), &status) == 0) {
        exportReplaceBox->show();
    } else {
        exportReplaceBox->hide();
    }
    exportWindow->redraw();
}

// Asks for the file; false when the user cancels.
bool askForFile() {
    const std::string current = exportFileOutput->value();
    const char* chosen =
        dialogs::chooseFile("Export contacts to:", "vCard (*.vcf)\tCSV (*.csv)\tAll files (*)",
                            current.empty() ? "friends.vcf" : current.c_str(), 0);
    if (chosen == nullptr) {
        return false;
    }
    showFile(chosen);
    return true;
}

}  // namespace

void setExportBook(const store::Folder& book) {
    // Only the address is kept, and runExport dereferences it, so this call has to come before the
    // first export.
    windowBook = &book;
}

void exportContacts(Fl_Widget* /*widget*/, void* /*data*/) {
    exportFileOutput->value("");
    // Sets the format that a name without a known extension falls back to in showFile.
    showFormat(interchange::Format::vcard);
    if (askForFile()) {
        exportWindow->show();
    }
}

void chooseExportFile() {
    askForFile();
}

void formatChosen() {
    std::string path = exportFileOutput->value();
    const interchange::Format format = chosenFormat();
    const interchange::Format named = contacts::formatOfName(path, format);
    const std::size_t dot = path.find_last_of('.');
    // With vCard chosen, "a.csv" becomes "a.vcf". "a.txt" asks for no format, so formatOfName
    // returns the chosen one and the name stays. showFile also looks again whether the new name
    // exists.
    if (named != format && dot != std::string::npos) {
        path = path.substr(0, dot) + (format == interchange::Format::csv ? ".csv" : ".vcf");
        showFile(path);
    }
}

void runExport() {
    const std::string path = exportFileOutput->value();
    if (path.empty()) {
        askForFile();
        return;
    }
    // Fl::check below handles events in the middle of the export, so a press on these buttons
    // could otherwise start a second one or close the window.
    exportButton->deactivate();
    exportCancelButton->deactivate();
    exportChooseButton->deactivate();
    // A large book takes a while: the windows repaint meanwhile.
    auto lastRepaint = std::chrono::steady_clock::now();
    const contacts::ExportResult result =
        contacts::exportBook(*windowBook, path, chosenFormat(), [&lastRepaint] {
            // Repaints at most once in 40 ms, since `between` runs after each piece written. The
            // time is taken again after Fl::check, so its own duration does not count.
            if (std::chrono::steady_clock::now() - lastRepaint >= std::chrono::milliseconds(40)) {
                Fl::check();
                lastRepaint = std::chrono::steady_clock::now();
            }
        });
    // Done before the result is looked at, so that the window is usable again after a failure.
    exportButton->activate();
    exportCancelButton->activate();
    exportChooseButton->activate();
    if (!result.ok) {
        dialogs::alert(result.message.c_str());
        return;
    }
    exportWindow->hide();
    showMainWindow();
    dialogs::message(result.message.c_str());
}

void cancelExport() {
    exportWindow->hide();
    showMainWindow();
}
