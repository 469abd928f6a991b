/*
 * Gives tests throwaway directories under /tmp and whole-file helpers. The constructors make the
 * directory, then open it as a book, enter it or lay the program in it; the destructors undo this
 * without throwing. Reads and writes pass through the byte functions of file_bytes.h, whose
 * reported failures become exceptions here, except that bytes() hands back an empty optional.
 */
#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tests/support/file_bytes.h"

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = "/tmp/quorvelin-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; open them up before removing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // Symbolic links are removed without following them, so the build's executable and images
    // survive.
    std::filesystem::remove_all(path_, ignored);
}

TempBook::TempBook(store::FileSystem& fs) : folder_(fs, path()) {
    if (!folder_.ok()) {
        throw std::runtime_error("cannot open " + path());
    }
}

std::optional<std::string> TempBook::bytes(const std::string& name) const {
    return fileBytes(*this / name);
}

void TempBook::write(const std::string& name, const std::string& bytes) const {
    writeFile(*this / name, bytes);
}

bool TempBook::has(const std::string& name) const {
    return exists(*this / name);
}

InTempDir::InTempDir() {
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path());
}

InTempDir::~InTempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::string builtExecutable() {
    return std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin";
}

// The help page is copied, so a test can alter it without touching the build's. Laying the files
// twice in one directory throws, as the links already exist.
void layProgramFiles(const std::string& dir) {
    const std::string built = QUORVELIN_PROGRAM_DIR;
    std::filesystem::create_symlink(builtExecutable(), dir + "/quorvelin");
    std::filesystem::copy(built + "/Quorvelin.help.html", dir + "/Quorvelin.help.html");
    std::filesystem::create_directory_symlink(built + "/images", dir + "/images");
}

ProgramDir::ProgramDir() {
    layProgramFiles(path());
}

std::string readFile(const std::string& path) {
    std::optional<std::string> bytes = fileBytes(path);
    if (!bytes) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::move(*bytes);
}

void writeFile(const std::string& path, const std::string& bytes) {
    const std::string problem = writeAllBytes(path, bytes);
    if (!problem.empty()) {
        throw std::runtime_error(problem);
    }
}

// lstat does not follow links, so a dangling link counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Drops whole lines that start with REV:, so "A\nREV:1\nB" becomes "A\nB".
std::string withoutRevisions(const std::string& cards) {
    std::string kept;
    std::size_t start = 0;
    while (start < cards.size()) {
        std::size_t end = cards.find('\n', start);
        // A last line without a newline ends at the text's size; npos + 1 would wrap to 0 and
        // restart the loop forever.
        end = end == std::string::npos ? cards.size() : end + 1;
        if (cards.compare(start, 4, "REV:") != 0) {
            kept.append(cards, start, end - start);
        }
        start = end;
    }
    return kept;
}

}  // namespace testing_support
