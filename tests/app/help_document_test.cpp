// The help document in the help viewer, laid out as the viewer lays it: nothing in it (a picture
// of a window, a line of an example) is wider than the viewer, which would lay every paragraph
// as wide and put half of each line out of sight.
#include <gtest/gtest.h>

// After the test framework: X11's headers, through FLTK's, define macros that clash with its
// names.
#include <FL/Fl.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/fl_draw.H>

#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string programDir = QUORVELIN_PROGRAM_DIR;

// The viewer inside the dialog's window.
Fl_Help_View* viewIn(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
        if (auto* view = dynamic_cast<Fl_Help_View*>(group->child(i))) {
            return view;
        }
        if (auto* inner = group->child(i)->as_group()) {
            if (Fl_Help_View* view = viewIn(inner)) {
                return view;
            }
        }
    }
    return nullptr;
}

// What in the document is wider than `room`: its pictures, and the lines of its <pre> blocks in
// the viewer's fixed font.
std::string widerThan(int room, int textSize) {
    std::ifstream in(programDir + "/Quorvelin.help.html");
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string found;
    for (std::size_t at = html.find("<img src=\""); at != std::string::npos;
         at = html.find("<img src=\"", at + 1)) {
        const std::size_t start = at + 10;
        const std::string name = html.substr(start, html.find('"', start) - start);
        std::string path = programDir;
        path += "/";
        path += name;
        if (Fl_Shared_Image* image = Fl_Shared_Image::get(path.c_str())) {
            if (image->w() > room) {
                found += name + " is " + std::to_string(image->w()) + " wide\n";
            }
            image->release();
        }
    }
    fl_font(FL_COURIER, textSize);
    for (std::size_t at = html.find("<pre>"); at != std::string::npos;
         at = html.find("<pre>", at + 1)) {
        const std::size_t end = html.find("</pre>", at);
        std::size_t line = at + 5;
        while (line < end) {
            const std::size_t lineEnd = std::min(html.find('\n', line), end);
            const std::string text = html.substr(line, lineEnd - line);
            int w = 0;
            int h = 0;
            fl_measure(text.c_str(), w, h, 0);
            if (w > room) {
                found += "\"" + text + "\" is " + std::to_string(w) + " wide\n";
            }
            line = lineEnd + 1;
        }
    }
    return found;
}

TEST(HelpDocument, IsNoWiderThanTheViewer) {
    fl_open_display();
    fl_register_images();
    Fl_Help_Dialog dialog;
    dialog.load((programDir + "/Quorvelin.help.html").c_str());
    dialog.show();
    Fl_Help_View* view = nullptr;
    for (Fl_Window* w = Fl::first_window(); w != nullptr && view == nullptr;
         w = Fl::next_window(w)) {
        view = viewIn(w);
    }
    ASSERT_NE(view, nullptr);
    Fl::check();
    // The viewer's own layout: the scrollbar below comes up only for a document wider than it.
    const Fl_Scrollbar* below = nullptr;
    for (int i = 0; i < view->children(); ++i) {
        const auto* bar = dynamic_cast<const Fl_Scrollbar*>(view->child(i));
        if (bar != nullptr && bar->type() == FL_HORIZONTAL) {
            below = bar;
        }
    }
    ASSERT_NE(below, nullptr);
    EXPECT_FALSE(below->visible())
        << "laid out wider than the viewer; wider than its " << view->w() << " pixels:\n"
        << widerThan(view->w() - Fl::scrollbar_size(), view->textsize());
    dialog.hide();
}

}  // namespace
