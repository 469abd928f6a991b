// quorvelin-cli: the address book from the command line, through the same store code as the
// windows (the folder lock, the durable append and rewrite, the recovery at start).
//
// Usage: quorvelin-cli [--dir DIR] COMMAND [ARGUMENTS]. Everything here works on streams and
// the current directory, so that tests call it directly; main.cpp only passes the process's
// arguments, environment and standard streams.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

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

// One command: its name, its arguments and a line about it for --help, and the function that
// runs it in the book's folder with the arguments after its name. Adding a command is adding
// one entry to commands().
struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(const std::vector<std::string>& args, Io& io);
};
const std::vector<Command>& commands();

// Runs quorvelin-cli with `args` (the arguments after the program's name): finds the folder,
// changes into it, puts back what a change cut off left (except for check, which changes
// nothing), and runs the command. Returns the exit status.
int run(const std::vector<std::string>& args, Io io, const Environment& environment);

// The folder that the installed quorvelin command gives this user: $XDG_DATA_HOME/quorvelin
// when XDG_DATA_HOME is absolute, else $HOME/.local/share/quorvelin. Empty, with `problem`
// set, when neither is absolute.
std::string defaultFolder(const Environment& environment, std::string& problem);

// A file named on the command line as the user meant it: a relative name is taken from the
// directory the program was started in, not from the book's folder the commands run in.
std::string fromStart(const std::string& path);

// For the commands: a usage error of `command` (message, then its usage line); returns 2.
int usage(Io& io, const char* command, const std::string& problem);
// "quorvelin-cli: <message>" on standard error; returns 1.
int fail(Io& io, const std::string& message);

// The commands, in cli/contacts.cpp, cli/book.cpp and cli/trash.cpp.
int importCommand(const std::vector<std::string>& args, Io& io);
int exportCommand(const std::vector<std::string>& args, Io& io);
int queryCommand(const std::vector<std::string>& args, Io& io);
int searchCommand(const std::vector<std::string>& args, Io& io);
int addCommand(const std::vector<std::string>& args, Io& io);
int statsCommand(const std::vector<std::string>& args, Io& io);
int checkCommand(const std::vector<std::string>& args, Io& io);
int trashCommand(const std::vector<std::string>& args, Io& io);
int restoreCommand(const std::vector<std::string>& args, Io& io);

}  // namespace cli
