// Files and folders for tests.
#pragma once

#include <string>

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

// A temporary directory that is the current directory while the object lives.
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
// Creates or truncates the file with exactly these bytes; throws when that fails.
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

}  // namespace testing_support
