#include "gui/dialogs.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>

#include <utility>

namespace dialogs {

namespace {

Handlers& current() {
    static Handlers handlers = fltkHandlers();
    return handlers;
}

}  // namespace

Handlers fltkHandlers() {
    Handlers h;
    // fl_ask gives the two buttons "No" and "Yes" that the program's questions are worded for;
    // FLTK marks it deprecated only to steer new code to fl_choice.
    h.ask = [](const char* question) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return fl_ask("%s", question);
#pragma GCC diagnostic pop
    };
    h.message = [](const char* text) { fl_message("%s", text); };
    h.alert = [](const char* text) { fl_alert("%s", text); };
    h.chooseFile = [](const char* msg, const char* pattern, const char* fileName, int relative) {
        return static_cast<const char*>(fl_file_chooser(msg, pattern, fileName, relative));
    };
    return h;
}

Handlers setHandlers(Handlers handlers) {
    std::swap(current(), handlers);
    return handlers;
}

int ask(const char* question) {
    return current().ask(question);
}
void message(const char* text) {
    current().message(text);
}
void alert(const char* text) {
    current().alert(text);
}
const char* chooseFile(const char* message, const char* pattern, const char* fileName,
                       int relative) {
    return current().chooseFile(message, pattern, fileName, relative);
}

}  // namespace dialogs
