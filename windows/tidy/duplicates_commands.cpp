#include "windows/tidy/duplicates_commands.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "store/data_format.h"
#include "tidy/birthdays.h"
#include "tidy/duplicates.h"
#include "tidy/merge.h"
#include "windows/report/report_commands.h"
#include "windows/tidy/duplicates_window.h"

// After the store's headers: X11's, through FLTK's, define macros that clash with their names.
#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace {

// The book, opened once at start-up.
const store::Folder* windowBook = nullptr;

// The group on display: its friends' numbers and texts as read, and what it is known by across
// merges (which change the numbers): its reasons.
std::vector<std::uint64_t> shownNumbers;
std::vector<std::string> shownTexts;
std::string shownSignature;
// The groups skipped since the window opened.
std::set<std::string> skipped;

std::string signatureOf(const tidy::Group& group) {
    std::string signature;
    for (const tidy::Why& why : group.why) {
        signature += tidy::whyText(why) + '\n';
    }
    return signature;
}

// A label's text as FLTK draws it: an '@' of an e-mail address doubled, lest the rest of the
// label be taken for the name of a symbol to draw.
std::string labelText(const std::string& text) {
    std::string label;
    for (const char c : text) {
        label += c;
        if (c == '@') {
            label += '@';
        }
    }
    return label;
}

// What a key is, without the key: "the same e-mail address".
std::string kindOf(tidy::Reason reason) {
    std::string kind = tidy::whyText(tidy::Why{reason, "", {}});
    kind.pop_back();
    return kind;
}

// Whether every friend of `group` holds each of its reasons (always so for two friends).
bool heldByAll(const tidy::Group& group) {
    return std::all_of(group.why.begin(), group.why.end(),
                       [&](const tidy::Why& why) { return tidy::linksAll(group, why); });
}

// Why the friends of `group` are shown together, with the keys they share or only what they
// are. Where a reason is not every friend's, each names the friends that hold it: "Friends 1 and
// 4 have the same e-mail address ..., 3 and 4 the same telephone number ...".
std::string whyLine(const tidy::Group& group, bool withKeys) {
    const bool byAll = heldByAll(group);
    std::string line;
    for (std::size_t i = 0; i < group.why.size(); ++i) {
        const tidy::Why& why = group.why[i];
        if (byAll) {
            line += i == 0 ? std::to_string(group.members.size()) + " friends have " : ", and ";
        } else {
            line += i == 0 ? "Friends " + tidy::numbersText(why) + " have "
                           : ", " + tidy::numbersText(why) + ' ';
        }
        line += withKeys ? tidy::whyText(why) : kindOf(why.reason);
    }
    return line + '.';
}

// Whether `label` fits in the box of the reasons, laid out as FLTK draws it.
bool fitsWhyBox(const std::string& label) {
    const Fl_Widget* box = duplicatesWhyBox;
    fl_font(box->labelfont(), box->labelsize());
    const int roomW = box->w() - Fl::box_dw(box->box());
    int w = (box->align() & FL_ALIGN_WRAP) != 0 ? roomW : 0;
    int h = 0;
    fl_measure(label.c_str(), w, h);
    return w <= roomW && h <= box->h() - Fl::box_dh(box->box());
}

// What links the friends of `group`, in the fewest words: what kinds of keys, not which.
std::string kindsLine(const tidy::Group& group) {
    std::vector<tidy::Reason> kinds;
    for (const tidy::Why& why : group.why) {
        if (std::find(kinds.begin(), kinds.end(), why.reason) == kinds.end()) {
            kinds.push_back(why.reason);
        }
    }
    std::string line =
        std::to_string(group.members.size()) + " friends are linked, two by two, by ";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        line += (i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ") + kindOf(kinds[i]);
    }
    return line + '.';
}

// The reasons of `group` as the box shows them, and what Merge does: the first of these that
// fits, each saying less (the labels above the texts say what Merge does too, and the keys are
// in the texts). A long key, or friends linked one after the other, make the line long.
std::string whyLabel(const tidy::Group& group) {
    const std::string mergeDoes =
        " Merge keeps the left one and adds the lines of the others that it does not hold.";
    const std::string withKeys = labelText(whyLine(group, true));
    const std::string withoutKeys = whyLine(group, false);
    for (const std::string& label : {withKeys + mergeDoes, withKeys, withoutKeys + mergeDoes,
                                     withoutKeys, kindsLine(group) + mergeDoes}) {
        if (fitsWhyBox(label)) {
            return label;
        }
    }
    return kindsLine(group);
}

std::string readFailed(int error) {
    return std::string(store::dataFileName) + " could not be read: " + std::strerror(error);
}

// Nothing left to show: the texts empty, only Close to press.
void showNone(const std::string& status) {
    shownNumbers.clear();
    shownTexts.clear();
    duplicatesWhyBox->copy_label("No more friends look like duplicates.");
    duplicatesFirstText->buffer()->text("");
    duplicatesOthersText->buffer()->text("");
    duplicatesMergeButton->deactivate();
    duplicatesSkipButton->deactivate();
    duplicatesStatusBox->copy_label(status.c_str());
    duplicatesWindow->redraw();
}

// Reads the book again and shows its first group not skipped, with `status` below it. Returns
// the number of groups found (skipped ones left out); -1 when the book could not be read (an
// alert has told why).
int showFirstGroup(const std::string& status) {
    const tidy::Duplicates found = tidy::findDuplicates(*windowBook);
    if (found.error != 0) {
        dialogs::alert(readFailed(found.error).c_str());
        return -1;
    }
    std::vector<const tidy::Group*> left;
    for (const tidy::Group& group : found.groups) {
        if (skipped.count(signatureOf(group)) == 0) {
            left.push_back(&group);
        }
    }
    if (left.empty()) {
        showNone(status);
        return 0;
    }
    const tidy::Group& group = *left.front();
    shownNumbers.clear();
    for (const tidy::Member& member : group.members) {
        shownNumbers.push_back(member.number);
    }
    int error = 0;
    if (!tidy::readFriends(*windowBook, shownNumbers, shownTexts, error)) {
        dialogs::alert(readFailed(error).c_str());
        return -1;
    }
    shownSignature = signatureOf(group);

    duplicatesWhyBox->copy_label(whyLabel(group).c_str());
    duplicatesFirstText->buffer()->text(
        ("Friend " + std::to_string(shownNumbers[0]) + ":\n\n" + shownTexts[0]).c_str());
    std::string others;
    for (std::size_t i = 1; i < shownTexts.size(); ++i) {
        others += (i == 1 ? "" : "\n\n") + std::string("Friend ") +
                  std::to_string(shownNumbers[i]) + ":\n\n" + shownTexts[i];
    }
    duplicatesOthersText->buffer()->text(others.c_str());
    duplicatesMergeButton->activate();
    duplicatesSkipButton->activate();
    const std::string count = left.size() == 1 ? std::string("This is the last group.")
                                               : std::to_string(left.size()) + " groups left.";
    duplicatesStatusBox->copy_label((status.empty() ? count : status + " " + count).c_str());
    duplicatesWindow->redraw();
    return static_cast<int>(left.size());
}

}  // namespace

void setTidyBook(const store::Folder& book) {
    windowBook = &book;
}

void openDuplicatesWindow(Fl_Widget* /*widget*/, void* /*data*/) {
    skipped.clear();
    const int groups = showFirstGroup("");
    if (groups == 0) {
        dialogs::message("No friends look like duplicates.");
    }
    if (groups > 0) {
        duplicatesWindow->show();
    }
}

void mergeShownDuplicates() {
    if (shownNumbers.size() < 2) {
        return;
    }
    const tidy::Merge merge = tidy::mergeFriends(*windowBook, shownNumbers, &shownTexts);
    switch (merge.result) {
        case tidy::Merge::Result::merged:
            if (merge.outcome.hasMessage()) {
                dialogs::alert(merge.outcome.message().c_str());
            }
            showFirstGroup(
                "Merged: the friend is now the last of the book. Undo (Ctrl+Z in the "
                "main window) takes the merge back.");
            return;
        case tidy::Merge::Result::notFriends:
        case tidy::Merge::Result::changedSince:
            showFirstGroup(
                "The book has changed since: nothing was merged. Here it is as it is now.");
            return;
        case tidy::Merge::Result::failed:
            dialogs::alert(merge.outcome.message().c_str());
            return;
    }
}

void skipShownDuplicates() {
    if (!shownSignature.empty()) {
        skipped.insert(shownSignature);
    }
    showFirstGroup("");
}

void closeDuplicatesWindow() {
    duplicatesWindow->hide();
    showMainWindow();
}

void showBirthdaysAhead(Fl_Widget* /*widget*/, void* /*data*/) {
    constexpr int days = 30;
    const tidy::Day today = tidy::dayAt(std::time(nullptr));
    const tidy::BirthdaysAhead found =
        tidy::birthdaysAhead(*windowBook, today, days, text::localeDateOrder());
    if (found.error != 0) {
        dialogs::alert(readFailed(found.error).c_str());
        return;
    }
    showReport(fitToReport(tidy::birthdaysText(found, today, days)));
}
