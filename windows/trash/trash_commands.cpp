#include "windows/trash/trash_commands.h"

#include <string>
#include <string_view>
#include <vector>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "gui/wrap_lines.h"
#include "store/trash.h"
#include "store/trash_listing.h"
#include "store/trash_restore.h"
#include "windows/trash/trash_window.h"

namespace {

// The book, opened once at start-up.
const store::Folder* windowBook = nullptr;

// The entries the window shows, newest first: entries[0] is the first line, number 1.
std::vector<store::TrashEntry> entries;

// Reads the trash again and shows it; `status` goes below the text. False when it cannot be
// read (an alert has told why).
bool reload(const std::string& status) {
    store::TrashListing listing = store::listTrash(*windowBook);
    if (listing.outcome.failed()) {
        dialogs::alert(listing.outcome.message().c_str());
        return false;
    }
    entries = std::move(listing.entries);
    trashList->clear();
    // One line per entry, as `quorvelin-cli trash` lists them.
    const std::string text = store::trashListingText(entries);
    if (!entries.empty()) {
        const int room = gui::lineRoom(trashList);
        const auto width = [](std::string_view piece) { return gui::textWidth(trashList, piece); };
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // The list shows as much of a first line as fits; the whole text shows below it.
            const std::string line =
                gui::shortenLine(std::string_view(text).substr(start, end - start), room, width);
            trashList->add(("@." + line).c_str());
            start = end == std::string::npos ? text.size() : end + 1;
        }
    }
    trashText->buffer()->text("");
    trashRestoreButton->deactivate();
    if (entries.empty()) {
        trashEmptyButton->deactivate();
    } else {
        trashEmptyButton->activate();
    }
    std::string said = status;
    if (entries.empty()) {
        said += said.empty() ? "The trash is empty." : " The trash is empty.";
    }
    if (listing.outcome.hasMessage()) {
        said += (said.empty() ? "" : " ") + listing.outcome.message();
    }
    trashStatusBox->copy_label(said.c_str());
    return true;
}

// The number of the selected entry, counted from 1; 0 when none is selected.
int selected() {
    const int line = trashList->value();
    return line >= 1 && static_cast<std::size_t>(line) <= entries.size() ? line : 0;
}

}  // namespace

void setTrashBook(const store::Folder& book) {
    windowBook = &book;
}

void openTrashWindow(Fl_Widget* /*widget*/, void* /*data*/) {
    if (reload("")) {
        trashWindow->show();
    }
}

void showTrashEntry() {
    const int number = selected();
    if (number == 0) {
        trashText->buffer()->text("");
        trashRestoreButton->deactivate();
        return;
    }
    const std::string& text = entries[static_cast<std::size_t>(number) - 1].text;
    // The text as it is, NUL bytes and all, up to the display's own rules.
    trashText->buffer()->text(text.c_str());
    trashRestoreButton->activate();
}

void restoreTrashEntry() {
    const int number = selected();
    if (number == 0) {
        return;
    }
    const store::Outcome restored =
        store::restoreFromTrash(*windowBook, static_cast<std::size_t>(number));
    if (restored.hasMessage()) {
        dialogs::alert(restored.message().c_str());
    }
    reload(restored.changed() ? "The friend is back at the end of the address book." : "");
}

void emptyTheTrash() {
    if (entries.empty()) {
        return;
    }
    const std::string question =
        "Empty the trash? Its " +
        (entries.size() == 1 ? std::string("entry is")
                             : std::to_string(entries.size()) + " entries are") +
        " deleted for good.";
    if (dialogs::ask(question.c_str()) != 1) {
        return;
    }
    const store::Outcome emptied = store::emptyTrash(*windowBook);
    if (emptied.hasMessage()) {
        dialogs::alert(emptied.message().c_str());
    }
    reload(emptied.changed() ? "The trash was emptied." : "");
}

void closeTrashWindow() {
    trashWindow->hide();
    showMainWindow();
}
