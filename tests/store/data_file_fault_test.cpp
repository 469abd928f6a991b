// Every file-system call of appending, removing, replacing, importing, restoring from and
// emptying the trash, and of saving a report or an export, made to fail in turn, and the process
// killed before each call: the friends are never lost, a friend removed is in the book, in the
// trash or in both (and in both only while the change runs), and a file being saved is whole,
// old or new. They check the store's invariants 5, 6 and 7 (store/DESIGN.md) at every call.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/vdirsyncer.h"
#include "cli/cli.h"
#include "search/report_file.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/recovery.h"
#include "store/trash.h"
#include "store/undo.h"
#include "tests/store/changes.h"
#include "tests/store/scripted_file_system.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"
#include "tidy/merge.h"

namespace {

using namespace testing_support::changes;  // the changes the tables make

using testing_support::Call;
using testing_support::callName;
using testing_support::changed;
using testing_support::deleted;
using testing_support::Fault;
using testing_support::FixedTrashClock;
using testing_support::importFriends;
using testing_support::ScriptedFileSystem;
using testing_support::TempBook;
using Clones = ScriptedFileSystem::Clones;
using Change = std::function<store::Outcome(const store::Folder&)>;

// One change and what it must leave, built by name: change("Remove", remove(2)).book("A|B|")
// .gives("A|").trash(none, deleted("B")).
struct Scenario {
    std::string name;
    Change make;
    // The file the change writes (the data file, or a file being saved) before and after.
    std::string file = store::dataFileName;
    // A saved file's temporary of a name of its own, which a kill may leave beside it (the next
    // save replaces it).
    std::string temporary;
    std::optional<std::string> before;
    std::string after;
    // A lone backup that a change cut off left (the data file is then missing).
    std::optional<std::string> loneBackup;
    // The file system: without hard links, without the copy in the kernel, sharing blocks.
    bool noLinks = false;
    bool noKernelCopy = false;
    Clones clones = Clones::real;
    // It grows the file at its end: a disk that fails for good may keep a piece of it there,
    // of what the file grows to (`grownTo`; the file after the change unless set).
    bool growsAtEnd = false;
    std::optional<std::string> grownTo;
    // An import: while it was cut off its journal stands for the friends before it, and the
    // next start cuts the data file back to them.
    bool journaled = false;
    // The trash before and after the change, and after a change that failed when it had first
    // written the trash afresh without the expired or damaged parts (otherwise as before).
    std::optional<std::string> trashBefore;
    std::optional<std::string> trashAfter;
    std::optional<std::optional<std::string>> trashPruned;
    // The change takes the friend out of the trash after it has changed the book (a restore,
    // emptying the trash), rather than putting it in before.
    bool trashLast = false;
    // What a change that found a damaged trash says, and keeps aside.
    std::string note;
    std::optional<std::string> damagedAfter;
    // A friend whose text the change replaces, and who keeps its identity: old text, new text.
    std::vector<std::pair<std::string, std::string>> moved;
    // The identity file before, when the friends have set UIDs.
    std::optional<std::string> identities;
    // A change made before, as it was made (an Undo takes it back), on the book `laid`.
    Change earlier;
    std::optional<std::string> laid;
    // The trash while the change's new entries are in and the old ones not yet out.
    std::optional<std::string> trashBetween;
    // The book as Quorvelin last wrote it, which a text editor then changed in place into
    // `before`: the change finds its friends by their places.
    std::optional<std::string> unedited;

    Scenario book(std::string bytes) && {
        before = std::move(bytes);
        return std::move(*this);
    }
    // The book `bytes` is given its identities, then changed in a text editor into `edited`,
    // friend by friend in their places.
    Scenario editedBook(std::string bytes, std::string edited) && {
        unedited = std::move(bytes);
        before = std::move(edited);
        return std::move(*this);
    }
    Scenario backupOnly(std::string bytes) && {
        loneBackup = std::move(bytes);
        return std::move(*this);
    }
    Scenario gives(std::string bytes) && {
        after = std::move(bytes);
        return std::move(*this);
    }
    Scenario saving(std::string name) && {
        file = std::move(name);
        return std::move(*this);
    }
    Scenario through(std::string name) && {
        temporary = std::move(name);
        return std::move(*this);
    }
    Scenario appending() && {
        growsAtEnd = true;
        return std::move(*this);
    }
    Scenario growingTo(std::string bytes) && {
        grownTo = std::move(bytes);
        return std::move(*this);
    }
    const std::string& grown() const { return grownTo ? *grownTo : after; }
    Scenario importing() && {
        growsAtEnd = true;
        journaled = true;
        return std::move(*this);
    }
    Scenario withoutLinks() && {
        noLinks = true;
        return std::move(*this);
    }
    Scenario withoutKernelCopy() && {
        noKernelCopy = true;
        return std::move(*this);
    }
    Scenario sharing(Clones how) && {
        clones = how;
        return std::move(*this);
    }
    Scenario trash(std::optional<std::string> was, std::optional<std::string> becomes,
                   std::optional<std::optional<std::string>> prunedTo = std::nullopt) && {
        trashBefore = std::move(was);
        trashAfter = std::move(becomes);
        trashPruned = std::move(prunedTo);
        return std::move(*this);
    }
    Scenario knowing(const std::vector<std::pair<std::string, std::string>>& uids) && {
        identities = "Quorvelin identities\n";
        for (const auto& [text, uid] : uids) {
            *identities += store::identityLine(uid, store::keyOfText(text));
        }
        return std::move(*this);
    }
    Scenario following(Change made, std::string onBook) && {
        earlier = std::move(made);
        laid = std::move(onBook);
        return std::move(*this);
    }
    Scenario orBetween(std::string trash) && {
        trashBetween = std::move(trash);
        return std::move(*this);
    }
    Scenario keepingIdentity(std::string from, std::string to) && {
        moved.emplace_back(std::move(from), std::move(to));
        return std::move(*this);
    }
    Scenario takingFromTrash() && {
        trashLast = true;
        return std::move(*this);
    }
    Scenario damaged(const std::string& junk, std::size_t wholeEntries) && {
        damagedAfter = junk;
        note = "Quorvelin.trash was damaged: its " + std::to_string(junk.size()) +
               " damaged bytes are kept aside in Quorvelin.trash.damaged, and the trash goes "
               "on with the " +
               std::to_string(wholeEntries) +
               (wholeEntries == 1 ? " entry that was whole." : " entries that were whole.");
        return std::move(*this);
    }

    bool writesTheBook() const { return file == store::dataFileName; }

    // The file's bytes before the change, wherever they are; not a copy, since a big book is
    // compared with them several times at every fault point.
    const std::string& old() const {
        static const std::string nothing;
        return before ? *before : loneBackup ? *loneBackup : nothing;
    }

    // Lays the files, and gives the friends their identities; returns them.
    std::vector<std::pair<std::string, std::string>> lay(const TempBook& dir) const {
        if (unedited) {
            // The friends keep their UIDs in their places: what the change must work out.
            dir.write(file, *unedited);
            auto identities =
                testing_support::identitiesOf(store::Folder(store::realFileSystem(), dir.path()));
            dir.write(file, *before);
            testing_support::editedInPlace(identities, *before);
            return identities;
        }
        if (laid || before) {
            dir.write(file, laid ? *laid : *before);
        }
        if (loneBackup) {
            dir.write(store::backupFileName, *loneBackup);
        }
        if (trashBefore && !earlier) {  // an earlier change leaves the trash as it says
            dir.write(store::trashFileName, *trashBefore);
        }
        if (identities) {
            dir.write(store::identityFileName, *identities);
        }
        if (!loneBackup && !writesTheBook()) {
            return {};
        }
        const store::Folder book(store::realFileSystem(), dir.path());
        auto identities = testing_support::identitiesOf(book);
        if (earlier) {
            EXPECT_TRUE(earlier(book).changed());
            identities = testing_support::identitiesOf(book);
        }
        return identities;
    }

    void configure(ScriptedFileSystem& fs) const {
        fs.noLinks = noLinks;
        fs.noKernelCopy = noKernelCopy;
        fs.clones = clones;
    }

    std::optional<std::string> pruned() const { return trashPruned.value_or(trashBefore); }

    // Whether `now` may be the trash beside a book that holds `book`, once the change has ended
    // (`ended`: it returned, or the next start has put right what it left) or while it was cut
    // off, and whether the failure said that the trash may hold a copy.
    bool trashFits(const std::optional<std::string>& now, const std::string& book, bool ended,
                   bool copyKept) const {
        if (!writesTheBook()) {
            return now == trashBefore;
        }
        if (book == after && book != old()) {
            return trashLast ? now == trashAfter || now == trashBefore || now == trashBetween
                             : now == trashAfter;
        }
        if (trashLast) {
            const bool pieceKept = (copyKept || !ended) && now && trashBetween &&
                                   trashBetween->compare(0, now->size(), *now) == 0 &&
                                   now->size() >= trashBefore.value_or("").size();
            return book == after ? now == trashAfter || now == trashBefore || now == trashBetween
                                 : now == trashBefore || pieceKept;
        }
        // The book as it was: once the change has ended, the friend is in the trash only when a
        // failing disk kept it there (the message says so), a part of the entry included.
        if ((copyKept || !ended) && now && trashAfter &&
            now->size() >= pruned().value_or("").size() &&
            trashAfter->compare(0, now->size(), *now) == 0) {
            return true;
        }
        return now == trashBefore || now == pruned();
    }
};

Scenario change(std::string name, Change make) {
    Scenario s;
    s.name = std::move(name);
    s.make = std::move(make);
    return s;
}

void PrintTo(const Scenario* s, std::ostream* os) {
    *os << s->name;
}

Change emptyTheTrash() {
    return [](const store::Folder& book) { return store::emptyTrash(book); };
}
Change saveReport(const std::string& name, const std::string& text) {
    return [name, text](const store::Folder& book) {
        return search::saveText(book.path() + "/" + name, text, book.fs());
    };
}
// quorvelin-cli sync --setup's configuration, written beside the book.
Change writeSyncConfig() {
    return [](const store::Folder& book) {
        const std::optional<store::Problem> problem =
            bridge::writeSyncConfig(book, {"https://dav.example.org/anna/book/", "anna", {"pass"}});
        return !problem           ? store::Outcome::done()
               : problem->warning ? store::Outcome::done().add(*problem)
                                  : store::Outcome::failed(*problem);
    };
}
// quorvelin-cli export --format csv --output NAME, on the book in the folder.
Change exportTo(const std::string& name) {
    return [name](const store::Folder& book) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        cli::Io io{in, out, err};
        const int status =
            cli::exportCommand({"--format", "csv", "--output", book.path() + "/" + name}, io, book);
        return status == cli::success ? store::Outcome::done()
                                      : store::Outcome::failed(store::systemFailure(
                                            store::Action::saveFile, "exporting to", name, EIO,
                                            store::Aftermath::fileLeftAsItWas));
    };
}

std::string bigFile() {
    std::string bytes;
    for (int i = 0; bytes.size() < std::size_t{1536} * 1024; ++i) {
        bytes +=
            "friend " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x');
        bytes += '|';
    }
    return bytes;
}

const std::string big = bigFile();
const std::string bigWithoutFirst = big.substr(big.find('|') + 1);

const std::string recent = deleted("R", "2024-02-20T08:00:00+00:00");
const std::string older = changed("Q\nq", "2024-02-25T08:00:00-03:00");
const std::string expired = deleted("E", "2024-01-01T08:00:00+00:00");

// Where record `number` of `big` starts and ends (its '|' not included).
std::pair<std::size_t, std::size_t> bigRecordSpan(int number) {
    std::size_t begin = 0;
    for (int i = 1; i < number; ++i) {
        begin = big.find('|', begin) + 1;
    }
    return {begin, big.find('|', begin)};
}
std::string bigWithout(int number) {
    const auto [begin, end] = bigRecordSpan(number);
    return big.substr(0, begin) + big.substr(end + 1);
}
std::string bigRecord(int number) {
    const auto [begin, end] = bigRecordSpan(number);
    return big.substr(begin, end - begin);
}

constexpr int bigMiddle = 3000;
constexpr std::nullopt_t none = std::nullopt;

const Scenario scenarios[] = {
    change("AppendToFile", append("Bob\nBerlin"))
        .book("Ann|")
        .gives("Ann|Bob\nBerlin|")
        .appending(),
    change("AppendCreatingFile", append("Ann")).gives("Ann|").appending(),
    change("AppendAfterCutOff", append("Bob")).backupOnly("Ann|").gives("Ann|Bob|").appending(),
    change("Remove", remove(2)).book("A|B||C|\n").gives("A|C|\n").trash(none, deleted("B")),
    change("Replace", replace(1, "X"))
        .book("A|B|C|")
        .gives("B|C|X|")
        .trash(none, changed("A"))
        .keepingIdentity("A", "X"),
    // Friends changed in a text editor: the change finds them by their places, and writes what
    // it found before its own lines.
    change("RemoveAFriendAnEditorChanged", remove(2))
        .editedBook("A|B|C|", "A|B 555|C 556|")
        .gives("A|C 556|")
        .trash(none, deleted("B 555")),
    change("ReplaceAFriendAnEditorChanged", replace(1, "X"))
        .editedBook("A|B|C|", "A 1|B|C|")
        .gives("B|C|X|")
        .trash(none, changed("A 1"))
        .keepingIdentity("A 1", "X"),
    change("RemoveAfterCutOff", remove(3))
        .backupOnly("A|B|C|")
        .gives("A|B|")
        .trash(none, deleted("C")),
    change("RemoveWithoutLinks", remove(2))
        .book("A|B|C|")
        .gives("A|C|")
        .withoutLinks()
        .trash(none, deleted("B")),
    change("ReplaceWithoutLinks", replace(3, "Z\n"))
        .book("A|B|C|")
        .gives("A|B|Z\n|")
        .withoutLinks()
        .trash(none, changed("C"))
        .keepingIdentity("C", "Z\n"),
    change("ReplaceWithoutKernelCopy", replace(1, "last"))
        .book(big)
        .gives(bigWithoutFirst + "last|")
        .withoutKernelCopy()
        .trash(none, changed("friend 0"))
        .keepingIdentity("friend 0", "last"),
    change("RemoveBesideATrash", remove(1))
        .book("A|B|")
        .gives("B|")
        .trash(recent, recent + deleted("A")),
    change("ReplaceBesideExpiredEntries", replace(2, "X"))
        .book("A|B|")
        .gives("A|X|")
        .trash(expired + recent + expired, recent + changed("B"), recent)
        .keepingIdentity("B", "X"),
    change("RemoveBesideADamagedTrash", remove(2))
        .book("A|B|")
        .gives("A|")
        .trash("junk\n" + recent, recent + deleted("B"), recent)
        .damaged("junk\n", 1),
    change("RestoreFromTheTrash", restore(2))
        .book("A|")
        .gives("A|R|")
        .appending()
        .trash(recent + older, older)
        .takingFromTrash(),
    change("RestoreTheLastEntry", restore(1))
        .gives("Q\nq|")
        .appending()
        .trash(older, none)
        .takingFromTrash(),
    change("EmptyTheTrash", emptyTheTrash())
        .book("A|")
        .gives("A|")
        .trash(recent + older, none)
        .takingFromTrash(),
    change("ImportToFile", import({"Cy", "Ann", "Dee\nx", "Cy", ""}))
        .book("Ann|Bob|")
        .gives("Ann|Bob|Cy|Dee\nx|")
        .importing(),
    change("ImportCreatingFile", import({"A", "B"})).gives("A|B|").importing(),
    // About two texts a batch: later batches compare with what earlier ones wrote.
    change("ImportInBatches",
           import({"B", "C", "A", "B", "D", "E", "C", "F"}, 2 * (sizeof(std::string) + 1)))
        .book("A|")
        .gives("A|B|C|D|E|F|")
        .importing(),
    change("ImportAfterCutOff", import({"Bob", "Ann"}))
        .backupOnly("Ann|")
        .gives("Ann|Bob|")
        .importing(),
    // A card of a friend the book knows changes it, in the same change as the friends added.
    change("ImportChangingAFriend", importCards({{"Ann\nnew", "card-a"}, {"Dee", ""}}))
        .book("Ann|Bob|")
        .knowing({{"Ann", "card-a"}})
        .gives("Bob|Dee|Ann\nnew|")
        .importing()
        .growingTo("Ann|Bob|Dee|")
        .trash(none, changed("Ann"))
        .keepingIdentity("Ann", "Ann\nnew"),
    change("ImportBehindBigFile", import({"friend 1x", "new"}))
        .book(big)
        .gives(big + "new|")
        .importing(),
    // The bytes before the friend shared with the old file: a clone that fails is a failure,
    // one that the file system refuses becomes a copy.
    change("RemoveSharingBlocks", remove(bigMiddle))
        .book(big)
        .gives(bigWithout(bigMiddle))
        .sharing(Clones::copied)
        .trash(none, deleted(bigRecord(bigMiddle))),
    change("ReplaceWhereBlocksAreNotShared", replace(bigMiddle, "X"))
        .book(big)
        .gives(bigWithout(bigMiddle) + "X|")
        .sharing(Clones::refused)
        .trash(none, changed(bigRecord(bigMiddle)))
        .keepingIdentity(bigRecord(bigMiddle), "X"),
    change("RemoveAtThePlaceShown",
           [](const store::Folder& book) {
               return testing_support::removeShown(store::realFileSystem(), book, bigMiddle);
           })
        .book(big)
        .gives(bigWithout(bigMiddle))
        .withoutLinks()
        .sharing(Clones::copied)
        .trash(none, deleted(bigRecord(bigMiddle))),
    // Undo of a Delete: the friend back, its entry out of the trash.
    change("UndoADelete", undo())
        .book("Bob|")
        .following(remove(1), "Ann|Bob|")
        .gives("Bob|Ann|")
        .trash(deleted("Ann"), none)
        .takingFromTrash(),
    // Undo of an Update: the old text back, the new one in the trash.
    change("UndoAnUpdate", undo())
        .book("Bob|Anne|")
        .following(replace(1, "Anne"), "Ann|Bob|")
        .gives("Bob|Ann|")
        .trash(changed("Ann"), changed("Anne"))
        .orBetween(changed("Ann") + changed("Anne"))
        .takingFromTrash(),
    // A merge: the first friend changed, the other gone, both texts in the trash.
    change("MergeTwoFriends", merge({3, 1}))
        .book("Ann\na@x.org|Bob|ann\na@x.org\n030 1234567|")
        .gives("Bob|ann\na@x.org\n030 1234567\nAnn|")
        .trash(none, deleted("Ann\na@x.org") + changed("ann\na@x.org\n030 1234567"))
        .keepingIdentity("ann\na@x.org\n030 1234567", "ann\na@x.org\n030 1234567\nAnn"),
    change("UndoAMerge", undo())
        .book("Bob|A\nx\nB|")
        .following(merge({1, 3}), "A\nx|Bob|B\nx|")
        .gives("Bob|A\nx|B\nx|")
        .trash(changed("A\nx") + deleted("B\nx"), changed("A\nx\nB"))
        .orBetween(changed("A\nx") + deleted("B\nx") + changed("A\nx\nB"))
        .takingFromTrash(),
    // Files the user saves: a new one, and one written over, which stays whole or old.
    change("SaveAReport", saveReport("report.txt", "Ann\n----\nBob\n"))
        .saving("report.txt")
        .gives("Ann\n----\nBob\n"),
    change("SaveAReportOverAnOlderOne", saveReport("report.txt", "new report"))
        .saving("report.txt")
        .book("the old report")
        .gives("new report"),
    change("WriteTheSyncConfigurationOverAnOlderOne", writeSyncConfig())
        .saving(store::syncConfigName)
        .through(store::newSyncConfigName)
        .book("old configuration")
        .gives(bridge::vdirsyncerConfig({"https://dav.example.org/anna/book/", "anna", {"pass"}})),
    change("BridgeTakesANewCardAndWritesTheOthers",
           bridgeTakingACard("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cy\r\nFN:Cy\r\nEND:VCARD\r\n"))
        .book("Ann|")
        .gives("Ann|Cy|"),
    change("ExportOverAnOlderFile", exportTo("friends.csv"))
        .saving("friends.csv")
        .book("old export")
        .gives("Name,E-mail Address,Phone,Quorvelin Text\r\n"
               "Ann,,,Ann\r\n"
               "Bob,,,\"Bob\nBerlin\"\r\n"),
};

// The book beside an export: the friends it writes.
void layBookToExport(const Scenario& s, const TempBook& dir) {
    if (s.file == "friends.csv") {
        dir.write(store::dataFileName, "Ann|Bob\nBerlin|");
    }
}

// The friends of a scenario with their identities, as laid.
using Identities = std::vector<std::pair<std::string, std::string>>;

// Lays a scenario's files into fresh folders, one for each fault or crash point: the first time
// with Scenario::lay, and after that by writing again what that lay left in its folder (every
// file's bytes and permission bits) and handing out the identities it returned. Laying a big
// book means identifying its thousands of friends afresh, with new UIDs each time; the identity
// file is keyed on the texts, so the files written again are the same start for the change.
class Layer {
  public:
    explicit Layer(const Scenario& s) : s_(s) {}

    // The identities, kept for as long as the Layer lives.
    const Identities& lay(const TempBook& dir) {
        if (!laid_) {
            Identities identities = s_.lay(dir);
            laid_ = Laid{filesIn(dir), std::move(identities)};
            return laid_->identities;
        }
        if (!laid_->checked) {
            // Once, in a folder of its own: the files written again give every friend the
            // identity that the lay gave it.
            laid_->checked = true;
            const TempBook copy;
            writeAgain(copy);
            if (!laid_->identities.empty()) {
                EXPECT_EQ(testing_support::identitiesOf(copy), laid_->identities)
                    << "the files laid again are not the start that " << s_.name << " laid";
            }
        }
        writeAgain(dir);
        return laid_->identities;
    }

  private:
    struct File {
        std::string name;
        std::string bytes;
        mode_t mode = 0;
    };
    struct Laid {
        std::vector<File> files;
        Identities identities;
        bool checked = false;
    };

    static std::vector<File> filesIn(const TempBook& dir) {
        std::vector<File> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
                // Only plain files are written again: anything else would be missing later.
                ADD_FAILURE() << "the lay left " << name << ", which is not a plain file";
                continue;
            }
            files.push_back({name, dir.bytes(name).value_or(""), status.st_mode & 07777});
        }
        return files;
    }

    void writeAgain(const TempBook& dir) const {
        for (const File& file : laid_->files) {
            dir.write(file.name, file.bytes);
            EXPECT_EQ(::chmod((dir / file.name).c_str(), file.mode), 0) << file.name;
        }
    }

    const Scenario& s_;
    std::optional<Laid> laid_;
};

// The calls that the change makes when nothing fails.
std::vector<Call> callsOf(const Scenario& s, Layer& layer) {
    ScriptedFileSystem fs;
    s.configure(fs);
    const TempBook dir(fs);
    layer.lay(dir);
    layBookToExport(s, dir);
    fs.calls.clear();
    const store::Outcome outcome = s.make(dir);
    EXPECT_TRUE(outcome.changed());
    EXPECT_EQ(outcome.message(), s.note);
    EXPECT_EQ(dir.bytes(s.file), s.after);
    EXPECT_EQ(dir.bytes(store::trashFileName), s.trashAfter);
    EXPECT_EQ(dir.bytes(store::damagedTrashFileName), s.damagedAfter);
    for (const char* leftover : {store::backupFileName, store::newFileName, store::newTrashFileName,
                                 store::appendJournalName, store::changeJournalName}) {
        EXPECT_FALSE(dir.has(leftover)) << leftover;
    }
    return fs.calls;
}

// Files other than the known ones: a temporary file of a save left behind, say.
std::vector<std::string> strayFiles(const TempBook& dir, const Scenario& s) {
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != s.file && name != store::dataFileName && name != store::backupFileName &&
            name != store::trashFileName && name != store::damagedTrashFileName &&
            name != store::appendJournalName && name != store::changeJournalName &&
            name != store::newFileName && name != store::identityFileName &&
            name != store::syncStateFileName && name != store::bookVdirName &&
            // the bridge's state, cut off while written: the next run writes it afresh
            name != store::newSyncStateFileName) {
            stray.push_back(name);
        }
    }
    return stray;
}

struct Mode {
    const char* name;
    int error;
    bool forGood;
    bool shortWrite;
};

const Mode modes[] = {
    {"EIO once", EIO, false, false},
    {"EIO for good", EIO, true, false},
    {"ENOSPC once", ENOSPC, false, false},
    {"ENOSPC for good", ENOSPC, true, false},
    {"short write once", ENOSPC, false, true},
    {"short write, then a full disk", ENOSPC, true, true},
};

// Whether the outcome tells of `after`.
bool says(const store::Outcome& outcome, store::Aftermath after) {
    for (const store::Problem& p : outcome.problems()) {
        if (p.after == after) {
            return true;
        }
    }
    return false;
}

class Faults : public ::testing::TestWithParam<const Scenario*> {};

TEST_P(Faults, EveryCallFailingInTurnKeepsTheFriends) {
    const Scenario& s = *GetParam();
    FixedTrashClock clock;
    Layer layer(s);
    const std::vector<Call> calls = callsOf(s, layer);
    int points = 0;
    int reported = 0;
    int warned = 0;      // changes made, with a word about what could not be tidied up
    int unfinished = 0;  // failed appends whose bytes the dead disk kept at the end
    std::map<std::string, int> absorbed;  // faults after which the change still succeeded
    for (std::size_t at = 0; at < calls.size(); ++at) {
        for (const Mode& mode : modes) {
            if (mode.shortWrite && !testing_support::canBeShort(calls[at])) {
                continue;
            }
            SCOPED_TRACE(std::string(mode.name) + " at call " + std::to_string(at) + " (" +
                         callName(calls[at]) + ")");
            ScriptedFileSystem fs;
            s.configure(fs);
            const TempBook dir(fs);
            const Identities& identities = layer.lay(dir);
            layBookToExport(s, dir);
            fs.calls.clear();
            fs.fault = Fault{static_cast<int>(at), mode.error, mode.forGood, mode.shortWrite};
            const store::Outcome outcome = s.make(dir);
            const std::string message = outcome.message();
            ++points;
            ASSERT_TRUE(fs.faultHit);
            const std::optional<std::string> data = dir.bytes(s.file);
            const std::optional<std::string> backup = dir.bytes(store::backupFileName);
            // Bytes that an append wrote cannot be taken back when the disk then fails for good;
            // the old friends are whole and the message says what may be left at the end.
            const bool unfinishedPiece = says(outcome, store::Aftermath::textPieceAtEnd) ||
                                         says(outcome, store::Aftermath::importPieceAtEnd);
            const bool copyKept = says(outcome, store::Aftermath::trashHoldsCopy);
            const std::optional<std::string> trash = dir.bytes(store::trashFileName);
            // The problems beyond the word about a damaged trash.
            const std::size_t told =
                outcome.problems().size() -
                (!s.note.empty() && message.find(s.note) != std::string::npos ? 1 : 0);
            if (outcome.changed()) {
                EXPECT_EQ(data, s.after);
                EXPECT_TRUE(s.trashFits(trash, s.after, true, copyKept)) << message;
                if (!s.trashLast) {
                    // The trash is written first: a damaged one was set aside and told.
                    EXPECT_EQ(dir.bytes(store::damagedTrashFileName), s.damagedAfter);
                    EXPECT_NE(message.find(s.note), std::string::npos) << message;
                }
                if (told == 0) {
                    ++absorbed[callName(calls[at])];
                } else {
                    ++warned;
                    EXPECT_NE(message.find(std::strerror(mode.error)), std::string::npos)
                        << message;
                    EXPECT_NE(message.find(s.writesTheBook() ? "Quorvelin." : s.file),
                              std::string::npos)
                        << message;
                }
            } else {
                ++reported;
                EXPECT_TRUE(outcome.failed()) << message;
                if (s.writesTheBook()) {
                    EXPECT_NE(message.find(std::strerror(mode.error)), std::string::npos)
                        << message;
                    EXPECT_NE(message.find("Quorvelin."), std::string::npos) << message;
                } else if (!mode.forGood) {
                    // A disk that fails for good may keep the temporary file of a save.
                    EXPECT_TRUE(strayFiles(dir, s).empty());
                }
                if (unfinishedPiece) {
                    ++unfinished;
                    EXPECT_TRUE(s.growsAtEnd && mode.forGood) << message;
                    ASSERT_TRUE(data.has_value());
                    EXPECT_GE(data->size(), s.old().size());
                    EXPECT_EQ(s.grown().substr(0, data->size()), *data);
                } else if (data) {
                    EXPECT_EQ(*data, s.old()) << message;
                    // A disk that fails for good may keep a piece of the entry until the next
                    // start takes it out.
                    EXPECT_TRUE(s.trashFits(trash, *data, !mode.forGood, copyKept)) << message;
                } else if (s.writesTheBook()) {
                    // The backup holds the friends: either it did from the start, or the
                    // rename without links moved the data file aside, and the message says so.
                    EXPECT_EQ(backup.value_or(""), s.old()) << message;
                    if (s.before && !s.old().empty()) {
                        EXPECT_NE(message.find("Quorvelin.BAK"), std::string::npos) << message;
                    }
                } else {
                    EXPECT_FALSE(s.before) << "the saved file went missing";
                }
            }
            // The next start of the program.
            const store::Folder restarted(store::realFileSystem(), dir.path());
            store::recoverDataFile(restarted);
            EXPECT_EQ(testing_support::identitiesProblem(
                          identities, testing_support::identitiesOf(restarted), s.moved),
                      "");
            const std::string& expected = outcome.changed() ? s.after : s.old();
            const std::string now = dir.bytes(s.file).value_or("");
            if (unfinishedPiece && !s.journaled) {
                EXPECT_EQ(s.grown().substr(0, now.size()), now);
            } else {
                EXPECT_EQ(now, expected);
            }
            EXPECT_TRUE(s.trashFits(dir.bytes(store::trashFileName), now, true, copyKept));
            for (const char* leftover :
                 {store::newFileName, store::appendJournalName, store::changeJournalName}) {
                EXPECT_FALSE(dir.has(leftover)) << leftover;
            }
        }
    }
    std::string absorbedList;
    for (const auto& [call, count] : absorbed) {
        absorbedList += " " + call + " x" + std::to_string(count);
    }
    std::printf(
        "%s: %zu calls, %d fault points covered: %d failures reported (%d of them with a piece "
        "of the new text left at the end), %d changes made with a warning, %d faults absorbed "
        "by a change that completed:%s\n",
        s.name.c_str(), calls.size(), points, reported, unfinished, warned,
        points - reported - warned, absorbedList.empty() ? " none" : absorbedList.c_str());
}

class CrashPoints : public ::testing::TestWithParam<const Scenario*> {};

TEST_P(CrashPoints, KilledBeforeEachCallThenStartedAgain) {
    const Scenario& s = *GetParam();
    FixedTrashClock clock;
    Layer layer(s);
    const std::size_t count = callsOf(s, layer).size();
    int oldSeen = 0;
    int newSeen = 0;
    int inBoth = 0;  // killed with the friend in the book and in the trash
    for (std::size_t at = 0; at <= count; ++at) {
        SCOPED_TRACE("killed before call " + std::to_string(at));
        const TempBook dir;
        const Identities& identities = layer.lay(dir);
        layBookToExport(s, dir);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ScriptedFileSystem fs;
            s.configure(fs);
            const store::Folder book(fs, dir.path());
            fs.calls.clear();
            fs.beforeCall = [at](int number, Call) {
                if (static_cast<std::size_t>(number) == at) {
                    (void)raise(SIGKILL);
                }
            };
            _exit(s.make(book).changed() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (at < count) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::optional<std::string> data = dir.bytes(s.file);
        if (!s.noLinks && s.before && !s.journaled) {
            // With links the data file is never missing, not even before the next start.
            EXPECT_TRUE(data == s.old() || data == s.after);
        }
        if (s.writesTheBook() && !s.trashLast && data == s.old() && s.trashAfter != s.trashBefore &&
            dir.bytes(store::trashFileName) == s.trashAfter) {
            ++inBoth;
        }
        const store::Outcome recovered = store::recoverDataFile(dir);
        EXPECT_FALSE(recovered.failed()) << recovered.message();
        EXPECT_FALSE(recovered.hasMessage()) << recovered.message();
        EXPECT_EQ(testing_support::identitiesProblem(identities, testing_support::identitiesOf(dir),
                                                     s.moved),
                  "");
        const std::string now = dir.bytes(s.file).value_or("");
        const std::optional<std::string> trash = dir.bytes(store::trashFileName);
        if (now == s.after) {
            ++newSeen;
        } else {
            EXPECT_EQ(now, s.old());
            ++oldSeen;
        }
        // Once started again, the friend is in the book or in the trash, never in both, but
        // for a restore, which puts the friend back before it takes the entry out.
        EXPECT_TRUE(s.trashFits(trash, now, true, false))
            << "book " << testing::PrintToString(now) << ", trash "
            << testing::PrintToString(trash);
        // A save killed half-way may leave its temporary file (a hidden name of its own beside
        // the file, or the one it names), never a half-written file under the file's name.
        for (const std::string& stray : strayFiles(dir, s)) {
            EXPECT_FALSE(s.writesTheBook()) << stray;
            EXPECT_TRUE(stray.find(".saving-") != std::string::npos || stray == s.temporary)
                << stray;
        }
        for (const char* leftover :
             {store::newFileName, store::appendJournalName, store::changeJournalName}) {
            EXPECT_FALSE(dir.has(leftover)) << leftover;
        }
        if (at == count) {
            EXPECT_EQ(now, s.after);
            EXPECT_EQ(trash, s.trashAfter);
            EXPECT_FALSE(dir.has(store::backupFileName));
        }
    }
    std::printf(
        "%s: %zu crash points covered, %d found the old friends (%d of them killed with the "
        "friend in the trash too, which the start took out again), %d the new ones\n",
        s.name.c_str(), count + 1, oldSeen, inBoth, newSeen);
}

// The tests take the scenarios by their place in the table: a scenario holds books of megabytes,
// and every test program's start would copy each of them for every test.
std::vector<const Scenario*> scenarioPlaces() {
    std::vector<const Scenario*> places;
    for (const Scenario& s : scenarios) {
        places.push_back(&s);
    }
    return places;
}
auto scenarioName = [](const ::testing::TestParamInfo<const Scenario*>& info) {
    return info.param->name;
};

INSTANTIATE_TEST_SUITE_P(Changes, Faults, ::testing::ValuesIn(scenarioPlaces()), scenarioName);
INSTANTIATE_TEST_SUITE_P(Changes, CrashPoints, ::testing::ValuesIn(scenarioPlaces()), scenarioName);

}  // namespace
