// The main window's menu: Import contacts..., Export contacts..., Trash..., Undo, Find
// duplicates..., Birthdays ahead..., and Sync now while the book's folder holds the sync's
// configuration.
#pragma once

#include <string_view>

class Fl_Menu_Item;
class Fl_Widget;

// The menu's entries, with Sync now shown or hidden as the book's folder is now. The array ends
// with an empty entry, as FLTK's menus do.
Fl_Menu_Item* mainMenu();

// Pops the menu up at x, y in `window` and runs the entry chosen (if any).
void popUpMainMenu(Fl_Widget* window, int x, int y);

// Runs the entry whose shortcut the current key event is; false when it is none.
bool runMenuShortcut(Fl_Widget* window);

// Whether the current key event opens the menu: the Menu key, or Shift+F10.
bool isMenuKey();

// What was dropped on the main window (the text of FLTK's paste event): contact files named by
// a text/uri-list, or vCard text, shown in the import window; anything else is told in an alert.
void takeDrop(std::string_view text);
