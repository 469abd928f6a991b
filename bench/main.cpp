// quorvelin_bench: the benchmark tool. It makes data files, runs the program's own operations on
// the data file of the current directory without windows, times commands, and writes the
// tables of a run. bench/run.sh drives it; run it without arguments for its usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/measure.h"
#include "bench/operations.h"
#include "bench/summary.h"

namespace {

// Goes to standard error, with exit status 2, whenever the command line does not fit a command;
// standard output stays free for results that scripts read.
const char usage[] =
    "usage: quorvelin_bench COMMAND ...\n"
    "  generate FRIENDS FILE      write FRIENDS made-up friends to FILE\n"
    "  vcards CARDS FILE          write CARDS made-up contacts to FILE as a vCard file\n"
    "  measure [--in DIR] [--out FILE] -- COMMAND ARGS... [--then COMMAND ARGS...]...\n"
    "                             run the commands, print seconds and peak KiB\n"
    "  summarize FILE             print the tables of the runs listed in FILE\n"
    "  rare-query                 print the query that finds about 0.2 % of the friends\n"
    "The program's operations, on Quorvelin.dat in the current directory:\n"
    "  statistics                 the data file information\n"
    "  report QUERY               the report of the friends that contain QUERY\n"
    "  browse QUERY               a browsing pass over the friends that contain QUERY\n"
    "  remove NUMBER              delete the friend with this number\n"
    "  update NUMBER TEXT         replace the friend with this number by TEXT\n"
    "  remove-shown NUMBER        browse to the friend with this number, then delete it as\n"
    "                             the search window does; print the seconds from Yes to done\n"
    "  update-shown NUMBER TEXT   the same for Update to TEXT\n"
    "  append TEXT                add TEXT as a new friend\n";

// The count and the opened file of generate and vcards; null after telling what is wrong.
std::FILE* openGenerated(int argc, char** argv, unsigned long long& count, int& status) {
    // Wrong usage is assumed until the arguments have passed; a file that cannot be opened changes
    // this to 1. The callers use the status only when the returned pointer is null, so its value
    // after a success does not matter.
    status = 2;
    if (argc != 4) {
        (void)std::fputs(usage, stderr);
        return nullptr;
    }
    char* end = nullptr;
    count = std::strtoull(argv[2], &end, 10);
    // The first test refuses text without digits, such as "" or "abc", where strtoull does not
    // move `end`; the second refuses trailing characters, as in "12x".
    if (end == argv[2] || *end != '\0') {
        (void)std::fprintf(stderr, "quorvelin_bench: not a number: %s\n", argv[2]);
        return nullptr;
    }
    // Opening with "wb" empties an existing file, so it comes after the checks: a mistyped count
    // leaves the old file as it was.
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        (void)std::fprintf(stderr, "quorvelin_bench: %s: %s\n", argv[3], std::strerror(errno));
        status = 1;
    }
    return out;
}

// Leaves the checking of arguments to openGenerated and the text to writeFriends; the caller of
// openGenerated owns the open file and has to close it.
int generate(int argc, char** argv) {
    unsigned long long friends = 0;
    int status = 0;
    std::FILE* out = openGenerated(argc, argv, friends, status);
    if (out == nullptr) {
        return status;
    }
    const bench::Written written = bench::writeFriends(out, friends);
    // Closing flushes what stdio still holds, so a full disk may show only here. It is done before
    // either result is tested, so the file is closed after a failed write too.
    const bool closed = std::fclose(out) == 0;
    if (!written.ok || !closed) {
        (void)std::fprintf(stderr, "quorvelin_bench: writing %s failed\n", argv[3]);
        return 1;
    }
    (void)std::printf("%llu friends, %llu bytes, %llu in %s\n",
                      static_cast<unsigned long long>(written.friends),
                      static_cast<unsigned long long>(written.bytes),
                      static_cast<unsigned long long>(written.rare), bench::rareStreet);
    return 0;
}

// The same course as generate, with cards instead of friends and the number of photos in the
// closing line.
int vcards(int argc, char** argv) {
    unsigned long long cards = 0;
    int status = 0;
    std::FILE* out = openGenerated(argc, argv, cards, status);
    if (out == nullptr) {
        return status;
    }
    const bench::WrittenCards written = bench::writeVcards(out, cards);
    const bool closed = std::fclose(out) == 0;
    if (!written.ok || !closed) {
        (void)std::fprintf(stderr, "quorvelin_bench: writing %s failed\n", argv[3]);
        return 1;
    }
    (void)std::printf("%llu cards, %llu bytes, %llu with a photo\n",
                      static_cast<unsigned long long>(written.cards),
                      static_cast<unsigned long long>(written.bytes),
                      static_cast<unsigned long long>(written.photos));
    return 0;
}

int measure(int argc, char** argv) {
    bench::RunOptions options;
    // Words 0 and 1 are the program and "measure"; the options begin at 2 and run up to "--".
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--in") == 0 && i + 1 < argc) {
            // The increment takes the option's value, so a directory or file named "--" is not
            // mistaken for the separator. The bound tested before it sends an option without a
            // value to the usage text.
            options.directory = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            options.outputPath = argv[++i];
        } else {
            (void)std::fputs(usage, stderr);
            return 2;
        }
    }
    // Starts with one empty command that the words are added to; each "--then" opens another. So
    // "-- a b --then c" gives {a, b} and {c}.
    std::vector<std::vector<std::string>> commands(1);
    // The first increment steps over "--". If there was none, `i` already equals argc and the loop
    // does not run, which leaves the one empty command for the check below to refuse.
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], "--then") == 0) {
            commands.emplace_back();
        } else {
            commands.back().emplace_back(argv[i]);
        }
    }
    // Every command needs a first word, since that is the program to start. This catches a missing
    // "--", nothing after it, and a "--then" at the start, at the end or doubled.
    for (const auto& command : commands) {
        if (command.empty()) {
            (void)std::fputs(usage, stderr);
            return 2;
        }
    }
    const bench::Measurement m = bench::measureCommands(commands, options);
    (void)std::printf("%.6f\t%ld\n", m.seconds, m.peakKb);
    // The figures are printed before this test, so a failed run still gives a line, with the time
    // up to the failure; callers must look at the exit status too.
    if (m.status != 0) {
        (void)std::fprintf(stderr, "quorvelin_bench: %s failed (status %d)\n",
                           commands.front().front().c_str(), m.status);
        return 1;
    }
    return 0;
}

// True only when the whole text is one decimal number. A leading minus sign passes, so the range
// is left to the operation that gets the number.
bool toNumber(const char* text, long long& number) {
    char* end = nullptr;
    number = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

int summarize(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fputs(usage, stderr);
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        (void)std::fprintf(stderr, "quorvelin_bench: cannot read %s\n", argv[2]);
        return 1;
    }
    // Problems are collected here while the tables are made. The tables are printed even if there
    // are some, and the exit status of 1 then tells that they are not the whole result.
    std::string errors;
    std::cout << bench::summarize(in, errors);
    std::cerr << errors;
    return errors.empty() ? 0 : 1;
}

}  // namespace

// Picks the operation by the first word. The first four commands check their own arguments; the
// others are matched together with their argument count, so a wrong count or a bad number falls
// through to the usage text at the end.
int main(int argc, char** argv) {
    // Without arguments the command is empty, matches nothing below and ends in the usage text.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate") {
        return generate(argc, argv);
    }
    if (command == "vcards") {
        return vcards(argc, argv);
    }
    if (command == "measure") {
        return measure(argc, argv);
    }
    if (command == "summarize") {
        return summarize(argc, argv);
    }
    if (command == "rare-query" && argc == 2) {
        (void)std::puts(bench::rareQuery);
        return 0;
    }
    if (command == "statistics" && argc == 2) {
        return bench::printStatistics();
    }
    if (command == "report" && argc == 3) {
        return bench::printReport(argv[2]);
    }
    if (command == "browse" && argc == 3) {
        return bench::browse(argv[2]);
    }
    long long number = 0;
    // The count is tested before the number is parsed, because argv[2] is null when no argument
    // follows the command.
    if (command == "remove" && argc == 3 && toNumber(argv[2], number)) {
        return bench::removeFriend(number);
    }
    if (command == "update" && argc == 4 && toNumber(argv[2], number)) {
        return bench::updateFriend(number, argv[3]);
    }
    if (command == "remove-shown" && argc == 3 && toNumber(argv[2], number)) {
        // The null text is what selects deletion; update-shown calls the same function with its
        // replacement text.
        return bench::changeShownFriend(number, nullptr);
    }
    if (command == "update-shown" && argc == 4 && toNumber(argv[2], number)) {
        return bench::changeShownFriend(number, argv[3]);
    }
    if (command == "append" && argc == 3) {
        return bench::appendFriend(argv[2]);
    }
    (void)std::fputs(usage, stderr);
    return 2;
}
