// Every input committed for the fuzzers (the seed corpus and each input that once broke a
// check) goes through the same checks in the regular build, so a fault a fuzzer found stays
// found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks.h"
#include "fuzz/contact_checks.h"
#include "fuzz/merge_checks.h"
#include "fuzz/state_checks.h"
#include "tests/support/files.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;

// Turns each file committed for a fuzz target into a test of its own. inputsOf lists a target's
// files while GoogleTest registers the tests, testName names them, and each suite reads its one
// file and hands the bytes to a check from the fuzz headers. A check answers with text: an empty
// string is a pass, and anything else shows up in the failure message. A new target needs a
// fixture, a test and an instantiation that names the target's folder.
struct Input {
    std::string path;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the input's path and not
// the raw bytes of the struct.
void PrintTo(const Input& input, std::ostream* os) {
    *os << input.path;
}

std::vector<Input> inputsOf(const std::string& target) {
    std::vector<Input> inputs;
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path dir =
            std::filesystem::path(QUORVELIN_FUZZ_DIR) / folder / target;
        // With an error code, opening a folder that does not exist gives an end iterator instead
        // of throwing, so a target without regressions, say, just adds no inputs from there.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
            // The walk does not go down into subfolders: an input must lie directly in its
            // target's folder.
            if (entry.is_regular_file()) {
                inputs.push_back({entry.path().string()});
            }
        }
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same on every
    // machine.
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.path < b.path; });
    return inputs;
}

// Joins the folder two levels up with the file name: corpus/merge/a-1.bin becomes corpus_a_1_bin.
// The prefix keeps files of the same name in corpus and regressions apart. GoogleTest wants unique
// names within a suite, so files in one folder must differ in more than punctuation.
std::string testName(const ::testing::TestParamInfo<Input>& info) {
    const std::filesystem::path path(info.param.path);
    std::string name =
        path.parent_path().parent_path().filename().string() + "_" + path.filename().string();
    for (char& c : name) {
        // isalnum is undefined for negative values, which a plain char above 0x7F can have.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    return name;
}

class ReadingRuleInputs : public ::testing::TestWithParam<Input> {};

TEST_P(ReadingRuleInputs, HoldTheProperty) {
    TempDir dir;
    const std::string bytes = readFile(GetParam().path);
    // A new stream and folder for each input, so no result depends on the inputs that ran before.
    store::RecordStream stream;
    EXPECT_EQ(fuzz_checks::checkReadingRule(
                  stream, dir / "Quorvelin.dat",
                  fuzz_checks::dataFileFromInput(
                      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
              "");
}

// The string must match the folder name under corpus and regressions; the folders are read at run
// time, so the list of inputs is not compiled in.
INSTANTIATE_TEST_SUITE_P(Committed, ReadingRuleInputs,
                         ::testing::ValuesIn(inputsOf("record_stream")), testName);

class ChangeInputs : public ::testing::TestWithParam<Input> {};

TEST_P(ChangeInputs, HoldTheProperty) {
    const TempDir dir;
    const std::string bytes = readFile(GetParam().path);
    EXPECT_EQ(fuzz_checks::checkChange(
                  dir.path(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              "");
}

INSTANTIATE_TEST_SUITE_P(Committed, ChangeInputs, ::testing::ValuesIn(inputsOf("rewrite")),
                         testName);

class MergeInputs : public ::testing::TestWithParam<Input> {};

TEST_P(MergeInputs, HoldTheProperty) {
    const TempDir dir;
    const std::string bytes = readFile(GetParam().path);
    EXPECT_EQ(fuzz_checks::checkMerge(
                  dir.path(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              "");
}

INSTANTIATE_TEST_SUITE_P(Committed, MergeInputs, ::testing::ValuesIn(inputsOf("merge")), testName);

class VcardImportInputs : public ::testing::TestWithParam<Input> {};

// The vCard, CSV and LDIF suites share checkContactImport and differ only in the function that
// first makes a file of that format from the raw bytes.
TEST_P(VcardImportInputs, HoldTheProperty) {
    const std::string bytes = readFile(GetParam().path);
    EXPECT_EQ(fuzz_checks::checkContactImport(fuzz_checks::vcardFromInput(
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
              "");
}

INSTANTIATE_TEST_SUITE_P(Committed, VcardImportInputs,
                         ::testing::ValuesIn(inputsOf("vcard_import")), testName);

class CsvImportInputs : public ::testing::TestWithParam<Input> {};

TEST_P(CsvImportInputs, HoldTheProperty) {
    const std::string bytes = readFile(GetParam().path);
    EXPECT_EQ(fuzz_checks::checkContactImport(fuzz_checks::csvFromInput(
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
              "");
}

INSTANTIATE_TEST_SUITE_P(Committed, CsvImportInputs, ::testing::ValuesIn(inputsOf("csv_import")),
                         testName);

class IdentityLogInputs : public ::testing::TestWithParam<Input> {};

// The size goes along with the pointer because an input may hold NUL bytes or be empty.
TEST_P(IdentityLogInputs, HoldTheProperty) {
    const std::string bytes = readFile(GetParam().path);
    EXPECT_EQ(fuzz_checks::checkIdentityLog(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size()),
              "");
}

INSTANTIATE_TEST_SUITE_P(Committed, IdentityLogInputs,
                         ::testing::ValuesIn(inputsOf("identity_log")), testName);

class SyncStateInputs : public ::testing::TestWithParam<Input> {};

TEST_P(SyncStateInputs, HoldTheProperty) {
    const std::string bytes = readFile(GetParam().path);
    EXPECT_EQ(fuzz_checks::checkSyncState(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size()),
              "");
}

INSTANTIATE_TEST_SUITE_P(Committed, SyncStateInputs, ::testing::ValuesIn(inputsOf("sync_state")),
                         testName);

class LdifImportInputs : public ::testing::TestWithParam<Input> {};

TEST_P(LdifImportInputs, HoldTheProperty) {
    const std::string bytes = readFile(GetParam().path);
    EXPECT_EQ(fuzz_checks::checkContactImport(fuzz_checks::ldifFromInput(
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
              "");
}

INSTANTIATE_TEST_SUITE_P(Committed, LdifImportInputs, ::testing::ValuesIn(inputsOf("ldif_import")),
                         testName);

}  // namespace
