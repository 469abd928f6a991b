// The book's CardDAV sync goes through vdirsyncer, which keeps the book's own vdir
// (store::bookVdirName) in step with one address book on a CardDAV server. This is what the
// sync needs of it: its configuration, written beside the book, the program run as a child
// (never through a shell) in the book's folder, and what it says it did, counted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/folder.h"
#include "store/outcome.h"

namespace bridge {

// The names the configuration gives: the pair, the vdir's storage and the server's storage.
inline constexpr const char* syncPairName = "quorvelin";
inline constexpr const char* vdirStorageName = "quorvelin_vdir";
inline constexpr const char* serverStorageName = "quorvelin_server";

// Splits a command line into words as a shell does, without expanding anything: blanks part
// the words; '...' keeps everything inside as it is; "..." too, except that a backslash keeps
// the next " \ $ or ` as it is; outside quotes a backslash keeps the next character. Nothing,
// with `problem` set, when a quote is left open or there is no word.
std::optional<std::vector<std::string>> splitCommandLine(const std::string& line,
                                                         std::string& problem);

struct SyncSettings {
    // The address book's own URL on the server, and the user's name there.
    std::string url;
    std::string username;
    // The command that prints the password, one word a string; empty: vdirsyncer asks for it
    // on the terminal each time.
    std::vector<std::string> passwordCommand;
};

// The configuration's text. Its paths are relative to the book's folder, where the sync runs
// vdirsyncer, so that the book can be moved with everything beside it. When the book and the
// server both changed a card since vdirsyncer last looked, the server's wins in the vdir: the
// sync runs vdirsyncer before the bridge, so this happens only when a card changes on the
// server while the sync runs, and the bridge then treats it as a change from the server (the
// book's text goes to the trash).
std::string vdirsyncerConfig(const SyncSettings& settings);

// Writes the configuration beside the book (store::syncConfigName, mode 0600), durably: on
// failure the old one stays as it was. A problem with `warning` set: it was written all the same.
std::optional<store::Problem> writeSyncConfig(const store::Folder& book,
                                              const SyncSettings& settings);

// Where `url` fails to be a CardDAV address book's URL vdirsyncer can use: empty when it is one.
std::string urlProblem(const std::string& url);

// What vdirsyncer says it copied and deleted, on each side.
struct CopyCounts {
    std::uint64_t added = 0;
    std::uint64_t changed = 0;
    std::uint64_t deleted = 0;
};
struct SyncCounts {
    CopyCounts toServer;
    CopyCounts toVdir;
};
// Counts one line of what vdirsyncer says ("Copying (uploading) item X to quorvelin_server",
// "Copying (updating) item X to ...", "Deleting item X from ...").
void countLine(const std::string& line, SyncCounts& counts);

// How a child process ended.
struct ChildEnd {
    int startError = 0;  // the errno of starting it (ENOENT: the program is not installed)
    int exitStatus = -1;
    int signal = 0;  // the signal that ended it, if one did
    bool succeeded() const { return startError == 0 && signal == 0 && exitStatus == 0; }
};

// Runs `argv` (argv[0] looked up in PATH) in the folder `folder`, with `environment` added
// ("NAME=value"), standard input from /dev/null and its output and errors handed to `line`, a
// line at a time, as they come. No other file of this process stays open in it.
ChildEnd runChild(const store::Folder& folder, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment,
                  const std::function<void(const std::string&)>& line);

}  // namespace bridge
