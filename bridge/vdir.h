// A vdir collection: a folder of one vCard file (".vcf") per contact, as vdirsyncer and khard
// keep them. Quorvelin is a good citizen of it:
//  * each card is written atomically: under "<name>.tmp" in the same folder, flushed, then
//    renamed over "<name>"; a changed card keeps its name;
//  * "*.tmp" files, files without an extension and anything that is no regular ".vcf" file are
//    no cards;
//  * a lock of its own (an advisory lock on the folder) keeps two runs apart.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_system.h"
#include "store/folder.h"
#include "store/outcome.h"

namespace bridge {

// Where a vdir's problems are told: the file in the vdir, named with the vdir's path.
std::string inVdir(const store::Folder& vdir, std::string_view name);

class Vdir {
  public:
    // Opens the collection at `path` through `fs`, making it (and the folders above it) when
    // it is missing.
    Vdir(store::FileSystem& fs, const std::string& path);
    ~Vdir();
    Vdir(const Vdir&) = delete;
    Vdir& operator=(const Vdir&) = delete;

    // The folder could not be made or opened: why.
    const std::optional<store::Problem>& problem() const { return problem_; }
    const store::Folder& folder() const { return *folder_; }

    // Takes the vdir's own lock, waiting up to two seconds for another run to end.
    std::optional<store::Problem> lock(store::Action action);

    struct Card {
        std::string name;
        struct stat status {};
    };
    // The cards of the collection, in no set order.
    std::optional<store::Problem> cards(store::Action action, std::vector<Card>& found);

    // A card's bytes; `vanished` when it is gone since it was listed (nothing else is a
    // failure then).
    std::optional<store::Problem> read(store::Action action, const std::string& name,
                                       std::string& bytes, bool& vanished);

    // Writes a card atomically; `status` gets what it is once in place. The folder is flushed
    // by flush(), once for every card written.
    std::optional<store::Problem> write(store::Action action, const std::string& name,
                                        std::string_view bytes, struct stat& status);
    std::optional<store::Problem> remove(store::Action action, const std::string& name);
    std::optional<store::Problem> flush(store::Action action);

  private:
    store::FileSystem& fs_;
    std::string path_;
    std::optional<store::Folder> folder_;
    std::optional<store::Problem> problem_;
    int lockFd_ = -1;
};

// Whether a file name in a vdir is a card's.
bool isCardName(std::string_view name);

// The file name of the card of a friend with `uid`: the UID itself where it holds only letters,
// digits and "_.+-" (and is not too long), otherwise a name made from its hash; with ".vcf".
std::string cardNameFor(std::string_view uid);

}  // namespace bridge
