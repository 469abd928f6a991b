/*
 * Keeps one table of entries, which the popup and the shortcuts both reach through mainMenu(), so
 * the sync entry is set before either uses it. The chosen entry's callback runs with the main
 * window as its widget. A drop goes in two steps: takeDrop() stores its sources, and a timeout
 * hands them to the import window.
 */
#include "windows/main/main_menu.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <string>
#include <utility>
#include <vector>

#include "gui/dialogs.h"
#include "windows/export/export_commands.h"
#include "windows/import/contact_import.h"
#include "windows/import/import_commands.h"
#include "windows/main/undo.h"
#include "windows/sync/sync_commands.h"
#include "windows/tidy/duplicates_commands.h"
#include "windows/trash/trash_commands.h"

namespace {

void undoEntry(Fl_Widget* /*widget*/, void* /*data*/) {
    undoLastChange();
}

// Index of the sync entry in the table below, counted from 0. It must change with the order of the
// entries, or mainMenu() would show and hide another one.
constexpr int syncEntry = 6;

Fl_Menu_Item entries[] = {
    {"&Import contacts...", FL_CTRL + 'i', importContacts, nullptr, 0, 0, 0, 12, 0},
    {"&Export contacts...", FL_CTRL + 'e', exportContacts, nullptr, 0, 0, 0, 12, 0},
    {"&Trash...", FL_CTRL + 't', openTrashWindow, nullptr, 0, 0, 0, 12, 0},
    {"&Undo", FL_CTRL + 'z', undoEntry, nullptr, 0, 0, 0, 12, 0},
    {"Find &duplicates...", 0, openDuplicatesWindow, nullptr, 0, 0, 0, 12, 0},
    {"&Birthdays ahead...", 0, showBirthdaysAhead, nullptr, 0, 0, 0, 12, 0},
    {"S&ync now", 0, syncNow, nullptr, FL_MENU_INVISIBLE, 0, 0, 12, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// What was dropped last, shown once the drop is over.
std::vector<contacts::ImportSource> dropped;

void showDropped(void* /*data*/) {
    previewContacts(std::move(dropped));
    // A vector moved from may hold anything; clearing makes it surely empty for the next drop.
    dropped.clear();
}

}  // namespace

Fl_Menu_Item* mainMenu() {
    if (syncConfigured()) {
        entries[syncEntry].show();
    } else {
        entries[syncEntry].hide();
    }
    return entries;
}

// popup() only returns the entry, or null when the menu is closed without a choice, so the
// callback is run here.
void popUpMainMenu(Fl_Widget* window, int x, int y) {
    const Fl_Menu_Item* picked = mainMenu()->popup(x, y);
    if (picked != nullptr && picked->callback() != nullptr) {
        picked->do_callback(window);
    }
}

bool runMenuShortcut(Fl_Widget* window) {
    const Fl_Menu_Item* picked = mainMenu()->test_shortcut();
    if (picked == nullptr || picked->callback() == nullptr) {
        return false;
    }
    picked->do_callback(window);
    return true;
}

bool isMenuKey() {
    const int key = Fl::event_key();
    // The mask leaves out Caps Lock and Num Lock, which would otherwise make the comparisons below
    // fail.
    const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
    return (key == FL_Menu && modifiers == 0) || (key == FL_F + 10 && modifiers == FL_SHIFT);
}

void takeDrop(std::string_view text) {
    std::vector<contacts::ImportSource> sources = contacts::sourcesOfDrop(text);
    if (sources.empty()) {
        dialogs::alert(
            "Only contact files (vCard or CSV) or the text of vCards can be dropped here.");
        return;
    }
    // The drop is still going on with the program that made it: the import window waits until
    // it is over.
    dropped = std::move(sources);
    // A delay of zero still waits for the event loop, so showDropped() runs after this handler has
    // returned.
    Fl::add_timeout(0.0, showDropped);
}
