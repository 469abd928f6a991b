#include "windows/import/import_commands.h"

#include <FL/Fl.H>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "gui/child_process.h"
#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "gui/wrap_lines.h"
#include "store/outcome.h"
#include "store/recovery.h"
#include "windows/import/import_window.h"

namespace {

// The book, opened once at start-up.
const store::Folder* windowBook = nullptr;

enum class Phase { idle, reading, previewed, importing };
Phase phase = Phase::idle;
// The sources that the window shows.
std::vector<contacts::ImportSource> shown;
// Sources that came while the window was busy with others, in the order they came.
std::deque<std::vector<contacts::ImportSource>> waiting;
// quorvelin-cli reading the sources (import --preview) or importing them (import --progress).
gui::ChildProcess child;
// What it printed besides its progress: the preview's lines, or the import's summary.
std::vector<std::string> said;

using store::plural;

// A line of the child: "DONE TOTAL" moves the progress bar, any other is kept.
void takeLine(const std::string& line) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        char* end = nullptr;
        const unsigned long long done = std::strtoull(line.c_str(), &end, 10);
        const unsigned long long total = std::strtoull(end, nullptr, 10);
        const double part =
            total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
        // Whole percents: the bar is drawn again only when it moves, not for every line.
        const float percent = std::floor(static_cast<float>(100.0 * std::min(part, 1.0)));
        if (percent != importProgress->value()) {
            importProgress->value(percent);
        }
        return;
    }
    said.push_back(line);
}

// What the child wrote on its standard error, without the program's name before each line.
std::string childErrors() {
    std::string text;
    const std::string& errors = child.errors();
    constexpr std::string_view name = "quorvelin-cli: ";
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) {
            end = errors.size();
        }
        std::string_view line = std::string_view(errors).substr(start, end - start);
        if (line.substr(0, name.size()) == name) {
            line.remove_prefix(name.size());
        }
        text.append(line);
        text += '\n';
        start = end + 1;
    }
    return text;
}

// Why the child failed when it said nothing: how it ended.
std::string howItEnded(int status) {
    return WIFEXITED(status)
               ? "quorvelin-cli failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")."
               : "quorvelin-cli was ended by signal " + std::to_string(WTERMSIG(status)) + ".";
}

// Starts quorvelin-cli import with `options` on the shown sources, in the book's folder; the
// dropped text comes on its standard input. Empty, or why it could not start.
std::string runCli(std::initializer_list<const char*> options, void (*ended)(int status)) {
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) {
        return std::string("the book's folder: ") + std::strerror(errno);
    }
    std::vector<std::string> args = {"quorvelin-cli", "--dir", folder, "import"};
    args.insert(args.end(), options.begin(), options.end());
    int input = -1;
    std::string failed;
    for (const contacts::ImportSource& source : shown) {
        if (!source.path.empty()) {
            continue;
        }
        // The text, in memory that the child reads as a file from its start.
        input = ::memfd_create("dropped text", MFD_CLOEXEC);
        if (input < 0) {
            return std::string("the dropped text: ") + std::strerror(errno);
        }
        for (std::size_t at = 0; at < source.text.size();) {
            const ssize_t n = ::write(input, source.text.data() + at, source.text.size() - at);
            if (n < 0 && errno != EINTR) {
                failed = std::string("the dropped text: ") + std::strerror(errno);
                break;
            }
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        ::lseek(input, 0, SEEK_SET);
        args.insert(args.end(), {"--stdin-name", source.name});
        break;
    }
    args.emplace_back("--");
    for (const contacts::ImportSource& source : shown) {
        args.push_back(source.path.empty() ? std::string("-") : source.path);
    }
    said.clear();
    if (failed.empty()) {
        failed = child.start(gui::cliProgram(), args, input, true, {takeLine, ended});
    }
    if (input >= 0) {
        ::close(input);
    }
    return failed;
}

void startWork(Phase next, const char* what) {
    phase = next;
    importButton->deactivate();
    importProgress->minimum(0);
    importProgress->maximum(100);
    importProgress->value(0);
    importProgress->label(what);
    importProgress->show();
}

void closeWindow();

void showNextWaiting(void* /*data*/) {
    if (phase != Phase::idle || waiting.empty()) {
        return;
    }
    // After the message that told the last result.
    if (Fl::modal() != nullptr) {
        Fl::repeat_timeout(0.2, showNextWaiting);
        return;
    }
    std::vector<contacts::ImportSource> next = std::move(waiting.front());
    waiting.pop_front();
    previewContacts(std::move(next));
}

void closeWindow() {
    phase = Phase::idle;
    shown.clear();
    importWindow->hide();
    showMainWindow();
    if (!waiting.empty()) {
        Fl::add_timeout(0.0, showNextWaiting);
    }
}

// Adds `line` to the details, on as many lines as it needs to be seen whole, the lines after
// the first set in.
void addDetail(const std::string& line) {
    const int room = gui::lineRoom(importDetails);
    const auto width = [](std::string_view text) { return gui::textWidth(importDetails, text); };
    for (const std::string& part : gui::wrapLine(line, room, width, "    ")) {
        importDetails->add(("@." + part).c_str());
    }
}

// The preview as the child printed it: "friends: N", "to add: N", "already in the book: N",
// "unreadable: N", then "problem: FILE:LINE: reason" and "friend: first line" lines.
void showPreview() {
    std::uint64_t friends = 0;
    std::uint64_t toAdd = 0;
    std::uint64_t alreadyInBook = 0;
    std::uint64_t unreadable = 0;
    std::vector<std::string> problems;
    std::vector<std::string> firstNames;
    for (const std::string& line : said) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        const std::uint64_t number = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "friends") {
            friends = number;
        } else if (key == "to add") {
            toAdd = number;
        } else if (key == "already in the book") {
            alreadyInBook = number;
        } else if (key == "unreadable") {
            unreadable = number;
        } else if (key == "problem") {
            problems.push_back(value);
        } else if (key == "friend") {
            firstNames.push_back(value);
        }
    }
    std::string counts = toAdd == 0
                             ? std::string("No friend will be added")
                             : plural(toAdd, "friend will be added", "friends will be added");
    counts += "; " + std::to_string(alreadyInBook) + " already in the book; " +
              plural(unreadable, "card or row cannot be read.", "cards or rows cannot be read.");
    importCountsBox->copy_label(counts.c_str());
    importDetails->clear();
    if (unreadable > 0) {
        importDetails->add("@bCannot be read:");
        for (const std::string& problem : problems) {
            addDetail(problem);
        }
        if (unreadable > problems.size()) {
            importDetails->add(
                ("@.... and " + std::to_string(unreadable - problems.size()) + " more").c_str());
        }
    }
    if (!firstNames.empty()) {
        importDetails->add(friends > firstNames.size() ? "@bThe first friends:" : "@bThe friends:");
        for (const std::string& name : firstNames) {
            addDetail(name);
        }
    }
    if (toAdd > 0) {
        importButton->activate();
    }
}

void previewEnded(int status) {
    importProgress->hide();
    if (child.stopAsked()) {
        closeWindow();
        return;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = childErrors();
        why = why.empty() ? "The preview failed: " + howItEnded(status)
                          : why.substr(0, why.size() - 1);
        closeWindow();
        dialogs::alert(why.c_str());
        return;
    }
    phase = Phase::previewed;
    showPreview();
}

void importEnded(int status) {
    const bool imported = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!imported) {
        // Whatever a child cut off left in the book is taken back now, as the next start would.
        const store::Outcome recovered = store::recoverDataFile(*windowBook);
        closeWindow();
        if (child.stopAsked() && !recovered.failed()) {
            dialogs::message("The import was stopped. Nothing was imported.");
            return;
        }
        std::string why = childErrors();
        why = why.empty() ? "The import failed: " + howItEnded(status) + " Nothing was imported."
                          : why.substr(0, why.size() - 1);
        if (recovered.hasMessage()) {
            why += '\n' + recovered.message();
        }
        dialogs::alert(why.c_str());
        return;
    }
    std::string told;
    for (const std::string& line : said) {
        told += line + '\n';
    }
    told += childErrors();
    closeWindow();
    dialogs::message(told.c_str());
}

}  // namespace

void setImportBook(const store::Folder& book) {
    windowBook = &book;
}

bool importBusy() {
    return phase == Phase::reading || phase == Phase::importing;
}

void importContacts(Fl_Widget* /*widget*/, void* /*data*/) {
    const char* chosen = dialogs::chooseFile(
        "Import contacts from:", "Contacts (*.{vcf,vcard,csv,VCF,VCARD,CSV})\tAll files (*)",
        nullptr, 0);
    if (chosen == nullptr) {
        return;
    }
    previewContacts({contacts::ImportSource::file(chosen)});
}

void previewContacts(std::vector<contacts::ImportSource> sources) {
    if (sources.empty()) {
        return;
    }
    if (phase != Phase::idle) {
        waiting.push_back(std::move(sources));
        return;
    }
    shown = std::move(sources);
    std::string from = "From: ";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        from += (i > 0 ? ", " : "") + shown[i].name;
    }
    importFromBox->copy_label(from.c_str());
    importCountsBox->label("Reading...");
    importDetails->clear();
    startWork(Phase::reading, "Reading...");
    importWindow->show();
    const std::string failed = runCli({"--preview", "--progress"}, previewEnded);
    if (!failed.empty()) {
        importProgress->hide();
        closeWindow();
        // Nothing was read yet: what failed is the start (quorvelin-cli missing beside the
        // program, a pipe, the dropped text), not the contacts.
        dialogs::alert(("The import cannot start: " + failed + ".").c_str());
    }
}

void startImport(Fl_Return_Button* /*button*/, void* /*data*/) {
    if (phase != Phase::previewed) {
        return;
    }
    startWork(Phase::importing, "Importing...");
    const std::string failed = runCli({"--progress"}, importEnded);
    if (!failed.empty()) {
        closeWindow();
        dialogs::alert(("The import cannot start: " + failed + ". Nothing was imported.").c_str());
    }
}

void cancelImport(Fl_Button* /*button*/, void* /*data*/) {
    if (importBusy()) {
        child.stop();
        return;
    }
    closeWindow();
}
