#include "interchange/ui/import_commands.h"

#include <FL/Fl.H>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "gui/statics.h"
#include "interchange/ui/import_window.h"

namespace {

enum class Phase { idle, reading, previewed, importing };
Phase phase = Phase::idle;
// The sources that the window shows.
std::vector<contacts::ImportSource> shown;
// Sources that came while the window was busy with others, in the order they came.
std::deque<std::vector<contacts::ImportSource>> waiting;
// Cancel was pressed while the sources were read or imported.
std::atomic<bool> stopAsked{false};

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// Runs `work` (the preview or the import: reading the files and the book, writing the book,
// flushing it, none of which touches a window) on a thread of its own, while this thread runs
// the event loop: the windows repaint, the progress bar follows the bytes read, and Cancel
// works, also while the book is flushed to the disk, which no piece of the work can be cut
// into. Returns the work's result once it is done.
template <typename Result, typename Work>
Result whileTheWindowsRun(const Work& work) {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> finished{false};
    Result result;
    std::thread worker([&] {
        result = work([&](std::uint64_t doneNow, std::uint64_t totalNow) {
            done = doneNow;
            total = totalNow;
            return !stopAsked.load();
        });
        finished = true;
    });
    while (!finished.load()) {
        Fl::wait(0.02);
        const std::uint64_t whole = total.load();
        const double part =
            whole > 0 ? static_cast<double>(done.load()) / static_cast<double>(whole) : 0.0;
        importProgress->value(static_cast<float>(100.0 * std::min(part, 1.0)));
    }
    worker.join();
    return result;
}

void startWork(Phase next, const char* what) {
    phase = next;
    stopAsked = false;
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

void showPreview(const contacts::ImportPreview& preview) {
    std::string counts =
        preview.toAdd == 0 ? std::string("No friend will be added")
                           : plural(preview.toAdd, "friend will be added", "friends will be added");
    counts +=
        "; " + std::to_string(preview.alreadyInBook) + " already in the book; " +
        plural(preview.unreadable, "card or row cannot be read.", "cards or rows cannot be read.");
    importCountsBox->copy_label(counts.c_str());
    importDetails->clear();
    if (preview.unreadable > 0) {
        importDetails->add("@bCannot be read:");
        for (const std::string& problem : preview.problems) {
            importDetails->add(("@." + problem).c_str());
        }
        if (preview.unreadable > preview.problems.size()) {
            importDetails->add(("@.... and " +
                                std::to_string(preview.unreadable - preview.problems.size()) +
                                " more")
                                   .c_str());
        }
    }
    if (!preview.firstNames.empty()) {
        importDetails->add(preview.friends > preview.firstNames.size() ? "@bThe first friends:"
                                                                       : "@bThe friends:");
        for (const std::string& name : preview.firstNames) {
            importDetails->add(("@." + name).c_str());
        }
    }
    if (preview.toAdd > 0) {
        importButton->activate();
    }
}

}  // namespace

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
    const store::Folder book = programBook();
    const auto preview =
        whileTheWindowsRun<contacts::ImportPreview>([&book](const contacts::Progress& progress) {
            return contacts::previewImport(book, shown, progress);
        });
    importProgress->hide();
    if (preview.stopped) {
        closeWindow();
        return;
    }
    if (!preview.ok) {
        closeWindow();
        dialogs::alert((preview.error + ". Nothing can be imported from it.").c_str());
        return;
    }
    phase = Phase::previewed;
    showPreview(preview);
}

void startImport(Fl_Return_Button* /*button*/, void* /*data*/) {
    if (phase != Phase::previewed) {
        return;
    }
    startWork(Phase::importing, "Importing...");
    const store::Folder book = programBook();
    const auto result =
        whileTheWindowsRun<contacts::ImportResult>([&book](const contacts::Progress& progress) {
            return contacts::runImport(book, shown, progress);
        });
    closeWindow();
    switch (result.status) {
        case contacts::ImportResult::Status::imported:
        case contacts::ImportResult::Status::stopped:
            dialogs::message(result.message.c_str());
            break;
        case contacts::ImportResult::Status::failed:
            dialogs::alert(result.message.c_str());
            break;
    }
}

void cancelImport(Fl_Button* /*button*/, void* /*data*/) {
    if (importBusy()) {
        stopAsked = true;
        return;
    }
    closeWindow();
}
