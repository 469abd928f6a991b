// The main window as a class of its own, which adds to what main_window.fl builds, without a
// widget more or a pixel moved: the menu (the right mouse button anywhere on the window, the Menu
// key, Shift+F10, and the shortcuts of its entries) and contact files or vCard text dropped on
// the window.
#pragma once

#include <FL/Fl_Double_Window.H>

class MainWindowFrame : public Fl_Double_Window {
  public:
    using Fl_Double_Window::Fl_Double_Window;
    int handle(int event) override;
};
