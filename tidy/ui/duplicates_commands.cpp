#include "tidy/ui/duplicates_commands.h"

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "gui/statics.h"
#include "search/ui/report_commands.h"
#include "store/data_format.h"
#include "tidy/birthdays.h"
#include "tidy/duplicates.h"
#include "tidy/merge.h"
#include "tidy/ui/duplicates_window.h"

namespace {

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
    const tidy::Duplicates found = tidy::findDuplicates(programBook());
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
    if (!tidy::readFriends(programBook(), shownNumbers, shownTexts, error)) {
        dialogs::alert(readFailed(error).c_str());
        return -1;
    }
    shownSignature = signatureOf(group);

    std::string why = std::to_string(group.members.size()) + " friends have ";
    for (std::size_t i = 0; i < group.why.size(); ++i) {
        why += (i == 0 ? "" : ", and ") + tidy::whyText(group.why[i]);
    }
    why += ". Merge keeps the left one and adds the lines of the others that it does not hold.";
    duplicatesWhyBox->copy_label(labelText(why).c_str());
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
    const tidy::Merge merge = tidy::mergeFriends(programBook(), shownNumbers, &shownTexts);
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
        tidy::birthdaysAhead(programBook(), today, days, tidy::localeDateOrder());
    if (found.error != 0) {
        dialogs::alert(readFailed(found.error).c_str());
        return;
    }
    showReport(tidy::birthdaysText(found, today, days));
}
