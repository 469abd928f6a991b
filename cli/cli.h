// quorvelin-cli: the address book from the command line, through the same store code as the
// windows (the folder lock, the durable append and rewrite, the recovery at start).
//
// Usage: quorvelin-cli [--dir DIR] COMMAND [ARGUMENTS]. Everything here works on streams and
// the book's folder, opened once (store/folder.h), so that tests call it directly; main.cpp only
// passes the process's arguments, environment and standard streams. File names on the command
// line are the user's, taken from the current directory as every program takes them.
#pragma once

#include <csignal>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/folder.h"

namespace cli {

// Exit statuses.
inline constexpr int success = 0;
inline constexpr int failure = 1;  // a failure, or (check, query) something found wanting
inline constexpr int usageError = 2;

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// What the default folder depends on: $HOME and $XDG_DATA_HOME (empty when unset).
struct Environment {
    std::string home;
    std::string xdgDataHome;
};

// What a command works on: the book's folder, opened.
using Book = store::Folder;

// One command: its name, its arguments and a line about it for --help, and the function that
// runs it on the book with the arguments after its name. Adding a command is adding one entry
// to commands().
struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(const std::vector<std::string>& args, Io& io, const Book& book);
};
const std::vector<Command>& commands();

// Runs quorvelin-cli with `args` (the arguments after the program's name): finds the folder,
// opens it, puts back what a change cut off left (except for check, which changes nothing), and
// runs the command. Returns the exit status.
int run(const std::vector<std::string>& args, Io io, const Environment& environment);

// The folder that the installed quorvelin command gives this user: $XDG_DATA_HOME/quorvelin
// when XDG_DATA_HOME is absolute, else $HOME/.local/share/quorvelin. Empty, with `problem`
// set, when neither is absolute.
std::string defaultFolder(const Environment& environment, std::string& problem);

// A stop asked by a signal. main.cpp hands SIGTERM and SIGINT to stopSignal(): while a command
// listens (a StopListener lives: import --preview and --progress, which the import window
// stops with SIGTERM), the command stops at its next piece and takes back what it wrote;
// otherwise the signal ends the process as it would without a handler.
void stopSignal(int signal);
bool stopAsked();
class StopListener {
  public:
    StopListener();
    ~StopListener();
    StopListener(const StopListener&) = delete;
    StopListener& operator=(const StopListener&) = delete;
};

// For the commands: a usage error of `command` (message, then its usage line); returns 2.
int usage(Io& io, const char* command, const std::string& problem);
// "quorvelin-cli: <message>" on standard error; returns 1.
int fail(Io& io, const std::string& message);

// A friend's number as search, duplicates and check count them: a whole number from 1.
bool parseFriendNumber(const std::string& text, std::uint64_t& number);

// The commands, in cli/contacts.cpp, cli/book.cpp, cli/friend.cpp, cli/trash.cpp,
// cli/sync.cpp and cli/tidy.cpp.
int importCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int exportCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int queryCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int searchCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int addCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int showCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int replaceCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int deleteCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int statsCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int checkCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int trashCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int restoreCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int vdirCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int duplicatesCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int mergeCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int undoCommand(const std::vector<std::string>& args, Io& io, const Book& book);
int birthdaysCommand(const std::vector<std::string>& args, Io& io, const Book& book);
// export --format ics: the birthdays and anniversaries as a calendar, to `output` or standard
// output.
int exportCalendar(Io& io, const Book& book, const std::optional<std::string>& output);
int syncCommand(const std::vector<std::string>& args, Io& io, const Book& book);

}  // namespace cli
