// The one door through which the program talks to the user in message boxes and asks for file
// names. By default every call goes to FLTK's own boxes (fl_ask, fl_message, fl_alert,
// fl_file_chooser); tests put handlers of their own in place to answer them.
#pragma once

#include <functional>

namespace dialogs {

struct Handlers {
    // Asks a yes/no question; returns 1 for Yes, 0 for any other answer.
    std::function<int(const char* question)> ask;
    // Shows information with an OK button.
    std::function<void(const char* text)> message;
    // Shows an error with the alert icon.
    std::function<void(const char* text)> alert;
    // Asks for a file name; returns the chosen path, or nullptr when the user cancels.
    std::function<const char*(const char* message, const char* pattern, const char* fileName,
                              int relative)>
        chooseFile;
};

// FLTK's own message boxes and file chooser.
Handlers fltkHandlers();

// Replaces the handlers in use; returns the ones that were in use before.
Handlers setHandlers(Handlers handlers);

int ask(const char* question);
void message(const char* text);
void alert(const char* text);
const char* chooseFile(const char* message, const char* pattern, const char* fileName,
                       int relative);

}  // namespace dialogs
