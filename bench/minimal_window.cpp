// The smallest FLTK program that shows a window: the start-up peer of the benchmarks. It is
// built with the same compiler, flags and FLTK library as the program.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

int main(int argc, char** argv) {
    Fl_Double_Window window(335, 170, "Minimal FLTK window");
    window.end();
    window.show(argc, argv);
    return Fl::run();
}
