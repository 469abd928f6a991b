// Files and folders for tests.
#pragma once

#include <optional>
#include <string>

#include "store/file_system.h"
#include "store/folder.h"

namespace testing_support {

// A fresh directory under /tmp, removed with everything in it when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A book in a fresh temporary folder, opened through `fs` (the system's unless given): what a
// store change takes, with the files beside it at hand by name.
class TempBook : public TempDir {
  public:
    explicit TempBook(store::FileSystem& fs = store::realFileSystem());
    operator const store::Folder&() const { return folder_; }  // NOLINT: a book is its folder
    const store::Folder& folder() const { return folder_; }

    // Every byte of the file `name` in the folder, or nothing when there is no such file.
    std::optional<std::string> bytes(const std::string& name) const;
    // Creates or truncates the file `name` with exactly `bytes`; throws when that fails.
    void write(const std::string& name, const std::string& bytes) const;
    bool has(const std::string& name) const;

  private:
    store::Folder folder_;
};

// A temporary directory that is the current directory while the object lives (the window
// program's book is its current directory).
class InTempDir : public TempDir {
  public:
    InTempDir();
    ~InTempDir();

  private:
    std::string previous_;
};

// The executable of this build, in its program directory.
std::string builtExecutable();

// Lays the program's files into `dir` as in the real program directory: the built executable
// (linked), a copy of the help document and its pictures (linked).
void layProgramFiles(const std::string& dir);

// A temporary program directory with the program's files (layProgramFiles).
class ProgramDir : public TempDir {
  public:
    ProgramDir();
    std::string executable() const { return *this / "quorvelin"; }
};

// The whole file; throws when it cannot be read. (file_bytes.h has the forms without throwing.)
std::string readFile(const std::string& path);

// The lines of a vCard export, its REV lines (the time of the export) left out.
std::string withoutRevisions(const std::string& cards);
// Creates or truncates the file with exactly these bytes; throws when that fails.
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

}  // namespace testing_support
