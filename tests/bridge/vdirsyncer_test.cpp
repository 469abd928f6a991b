// The password command of quorvelin-cli sync --setup, split into the words vdirsyncer runs
// without a shell: quotes and backslashes as a shell reads them, nothing expanded, nothing run.
#include "bridge/vdirsyncer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PasswordCommand, SplitsAsAShellWouldWithoutRunningOne) {
    // A command line as it would be typed, and the words it must give. An empty pair of quotes
    // counts as a word, so printf '' x gives three.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Inside double quotes a backslash goes only before a character it escapes: "a\"b\\c\$d\e"
    // gives a"b\c$d\e, with the one before e kept.
    const Case cases[] = {
        {"secret-tool lookup quorvelin sync", {"secret-tool", "lookup", "quorvelin", "sync"}},
        {"  pass   show\tdav/anna  ", {"pass", "show", "dav/anna"}},
        {"pass show 'mail/my dav'", {"pass", "show", "mail/my dav"}},
        {"cat \"$HOME/pass word\"", {"cat", "$HOME/pass word"}},
        {R"(printf "%s" "a\"b\\c\$d\e")", {"printf", "%s", R"(a"b\c$d\e)"}},
        {R"(cat my\ file \'x)", {"cat", "my file", "'x"}},
        {"printf '' x", {"printf", "", "x"}},
        {"'a'\"b\"c", {"abc"}},
        // What a shell would take as its own stays a word of the command.
        {"cat p; rm -rf ~ | tee `id` > out",
         {"cat", "p;", "rm", "-rf", "~", "|", "tee", "`id`", ">", "out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string problem;
        const auto words = bridge::splitCommandLine(c.line, problem);
        // This has to come before the dereference below, as an empty optional holds no words to
        // compare.
        ASSERT_TRUE(words.has_value()) << problem;
        EXPECT_EQ(*words, c.words);
    }
}

TEST(PasswordCommand, AnOpenQuoteOrNothingIsRefused) {
    // An open single quote, an open double quote, a backslash with nothing after it, no text, and
    // blanks alone.
    for (const char* line : {"pass show 'dav", "cat \"file", "cat file\\", "", "   \t "}) {
        SCOPED_TRACE(line);
        std::string problem;
        EXPECT_FALSE(bridge::splitCommandLine(line, problem).has_value());
        EXPECT_FALSE(problem.empty());
    }
}

TEST(SyncConfiguration, ThePasswordIsNeverInItAndEveryValueIsQuoted) {
    // The empty third field, the command's words, is what selects the prompt; the second
    // configuration has words and gets "command" instead.
    const std::string prompted =
        bridge::vdirsyncerConfig({"https://dav.example.org/a\"b/", "an\\na", {}});
    EXPECT_NE(prompted.find("url = \"https://dav.example.org/a\\\"b/\"\n"), std::string::npos)
        << prompted;
    EXPECT_NE(prompted.find("username = \"an\\\\na\"\n"), std::string::npos) << prompted;
    EXPECT_NE(prompted.find("password.fetch = [\"prompt\", "), std::string::npos) << prompted;
    const std::string commanded = bridge::vdirsyncerConfig(
        {"https://dav.example.org/anna/", "anna", {"pass", "show", "dav\nkey"}});
    EXPECT_NE(
        commanded.find("password.fetch = [\"command\", \"pass\", \"show\", \"dav\\u000akey\"]\n"),
        std::string::npos)
        << commanded;
    // The password.fetch setting does not match this search, since a dot follows "password" there.
    EXPECT_EQ(commanded.find("password ="), std::string::npos) << commanded;
}

}  // namespace
