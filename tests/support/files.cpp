#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = "/tmp/quorvelin-test-XXXXXX";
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
    std::filesystem::remove_all(path_, ignored);
}

InTempDir::InTempDir() {
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path());
}

InTempDir::~InTempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

ProgramDir::ProgramDir() {
    const std::string built = QUORVELIN_PROGRAM_DIR;
    std::filesystem::create_symlink(built + "/quorvelin", executable());
    std::filesystem::copy(built + "/Quorvelin.help.html", *this / "Quorvelin.help.html");
    std::filesystem::create_directory_symlink(built + "/images", *this / "images");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace testing_support
