// quorvelin-cli sync against a real CardDAV server: Radicale started here on 127.0.0.1, with
// a password file of its own. A second vdirsyncer pair with a vdir of its own stands for the
// phone, and khard adds, edits and removes the phone's cards as a person would. Every case ends
// with each friend in the book or in the trash, byte for byte, and the phone showing the book.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/book_change.h"
#include "store/folder.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using testing_support::readFile;
using testing_support::runCommand;
using testing_support::shellQuote;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string cliProgram = std::string(QUORVELIN_PROGRAM_DIR) + "/quorvelin-cli";

// Asks the shell where a program is. When it is not installed the output is empty and so is the
// result, which the test uses to skip itself. The name goes into the command unquoted, so it must
// be a plain word.
std::string programPath(const std::string& name) {
    std::string path = runCommand("command -v " + name).output;
    // The shell ends the path with a line feed, which would otherwise become part of the file name
    // to run.
    while (!path.empty() && path.back() == '\n') {
        path.pop_back();
    }
    return path;
}

// Lets the kernel choose a port on the loopback address and reads the choice back with
// getsockname. The socket is closed before returning so that Radicale can bind the same number.
// Gives -1 when either call fails.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero sin_port too, and binding to port 0 is the request for any free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// True once something accepts a connection on the port. No request is sent; the connection is
// closed at once.
bool answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
}

// Radicale with one user, anna, whose password is "secret".
class Server {
  public:
    // The port is chosen once and kept for the object's life, so a server started again is found
    // under the URLs already handed out. The users file and the configuration must be written
    // before start(), as Radicale is given the configuration's path on its command line.
    Server() : port_(freePort()) {
        writeFile(dir_ / "users", "anna:secret\n");
        // With owner_only rights anna can write only below /anna/, which is why newAddressBook
        // puts its books there. The storage lies in dir_, so the cards outlive a restart of the
        // server.
        writeFile(dir_ / "config",
                  "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                      "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + (dir_ / "users") +
                      "\nhtpasswd_encryption = plain\n[storage]\n"
                      "filesystem_folder = " +
                      (dir_ / "store") + "\n[rights]\ntype = owner_only\n");
        start();
    }

    // Also brings the server back after the password script has killed it. The new Process is
    // built before the assignment destroys the old one, so the old server must already have left
    // the port. It is a function returning void because ASSERT_TRUE cannot be used in a
    // constructor.
    void start() {
        process_ = std::make_unique<testing_support::Process>(
            dir_.path(), programPath("radicale"),
            std::vector<std::string>{"--config", dir_ / "config"});
        // Radicale needs a moment before it listens, so the port is tried every 50 milliseconds
        // for up to 20 seconds. The steady clock keeps that limit right even if the system's time
        // is set meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answers(port_) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(answers(port_)) << "Radicale did not start on port " << port_;
        // Written anew at each start, since a restarted server has another process id and the
        // password script kills whatever id it reads here.
        writeFile(dir_ / "pid", std::to_string(process_->pid()));
    }
    void stop() { process_.reset(); }

    // A new, empty address book of anna's; its URL.
    std::string newAddressBook(const std::string& name) {
        std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/anna/" + name + "/";
        // An extended MKCOL creates the collection and marks it as a CardDAV address book in one
        // request. curl throws the body away and prints only the status code, so the output can be
        // compared with 201, "Created".
        const testing_support::CommandResult made = runCommand(
            "curl -s -o /dev/null -w '%{http_code}' -u anna:secret -X MKCOL " + url +
            " -H 'Content-Type: application/xml' --data '<?xml version=\"1.0\"?><mkcol "
            "xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><set><prop><resourcetype>"
            "<collection/><C:addressbook/></resourcetype></prop></set></mkcol>'");
        EXPECT_EQ(made.output, "201");
        return url;
    }
    // The file that holds Radicale's process id, for a password command that stops it.
    std::string pidFile() const { return dir_ / "pid"; }

  private:
    // Members are destroyed in reverse order, so process_ goes first and the folder with its
    // configuration and storage last.
    TempDir dir_;
    int port_;
    std::unique_ptr<testing_support::Process> process_;
};

// What a command left behind: its exit status, and its standard output and standard error as one
// text.
struct Ran {
    int status;
    std::string said;
};

// The redirection is put at the end of the line, so in a pipeline such as the one in Book::add it
// covers the last command only.
Ran shell(const std::string& line) {
    const testing_support::CommandResult result = runCommand(line + " 2>&1");
    return {result.status, result.output};
}

// The phone: a vdir that vdirsyncer keeps in step with the server, and khard to work on it.
class Phone {
  public:
    // Sets up the phone's own vdirsyncer pair and khard, then runs discover, which vdirsyncer
    // wants before the first sync of a pair. Side b is the server and wins a conflict, so whatever
    // the book's sync has put there is what the phone ends up with.
    explicit Phone(const std::string& url) {
        writeFile(dir_ / "vdirsyncer",
                  "[general]\nstatus_path = \"" + (dir_ / "status/") +
                      "\"\n[pair phone]\na = \"phone_cards\"\nb = \"phone_server\"\n"
                      "collections = null\nconflict_resolution = \"b wins\"\n"
                      "[storage phone_cards]\ntype = \"filesystem\"\npath = \"" +
                      (dir_ / "cards/") +
                      "\"\nfileext = \".vcf\"\n[storage phone_server]\ntype = \"carddav\"\n"
                      "url = \"" +
                      url + "\"\nusername = \"anna\"\npassword = \"secret\"\n");
        // Stands in for a person at an editor: khard calls it with a file, and it applies the sed
        // script in PHONE_EDIT to that file in place.
        writeFile(dir_ / "edit", "#!/bin/sh\nsed -i \"$PHONE_EDIT\" \"$1\"\n");
        writeFile(dir_ / "khard", "[addressbooks]\n[[phone]]\npath = " + (dir_ / "cards/") +
                                      "\n[general]\neditor = sh " + (dir_ / "edit") +
                                      "\nmerge_editor = /bin/true\n");
        // The cards folder must be there before discover: standard input is /dev/null, so no
        // question about creating it could be answered.
        runCommand("mkdir -p " + shellQuote(dir_ / "cards"));
        const Ran discovered = vdirsyncer("discover");
        EXPECT_EQ(discovered.status, 0) << discovered.said;
    }

    // The configuration is named through the environment, which keeps the phone apart from the
    // pair quorvelin-cli sets up for the book. With /dev/null as standard input a question meets
    // end of file instead of holding up the test.
    Ran vdirsyncer(const std::string& what) const {
        return shell("VDIRSYNCER_CONFIG=" + shellQuote(dir_ / "vdirsyncer") + " vdirsyncer " +
                     what + " </dev/null");
    }
    void sync() const {
        const Ran synced = vdirsyncer("sync");
        EXPECT_EQ(synced.status, 0) << synced.said;
    }
    // The edit script is put in front of the command as a variable, so it holds for this one run.
    // Commands that open no editor leave it out. The arguments go to the shell as they are, and
    // callers quote what needs it.
    Ran khard(const std::string& arguments, const std::string& edit = "") const {
        return shell((edit.empty() ? "" : "PHONE_EDIT=" + shellQuote(edit) + ' ') + "khard -c " +
                     shellQuote(dir_ / "khard") + ' ' + arguments + " </dev/null");
    }
    // What khard lists: name, phone numbers, e-mail addresses, one contact a line.
    std::string contacts() const {
        // The fields are separated by tabs, and an empty one keeps its place: Ann, who has no
        // e-mail address, ends in a tab, and Bob, who has no phone number, has two tabs in a row.
        const Ran names = khard("list --parsable --fields name,phone,email");
        EXPECT_EQ(names.status, 0) << names.said;
        return names.said;
    }
    // A contact made in khard from its YAML form.
    void add(const std::string& yaml) const {
        writeFile(dir_ / "new.yaml", yaml);
        const Ran added = khard("new -a phone -i " + shellQuote(dir_ / "new.yaml"));
        EXPECT_EQ(added.status, 0) << added.said;
    }
    void edit(const std::string& name, const std::string& sedScript) const {
        const Ran edited = khard("edit " + shellQuote(name), sedScript);
        EXPECT_EQ(edited.status, 0) << edited.said;
    }
    void remove(const std::string& name) const {
        const Ran removed = khard("remove --force " + shellQuote(name));
        EXPECT_EQ(removed.status, 0) << removed.said;
    }

  private:
    TempDir dir_;
};

// The book's folder and the real quorvelin-cli on it.
class Book {
  public:
    explicit Book(const std::string& bytes) { writeFile(dir_ / "Quorvelin.dat", bytes); }

    // The arguments are put into the shell line unquoted, so that a caller can add a redirection,
    // as sync() does; a caller with a path or a text in them has to quote it.
    Ran cli(const std::string& arguments) const {
        return shell(shellQuote(cliProgram) + " --dir " + shellQuote(dir_.path()) + ' ' +
                     arguments);
    }
    Ran sync() const { return cli("sync </dev/null"); }
    // A friend added as `quorvelin-cli add` adds it.
    void add(const std::string& text) const {
        // The '%s' format passes the text on as it is: a percent sign or a backslash in it means
        // nothing to printf, and no line feed is added.
        const Ran added = shell("printf '%s' " + shellQuote(text) + " | " + shellQuote(cliProgram) +
                                " --dir " + shellQuote(dir_.path()) + " add");
        ASSERT_EQ(added.status, 0) << added.said;
    }
    std::string bytes() const { return readFile(dir_ / "Quorvelin.dat"); }
    // The trash's entries: kind, then the text.
    std::vector<std::pair<std::string, std::string>> trash() const {
        // Reads the entries in file order, oldest first. An entry is a head line, the text and one
        // closing byte. The head starts with "Quorvelin-trash ", 16 characters, then comes the
        // kind, and its last word is the text's length in bytes. For "deleted" the kind ends at
        // 23, and 23 - 16 gives its 7 letters.
        std::vector<std::pair<std::string, std::string>> entries;
        if (!testing_support::exists(dir_ / "Quorvelin.trash")) {
            return entries;
        }
        const std::string all = readFile(dir_ / "Quorvelin.trash");
        std::size_t at = 0;
        while (at < all.size()) {
            const std::size_t lf = all.find('\n', at);
            const std::string head = all.substr(at, lf - at);
            const std::size_t kindEnd = head.find(' ', 16);
            const std::size_t lengthAt = head.rfind(' ') + 1;
            const std::size_t length = std::stoul(head.substr(lengthAt));
            entries.emplace_back(head.substr(16, kindEnd - 16), all.substr(lf + 1, length));
            // The length is what leads to the next entry. Searching for a line feed would not do,
            // as the texts have line feeds of their own.
            at = lf + 1 + length + 1;
        }
        return entries;
    }
    // As the window's Update and Delete do it: the friend whose text is `old` becomes `text`
    // (at the end of the book), or goes to the trash when `text` is empty.
    void change(const std::string& old, const std::string& text) const {
        // Finds the record's number by walking from bar to bar, then changes it through the store
        // rather than the command line. With ann and bob in the book, bob does not match at byte
        // 0, so the walk steps past ann's bar and stops with number 2. It counts on the book
        // ending in '|', as the books here do.
        const std::string all = bytes();
        std::int64_t number = 1;  // the book counts its records from 1
        std::size_t at = 0;
        // The bar is part of the comparison, so a longer record that merely begins with the old
        // text is not taken for it.
        for (; at < all.size() && all.compare(at, old.size() + 1, old + '|') != 0; ++number) {
            at = all.find('|', at) + 1;
        }
        // When no record matches, the walk ends at the size of the file, and replaceRecord must
        // not be called with a number past the last friend.
        ASSERT_LT(at, all.size()) << old;
        const store::Folder folder(store::realFileSystem(), dir_.path());
        const store::Outcome outcome = store::replaceRecord(folder, number, text);
        ASSERT_TRUE(outcome.changed()) << outcome.message();
    }
    std::string path() const { return dir_.path(); }

  private:
    TempDir dir_;
};

// Both texts end in a line feed. It shows where a friend's text comes from: a contact saved by
// khard comes back without it, while a text written in the book keeps it.
const std::string ann = "Ann Test\nPhone (cell): +1 555 0100\n";
const std::string bob = "Bob Stone\nPlays chess on Sundays.\nE-mail: bob@example.org\n";

}  // namespace

// The cases share one server, but each has its own address book, book folder and phone. Each goes
// through the same steps: set up, a first sync that brings both friends to the phone, the change,
// the sync under test, a second one where the first had to fail, then the phone's sync and the
// comparisons.
TEST(CardDavSync, EachChangeOnEitherSideReachesTheOtherAndNothingIsLost) {
    if (programPath("radicale").empty()) {
        GTEST_SKIP() << "radicale is not installed (scripts/install-deps installs it)";
    }
    Server server;
    // One change and the state it must lead to. The text in says only has to occur somewhere in
    // the sync's output, while the book, the phone's list and the trash are compared whole. When
    // putRight is set, those three describe the state after the repair and the second sync.
    struct Case {
        const char* name;
        std::function<void(Book&, Phone&)> change;
        int status;  // of the sync after the change
        const char* says;
        std::string book;
        std::vector<std::pair<std::string, std::string>> trash;
        std::string phone;  // what khard lists on the phone afterwards
        // When the first sync failed: what is put right before a second one.
        std::function<void(Book&, Server&)> putRight = nullptr;
    };
    const std::string cara = "Cara Vale\nPhone (work): +1 555 0300\n";
    const Case cases[] = {
        {"nothing changed",
         [](Book&, Phone&) {},
         0,
         "From the server: 0 added, 0 changed, 0 deleted",
         ann + '|' + bob + '|',
         {},
         "Ann Test\tCELL: +1 555 0100\t\nBob Stone\t\tINTERNET: bob@example.org\n"},
        {"a friend added in the book",
         [&cara](Book& book, Phone&) { book.add(cara); },
         0,
         "To the server: 1 added",
         ann + '|' + bob + '|' + cara + '|',
         {},
         "Ann Test\tCELL: +1 555 0100\t\nBob Stone\t\tINTERNET: bob@example.org\nCara Vale\tWORK: "
         "+1 555 0300\t\n"},
        {"a friend changed in the book",
         [](Book& book, Phone&) { book.change(ann, "Ann Test\nPhone (cell): +1 555 0111\n"); },
         0,
         "To the server: 0 added, 1 changed",
         bob + '|' + "Ann Test\nPhone (cell): +1 555 0111\n|",
         {{"changed", ann}},
         "Ann Test\tCELL: +1 555 0111\t\nBob Stone\t\tINTERNET: bob@example.org\n"},
        {"a friend deleted in the book",
         [](Book& book, Phone&) { book.change(bob, ""); },
         0,
         "To the server: 0 added, 0 changed, 1 deleted",
         ann + '|',
         {{"deleted", bob}},
         "Ann Test\tCELL: +1 555 0100\t\n"},
        {"a contact added on the phone",
         [](Book&, Phone& phone) {
             phone.add(
                 "Formatted name: Dan Roe\nFirst name: Dan\nLast name: Roe\n"
                 "Email:\n    home: dan@example.net\n");
             phone.sync();
         },
         0,
         "From the server: 1 added",
         ann + '|' + bob + '|' + "Dan Roe\nE-mail (home): dan@example.net|",
         {},
         "Ann Test\tCELL: +1 555 0100\t\nBob Stone\t\tINTERNET: bob@example.org\nDan Roe\t\thome: "
         "dan@example.net\n"},
        // khard writes the note it was given back without its last line feed: the friend's
        // text takes the phone's version as it is.
        {"a contact changed on the phone",
         [](Book&, Phone& phone) {
             // In sed's basic expressions a plus sign stands for itself, so the number needs no
             // escaping. The phone's own sync afterwards takes the change to the server, where the
             // book's sync can find it.
             phone.edit("Ann", "s/+1 555 0100/+1 555 0122/");
             phone.sync();
         },
         0,
         "From the server: 0 added, 1 changed",
         bob + '|' + "Ann Test\nPhone (cell): +1 555 0122|",
         {{"changed", ann}},
         "Ann Test\tCELL: +1 555 0122\t\nBob Stone\t\tINTERNET: bob@example.org\n"},
        {"a contact deleted on the phone",
         [](Book&, Phone& phone) {
             phone.remove("Bob");
             phone.sync();
         },
         0,
         "From the server: 0 added, 0 changed, 1 deleted",
         ann + '|',
         {{"deleted", bob}},
         "Ann Test\tCELL: +1 555 0100\t\n"},
        {"both sides at once, other lines: merged",
         [](Book& book, Phone& phone) {
             // The book changes the first line and the phone the third, with the chess line
             // untouched between them, so both changes are taken. The trash gets two entries:
             // bob's text from this change, and Robert's text when the sync replaces it with the
             // merged one.
             book.change(bob, "Robert Stone\nPlays chess on Sundays.\nE-mail: bob@example.org\n");
             phone.edit("Bob", "s/bob@example.org/bob@stone.example/");
             phone.sync();
         },
         0,
         "1 merged",
         ann + '|' + "Robert Stone\nPlays chess on Sundays.\nE-mail: bob@stone.example|",
         {{"changed", bob},
          {"changed", "Robert Stone\nPlays chess on Sundays.\nE-mail: bob@example.org\n"}},
         "Ann Test\tCELL: +1 555 0100\t\nRobert Stone\t\tINTERNET: bob@stone.example\n"},
        {"both sides at once, the same line: a conflict",
         [](Book& book, Phone& phone) {
             // Both sides change the phone line, to 0111 here and to 0122 on the phone. The book's
             // version stays, the phone's goes to the trash as "conflict", and the sync still
             // exits with 0.
             book.change(ann, "Ann Test\nPhone (cell): +1 555 0111\n");
             phone.edit("Ann", "s/+1 555 0100/+1 555 0122/");
             phone.sync();
         },
         0,
         "1 friend was changed on both sides in the same lines",
         bob + '|' + "Ann Test\nPhone (cell): +1 555 0111\n|",
         {{"changed", ann}, {"conflict", "Ann Test\nPhone (cell): +1 555 0122"}},
         "Ann Test\tCELL: +1 555 0111\t\nBob Stone\t\tINTERNET: bob@example.org\n"},
        {"the server refuses the password",
         [&cara](Book& book, Phone&) {
             // The password script prints whatever this file holds, so overwriting it is enough to
             // have the server refuse the login; putRight writes the good password back the same
             // way.
             writeFile(book.path() + "/password", "wrong\n");
             book.add(cara);
         },
         1,
         "401, message='Unauthorized'",
         ann + '|' + bob + '|' + cara + '|',
         {},
         "Ann Test\tCELL: +1 555 0100\t\nBob Stone\t\tINTERNET: bob@example.org\nCara Vale\tWORK: "
         "+1 555 0300\t\n",
         [](Book& book, Server&) { writeFile(book.path() + "/password", "secret\n"); }},
        {"the server goes away in the middle of the run",
         [&cara](Book& book, Phone&) {
             // The second time this run asks for the password (vdirsyncer's second run, after
             // the bridge's), the server stops.
             writeFile(book.path() + "/password-count", "");
             writeFile(book.path() + "/password", "secret\n");
             // Earlier syncs have already asked for the password, which is why the count was
             // emptied above. The next request is then number 1 and leaves the server alone, and
             // the second is number 2, which equals this value and kills it.
             writeFile(book.path() + "/stop-at", "2");
             book.add(cara);
         },
         1,
         // The bridge's run went through; the server went away after it.
         "Vdir: 1 card written, 0 removed.\nvdirsyncer: error: Unknown error occurred for "
         "quorvelin: Cannot connect",
         ann + '|' + bob + '|' + cara + '|',
         {},
         "Ann Test\tCELL: +1 555 0100\t\nBob Stone\t\tINTERNET: bob@example.org\nCara Vale\tWORK: "
         "+1 555 0300\t\n",
         [](Book& book, Server& server) {
             // Must be reset before the next sync, or a later request whose number matched would
             // kill the restarted server as well.
             writeFile(book.path() + "/stop-at", "0");
             server.start();
         }},
    };
    const std::string before = ann + '|' + bob + '|';
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number is raised before it is used, so the books are case1, case2 and so on, and no
        // case sees the cards of another.
        const std::string url = server.newAddressBook("case" + std::to_string(++number));
        Book book(before);
        writeFile(book.path() + "/password", "secret\n");
        // Requests are numbered from 1, so 0 stops nothing. The script below finds its number as
        // the size of password-count plus one and then adds one byte to that file: with two bytes
        // there, it is request 3. After a kill it sleeps half a second so that the server is gone
        // before vdirsyncer gets its password.
        writeFile(book.path() + "/stop-at", "0");
        // The password comes from a file; the second command of a run may stop the server.
        writeFile(book.path() + "/password.sh",
                  "n=$(($(wc -c < \"$1/password-count\" 2>/dev/null || echo 0) + 1))\n"
                  "printf x >> \"$1/password-count\"\n"
                  "if [ \"$(cat \"$1/stop-at\")\" = \"$n\" ]; then kill $(cat " +
                      shellQuote(server.pidFile()) +
                      "); sleep 0.5; fi\n"
                      "cat \"$1/password\"\n");
        // The path is quoted twice: once inside the password command, which quorvelin-cli splits
        // into words itself, and once around the whole command for the shell that runs this line.
        const Ran setUp = book.cli("sync --setup " + url + " anna --password-command " +
                                   shellQuote("sh password.sh " + shellQuote(book.path())));
        ASSERT_EQ(setUp.status, 0) << setUp.said;
        const Ran first = book.sync();
        ASSERT_EQ(first.status, 0) << first.said;
        // The phone is made after the first sync, so its own first sync finds both friends on the
        // server. The list checked next is the common starting point from which the changes are
        // made.
        Phone phone(url);
        phone.sync();
        ASSERT_EQ(phone.contacts(),
                  "Ann Test\tCELL: +1 555 0100\t\nBob Stone\t\tINTERNET: bob@example.org\n");

        // A change made on the phone ends with the phone's own sync, so it is on the server before
        // the book's sync runs.
        c.change(book, phone);
        const Ran synced = book.sync();
        EXPECT_EQ(synced.status, c.status) << synced.said;
        EXPECT_NE(synced.said.find(c.says), std::string::npos) << synced.said;
        // Only the cases whose sync has to fail set this. The sync that follows the repair must
        // succeed and finish the work the failed one left.
        if (c.putRight) {
            c.putRight(book, server);
            const Ran again = book.sync();
            EXPECT_EQ(again.status, 0) << again.said;
        }
        // The phone knows only the server, so it must sync once more before its list can show what
        // the book's sync has sent there.
        phone.sync();
        EXPECT_EQ(book.bytes(), c.book);
        EXPECT_EQ(phone.contacts(), c.phone);
        EXPECT_EQ(book.trash(), c.trash);
        // A further sync finds nothing to do on either side.
        const Ran still = book.sync();
        // Catches a sync that would go on sending the same cards back and forth: zeros are wanted
        // in both directions, and after the server's failures too.
        EXPECT_EQ(still.status, 0) << still.said;
        EXPECT_NE(still.said.find("From the server: 0 added, 0 changed, 0 deleted"),
                  std::string::npos)
            << still.said;
        EXPECT_NE(still.said.find("To the server: 0 added, 0 changed, 0 deleted"),
                  std::string::npos)
            << still.said;
    }
}
