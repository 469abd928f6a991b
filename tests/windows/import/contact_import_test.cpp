// What the import and export windows do to the book, without the windows: the preview's counts
// against the import that follows it, the import told as quorvelin-cli tells it, an import
// stopped half-way, what a drop names, and the export in the format of the name.
#include "windows/import/contact_import.h"
#include "exchange/book_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "store/import_append.h"
#include "tests/support/files.h"
#include "windows/export/contact_export.h"

namespace {

using contacts::ImportSource;
using testing_support::readFile;
using testing_support::TempBook;
using testing_support::TempDir;
using testing_support::withoutRevisions;
using testing_support::writeFile;

std::string card(const std::string& name, const std::string& more = "") {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\n" + more + "END:VCARD\r\n";
}

// The standard output of the real quorvelin-cli command, run in-process on the book in
// `folder`; `err` gets its standard error.
std::string cliRun(const std::string& folder, std::vector<std::string> args, int& status,
                   std::string* err = nullptr) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream errors;
    args.insert(args.begin(), {"--dir", folder});
    status = cli::run(args, cli::Io{in, out, errors}, cli::Environment{});
    if (err != nullptr) {
        *err = errors.str();
    }
    return out.str();
}

class ContactImport : public ::testing::Test {
  protected:
    TempBook book;
    TempDir files;
};

// The preview counts what the import then does: new friends, friends the book has (and one
// twice in the file), unreadable cards named FILE:LINE, and the names in input order. It writes
// nothing.
TEST_F(ContactImport, PreviewCountsWhatTheImportThenDoes) {
    book.write("Quorvelin.dat", "Bob|");
    const std::string path = files / "c.vcf";
    writeFile(path, card("Ann") + card("Bob") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut\r\n" +
                        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carl\r\nEND:VCARD\r\n" + card("Ann"));
    const std::vector<ImportSource> sources = {ImportSource::file(path)};
    const contacts::ImportPreview preview = contacts::previewImport(book, sources, {});
    ASSERT_TRUE(preview.ok) << preview.error;
    EXPECT_EQ(preview.friends, 4U);
    EXPECT_EQ(preview.toAdd, 2U);
    EXPECT_EQ(preview.alreadyInBook, 2U);
    EXPECT_EQ(preview.unreadable, 1U);
    ASSERT_EQ(preview.problems.size(), 1U);
    EXPECT_EQ(preview.problems[0], path + ":9: the card has no END:VCARD");
    EXPECT_EQ(preview.firstNames, (std::vector<std::string>{"Ann", "Bob", "Carl", "Ann"}));
    EXPECT_EQ(*book.bytes("Quorvelin.dat"), "Bob|");
    EXPECT_FALSE(book.has("Quorvelin.append"));

    const contacts::ImportResult result = contacts::runImport(book, sources, {});
    ASSERT_EQ(result.status, contacts::ImportResult::Status::imported) << result.message;
    EXPECT_EQ(result.added, preview.toAdd);
    EXPECT_EQ(*book.bytes("Quorvelin.dat"), "Bob|Ann|Carl|");
}

// Into a folder without a book, a preview of more than one batch of friends (where the filter
// compares a batch with the book) counts them as the import then adds them: the book that is
// not there yet holds none of them.
TEST_F(ContactImport, PreviewOfManyBatchesIntoANewBookCountsWhatTheImportAdds) {
    std::string many;
    std::uint64_t cards = 0;
    const std::string more = "NOTE:" + std::string(300, 'n') + "\r\n";
    for (; many.size() < 3 * store::FriendsAppend::defaultBatchBytes; ++cards) {
        many += card("Friend " + std::to_string(cards), more);
    }
    many += card("Friend 0", more);  // a repeat of the first batch's first friend, batches later
    const std::string path = files / "many.vcf";
    writeFile(path, many);
    ASSERT_FALSE(book.has("Quorvelin.dat"));
    const contacts::ImportPreview preview =
        contacts::previewImport(book, {ImportSource::file(path)}, {});
    ASSERT_TRUE(preview.ok) << preview.error;
    EXPECT_EQ(preview.friends, cards + 1);
    EXPECT_EQ(preview.toAdd + preview.alreadyInBook, cards + 1);
    EXPECT_FALSE(book.has("Quorvelin.dat"));

    const contacts::ImportResult result = contacts::runImport(book, {ImportSource::file(path)}, {});
    ASSERT_EQ(result.status, contacts::ImportResult::Status::imported) << result.message;
    EXPECT_EQ(result.added, cards);
}

// The result is told in the words of quorvelin-cli import, for the same file on the same book.
TEST_F(ContactImport, ResultIsToldAsTheCommandLineTellsIt) {
    TempBook other;
    for (const TempBook* b : {&book, &other}) {
        b->write("Quorvelin.dat", "Bob|");
    }
    const std::string path = files / "c.vcf";
    writeFile(path, card("Ann", "PHOTO;ENCODING=b:AAAA\r\n") + card("Bob") + card("A|B") +
                        "BEGIN:VCARD\r\nFN:Cut\r\n");
    const contacts::ImportResult result = contacts::runImport(book, {ImportSource::file(path)}, {});
    ASSERT_EQ(result.status, contacts::ImportResult::Status::imported) << result.message;
    int status = -1;
    std::string err;
    EXPECT_EQ(result.message, cliRun(other.path(), {"import", path}, status, &err));
    EXPECT_EQ(status, 0);
    // The card it could not read, which the preview showed, the command names on its errors.
    const contacts::ImportPreview preview =
        contacts::previewImport(other, {ImportSource::file(path)}, {});
    ASSERT_EQ(preview.problems.size(), 1U);
    EXPECT_EQ(err, preview.problems[0] + "\n");
    EXPECT_EQ(book.bytes("Quorvelin.dat"), other.bytes("Quorvelin.dat"));
}

// Stopped between two pieces, by the preview or by the import: nothing is written, whatever
// was read; reading goes on to the end only while the progress says so.
TEST_F(ContactImport, StoppedHalfWayWritesNothing) {
    book.write("Quorvelin.dat", "Zed|");
    std::string many;
    for (int i = 0; i < 20000; ++i) {
        many += card("Friend " + std::to_string(i));
    }
    const std::string path = files / "many.vcf";
    writeFile(path, many);
    const std::vector<ImportSource> sources = {ImportSource::file(path)};
    EXPECT_EQ(contacts::sourcesSize(sources), many.size());
    std::uint64_t seen = 0;
    int calls = 0;
    const auto stopHalfWay = [&](std::uint64_t done, std::uint64_t total) {
        ++calls;
        seen = done;
        EXPECT_EQ(total, many.size());
        return done < total / 2;
    };
    const contacts::ImportPreview preview = contacts::previewImport(book, sources, stopHalfWay);
    EXPECT_TRUE(preview.stopped);
    EXPECT_FALSE(preview.ok);
    EXPECT_GT(calls, 2);
    EXPECT_LT(seen, many.size());

    const contacts::ImportResult result = contacts::runImport(book, sources, stopHalfWay);
    EXPECT_EQ(result.status, contacts::ImportResult::Status::stopped);
    EXPECT_EQ(*book.bytes("Quorvelin.dat"), "Zed|");
    EXPECT_FALSE(book.has("Quorvelin.append"));

    // Let through to the end, the progress reaches the whole size.
    const contacts::ImportResult whole =
        contacts::runImport(book, sources, [&](std::uint64_t done, std::uint64_t) {
            seen = done;
            return true;
        });
    ASSERT_EQ(whole.status, contacts::ImportResult::Status::imported) << whole.message;
    EXPECT_EQ(whole.added, 20000U);
}

// A source that cannot be read, or is no contact file, names itself and the reason; an import
// of several sources with such a one among them writes nothing.
TEST_F(ContactImport, UnreadableSourceIsNamedAndNothingIsImported) {
    const std::string good = files / "good.vcf";
    writeFile(good, card("Ann"));
    const std::string notes = files / "notes.txt";
    writeFile(notes, "just some words\n");
    struct Case {
        std::string path;
        std::string error;
    };
    for (const Case& c :
         {Case{files / "missing.vcf", ": opening failed: No such file or directory"},
          Case{files.path(), ": Is a directory"},
          Case{notes, ": not a vCard, LDIF or CSV file with a header row"}}) {
        SCOPED_TRACE(c.path);
        const std::vector<ImportSource> sources = {ImportSource::file(good),
                                                   ImportSource::file(c.path)};
        const contacts::ImportPreview preview = contacts::previewImport(book, sources, {});
        EXPECT_FALSE(preview.ok);
        EXPECT_EQ(preview.error, c.path + c.error);
        const contacts::ImportResult result = contacts::runImport(book, sources, {});
        EXPECT_EQ(result.status, contacts::ImportResult::Status::failed);
        EXPECT_EQ(result.message, c.path + c.error + ". Nothing was imported.");
        EXPECT_FALSE(book.has("Quorvelin.dat"));
    }
}

// Text dropped on the main window: a vCard is imported as it is.
TEST_F(ContactImport, DroppedVcardTextIsImported) {
    const std::vector<ImportSource> sources = contacts::sourcesOfDrop(card("Ann") + card("Bob"));
    ASSERT_EQ(sources.size(), 1U);
    EXPECT_EQ(sources[0].name, "the dropped text");
    const contacts::ImportResult result = contacts::runImport(book, sources, {});
    ASSERT_EQ(result.status, contacts::ImportResult::Status::imported) << result.message;
    EXPECT_EQ(*book.bytes("Quorvelin.dat"), "Ann|Bob|");
}

TEST(SourcesOfDrop, NamesTheFilesOfAUriListOrVcardText) {
    struct Case {
        std::string dropped;
        std::vector<std::string> paths;  // "" stands for the dropped text
    };
    const Case cases[] = {
        // A file manager's text/uri-list: CR LF, percent-escapes, localhost, a comment.
        {"file:///home/ann/My%20Friends.vcf\r\nfile://localhost/tmp/b%25.csv\r\n",
         {"/home/ann/My Friends.vcf", "/tmp/b%.csv"}},
        {"# from the file manager\r\nfile:///a.vcf\r\n", {"/a.vcf"}},
        // What FLTK makes of a uri-list: plain paths, one a line.
        {"/home/ann/a.vcf\n/home/ann/b.vcf", {"/home/ann/a.vcf", "/home/ann/b.vcf"}},
        {"  BEGIN:vcard\r\nFN:Ann\r\nEND:VCARD\r\n", {""}},
        {"\xEF\xBB\xBF"
         "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n",
         {""}},
        // Another host's file, a web address, plain words: nothing to import.
        {"file://elsewhere/a.vcf\r\n", {}},
        {"https://example.org/a.vcf\r\n", {}},
        {"Ann Smith, 12 Elm Street", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        std::vector<std::string> paths;
        for (const ImportSource& source : contacts::sourcesOfDrop(c.dropped)) {
            paths.push_back(source.path.empty() ? std::string() : source.path);
            if (source.path.empty()) {
                EXPECT_EQ(source.text, c.dropped);
            }
        }
        EXPECT_EQ(paths, c.paths);
    }
}

TEST(ExportFormat, ComesFromTheNamesExtension) {
    using interchange::Format;
    EXPECT_EQ(contacts::formatOfName("/a/friends.csv", Format::vcard), Format::csv);
    EXPECT_EQ(contacts::formatOfName("/a/FRIENDS.CSV", Format::vcard), Format::csv);
    EXPECT_EQ(contacts::formatOfName("friends.vcf", Format::csv), Format::vcard);
    EXPECT_EQ(contacts::formatOfName("friends.vCard", Format::csv), Format::vcard);
    EXPECT_EQ(contacts::formatOfName("friends", Format::csv), Format::csv);
    EXPECT_EQ(contacts::formatOfName("/a.csv/friends", Format::vcard), Format::vcard);
}

// The export writes what quorvelin-cli export writes, and tells the count and the file.
TEST_F(ContactImport, ExportWritesWhatTheCommandLineWrites) {
    book.write("Quorvelin.dat", "Ann\nann@example.org|Bob Caf\xe9|");
    for (const interchange::Format format :
         {interchange::Format::vcard, interchange::Format::csv}) {
        const bool csv = format == interchange::Format::csv;
        SCOPED_TRACE(csv ? "csv" : "vcard");
        const std::string path = files / (csv ? "f.csv" : "f.vcf");
        int pieces = 0;
        const contacts::ExportResult result =
            contacts::exportBook(book, path, format, [&pieces] { ++pieces; });
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.friends, 2U);
        EXPECT_EQ(result.message, "Exported 2 friends to " + path +
                                      ". 1 friend was not valid UTF-8 and read as Windows-1252.");
        EXPECT_GE(pieces, 1);
        int status = -1;
        const std::string cliOutput = files / "cli-output";
        cliRun(book.path(), {"export", "--format", csv ? "csv" : "vcard", "--output", cliOutput},
               status);
        ASSERT_EQ(status, 0);
        // The same cards but for the time of the export, which may be a second apart.
        EXPECT_EQ(withoutRevisions(readFile(path)), withoutRevisions(readFile(cliOutput)));
    }
}

// A file that cannot be written is told with the system's reason and left as it was; an export
// of an empty book writes what an empty export holds.
TEST_F(ContactImport, ExportThatCannotBeWrittenLeavesTheFile) {
    const contacts::ExportResult missing =
        contacts::exportBook(book, files / "no/such/folder.vcf", interchange::Format::vcard, {});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, files / "no/such/folder.vcf" +
                                   ": writing failed: No such file or directory. It was left as "
                                   "it was.");
    const contacts::ExportResult empty =
        contacts::exportBook(book, files / "e.csv", interchange::Format::csv, {});
    ASSERT_TRUE(empty.ok) << empty.message;
    EXPECT_EQ(empty.message, "Exported 0 friends to " + files / "e.csv" + ".");
    EXPECT_FALSE(readFile(files / "e.csv").empty());
}

}  // namespace
