/*
 * Runs the command-line tool with lists of words and checks what a user gets back: exit code,
 * standard output and standard error. Each test passes its words to RunTool, at times with
 * environment variables, and compares the result with literal text or with the result of another
 * run. Code 0 stands for success and 2 for a run that could not take place, whose reason belongs
 * on standard error. Samples are read in place, or copied into a TempDir where a test changes
 * their rights or needs them under another path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace {

using diduriza::testing::ReadBytes;
using diduriza::testing::RunTool;
using diduriza::testing::SamplePath;
using diduriza::testing::TempDir;

// The commands the tool's help lists, from its "commands:" section.
std::vector<std::string> ListedCommands(const std::string& help) {
    // Skips the heading, then takes the first word of each line indented by two spaces, and stops
    // at the first line without that indent or at the end of the text.
    std::vector<std::string> names;
    // The + 1 steps over the newline in front of the heading, so the first getline below consumes
    // "commands:" itself. Without such a section find gives npos, which wraps to 0, and reading
    // begins at the top of the help.
    std::istringstream in(help.substr(help.find("\ncommands:\n") + 1));
    std::string line;
    std::getline(in, line);
    // rfind with position 0 can match only at the start, so it is a prefix test. In "  check
    // TABLE" the next space is at 7, and substr(2, 5) gives "check". A line indented deeper would
    // give an empty name, and that would still count.
    while (std::getline(in, line) && line.rfind("  ", 0) == 0)
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

// The list of commands is taken from the tool's own help, so a command added there is held to the
// same demands on its help and manual without being named here.
TEST(ToolCliTest, HelpGoesToStandardOutput) {
    const auto result = RunTool({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("usage: diduriza"), std::string::npos);
    EXPECT_EQ(result.err, "");
    const auto version = RunTool({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // rfind from position 0 gives 0 only when the text starts with the name and a space.
    EXPECT_EQ(version.out.rfind("diduriza ", 0), 0u) << version.out;

    // Every command has its help, and its part of the man page.
    const std::vector<std::string> commands = ListedCommands(result.out);
    // Guards the loop below, which would pass without checking anything if the list came out
    // empty. Adding or removing a command means changing this number.
    EXPECT_EQ(commands.size(), 10u) << result.out;
    const std::string manual = ReadBytes(SamplePath("../../../doc/diduriza.1"));
    for (const std::string& command : commands) {
        const auto help = RunTool({command, "--help"});
        EXPECT_EQ(help.exit_code, 0) << command;
        // The space after the name keeps a command from being satisfied by the usage line of a
        // longer one that starts the same way.
        EXPECT_NE(help.out.find("usage: diduriza " + command + " "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        // The manual may introduce a command in two ways, as a .BI macro line or as a line that
        // starts with the name in bold. Both searches begin with a newline, so a mention in the
        // middle of a line does not count.
        const bool described = manual.find("\n.BI " + command + " ") != std::string::npos ||
                               manual.find("\n\\fB" + command + "\\fR") != std::string::npos;
        EXPECT_TRUE(described) << command << " is missing from doc/diduriza.1";
    }
}

// Options may come before the command or after it: the same words in
// either order give the same result.
TEST(ToolCliTest, OptionsMayComeOnEitherSideOfTheCommand) {
    const std::string table = SamplePath("radstudio-10.4-dbdemos/country.db");
    struct Case {
        std::vector<std::string> before;  // options, then the command and its operand
        std::vector<std::string> after;
    };
    // The pairs vary the spelling as well as the place: "--index=ByName" against "--index ByName",
    // and "-j 2" against "-j2". Options with a value also stand directly before the command, where
    // the value could be mistaken for it.
    const Case cases[] = {
        {{"--rows", "dump", table}, {"dump", table, "--rows"}},
        {{"--json", "check", table}, {"check", table, "--json"}},
        {{"--index=ByName", "dump", table}, {"dump", "--index", "ByName", table}},
        {{"--aliases", "/nonexistent.ini", "-j", "2", "check", table},
         {"check", table, "-j2", "--aliases=/nonexistent.ini"}},
        {{"--format", "csv", "--aliases", "x.ini", "export", table},
         {"export", "--format=csv", table, "--aliases", "x.ini"}},
    };
    for (const Case& c : cases) {
        const auto before = RunTool(c.before);
        const auto after = RunTool(c.after);
        // The two runs are held against each other and not against a fixed outcome, so a pair may
        // also be one that ends in an error, as long as both orders give the same one.
        EXPECT_EQ(before.exit_code, after.exit_code) << c.before[0] << ": " << before.err;
        EXPECT_EQ(before.out, after.out) << c.before[0];
        EXPECT_EQ(before.err, after.err) << c.before[0];
    }
    // An option's value is never taken for the command.
    EXPECT_EQ(RunTool({"--aliases", "check", "info", table}).exit_code, 0);
}

// Three plain runs supply the expected texts, so the other spellings are compared in full and the
// wording of the help can change without touching this test.
TEST(ToolCliTest, HelpAndVersionAsUsersAskForThem) {
    const std::string tool_help = RunTool({"--help"}).out;
    const std::string check_help = RunTool({"check", "--help"}).out;
    const std::string version = RunTool({"--version"}).out;
    struct Case {
        std::vector<std::string> args;
        // Refers to one of the three strings above, which live until the test ends.
        const std::string& expected;
    };
    for (const Case& c : {Case{{"help"}, tool_help}, Case{{"help", "check"}, check_help},
                          Case{{"--help", "check"}, check_help}, Case{{"-v"}, version},
                          Case{{"-V"}, version}}) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.exit_code, 0) << c.args.back();
        EXPECT_EQ(result.out, c.expected) << c.args.back();
    }
    // A command's help names the tool's options it takes.
    for (const char* option : {"--aliases FILE", "--password PW", "--password-file FILE"})
        EXPECT_NE(check_help.find(option), std::string::npos) << check_help;
    const std::string aliases_help = RunTool({"help", "aliases"}).out;
    EXPECT_NE(aliases_help.find("--aliases FILE"), std::string::npos) << aliases_help;
    // The newline and the indent tie the search to an option's own line in the list, so the words
    // inside a sentence of the help would not fail this.
    EXPECT_EQ(aliases_help.find("\n  --password PW"), std::string::npos) << aliases_help;
    const auto unknown = RunTool({"help", "nothing"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("unknown command nothing"), std::string::npos) << unknown.err;
}

// Each case gives the words and the part of the message they must lead to. Standard output has to
// stay empty, so a script that reads it never takes an error for data.
TEST(ToolCliTest, UsageMistakesCannotRunAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Some rules show only in the pairs: "-j 0" is refused and the message uses the long name
    // --jobs, "--rows=yes" is an error because the option is a plain switch, and -x is reported
    // alike before and after the command.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate", "x.db"}, "unknown command frobnicate"},
        {{"info", "--colour", "x.db"}, "unknown option --colour"},
        {{"dump", "x.db", "--index"}, "option --index needs a value"},
        {{"dump", "x.db", "--rows=yes"}, "option --rows takes no value"},
        {{"info"}, "info takes one TABLE"},
        {{"dump", "a.db", "b.db"}, "dump takes one TABLE"},
        {{"check"}, "check takes one or more TABLE"},
        {{"check", "-j", "0", "x.db"}, "--jobs takes a number"},
        {{"check", "-k", "x.db"}, "unknown option -k"},
        {{"export", "x.db"}, "export takes --format csv"},
        {{"salvage", "x.db"}, "salvage needs --out DIR"},
        {{"backup-structure", "x.db"}, "backup-structure takes SOURCE and DEST"},
        {{"-x", "info", "x.db"}, "unknown option -x"},
        {{"info", "-x"}, "unknown option -x"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.message;
        // A search and not a comparison, so the text around the reason is free to change.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << c.message;
    }
}

// Tries both ways to name a table, a path and ALIAS:TABLE, with three commands. Nothing here
// creates NOPE.DB or none.ini.
TEST(ToolCliTest, AMissingTableOrAliasCannotRun) {
    TempDir dir;
    for (const std::string command : {"info", "dump", "check"}) {
        const auto missing = RunTool({command, dir.file("NOPE.DB")});
        EXPECT_EQ(missing.exit_code, 2) << command;
        EXPECT_NE(missing.err.find("diduriza: "), std::string::npos) << missing.err;

        // The alias file is absent as well, yet the message has to be about the alias the user
        // typed.
        const auto alias =
            RunTool({command, "--aliases", dir.file("none.ini"), "NoAlias:CUSTOMER"});
        EXPECT_EQ(alias.exit_code, 2) << command;
        EXPECT_NE(alias.err.find("no alias NoAlias"), std::string::npos) << alias.err;
    }
}

// Names that reach no table say what is wrong with them, not "permission
// denied" or "read failure".
TEST(ToolCliTest, AFolderOrAnOverlongNameIsNoTable) {
    TempDir dir;
    // The folder carries a table's extension, so its name alone gives no hint that it is not a
    // table.
    ASSERT_EQ(mkdir(dir.file("FOLDER.DB").c_str(), 0755), 0);
    const auto folder = RunTool({"info", dir.file("FOLDER.DB")});
    EXPECT_EQ(folder.exit_code, 2);
    // A missing table gets the same code in the test of whole messages below, so the words have to
    // tell the two cases apart.
    EXPECT_NE(folder.err.find("[0x2728]"), std::string::npos) << folder.err;
    EXPECT_NE(folder.err.find("is a folder, not a table file"), std::string::npos) << folder.err;

    // A real table under a name longer than the system takes (4096).
    std::filesystem::copy_file(SamplePath("radstudio-10.4-dbdemos/country.db"),
                               dir.file("country.db"));
    // Each "/." adds two characters and still means the same folder, so the length is the one
    // thing wrong with the name. A path of 20 characters grows to 4098, the first length above
    // 4096. As the table does exist there, a report of a missing one would be false.
    std::string long_name = dir.path();
    while (long_name.size() <= 4096) long_name += "/.";
    const auto overlong = RunTool({"check", long_name + "/country.db"});
    EXPECT_EQ(overlong.exit_code, 2);
    EXPECT_NE(overlong.err.find("Invalid file name. [0x2703]"), std::string::npos) << overlong.err;
}

// A failure is one line: the file once, the reason in words, the code in hex.
TEST(ToolCliTest, MessagesNameTheFileOnceAndSayWhy) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("rad").c_str(), 0755), 0);
    const std::string encrypted = SamplePath("paradoxdriver-testdata/encrypt/encrypted.db");
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the file or alias the line names once
        std::string message;
    };
    // These messages are compared whole, down to the newline at the end, so a second line or a
    // changed word fails. The second case gives the folder without an extension, unlike FOLDER.DB
    // above.
    const Case cases[] = {
        {{"info", dir.file("nope.db")}, dir.file("nope.db"),
         "diduriza: " + dir.file("nope.db") +
             ": Table does not exist. [0x2728]: No such file or directory\n"},
        {{"dump", dir.file("rad")}, dir.file("rad"),
         "diduriza: " + dir.file("rad") + " is a folder, not a table file [0x2728]\n"},
        {{"info", "--password", "not-it", encrypted}, encrypted,
         "diduriza: " + encrypted +
             ": Insufficient table rights for operation. Password required. [0x2902]: wrong "
             "password\n"},
        {{"info", "--aliases", dir.file("a.ini"), "Nowhere:orders"}, "Nowhere",
         "diduriza: Could not find object. [0x2208]: no alias Nowhere; aliases from " +
             dir.file("a.ini") + "\n"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.named;
        EXPECT_EQ(result.err, c.message);
        // The first and the last place of the name agree when it occurs once or not at all, and
        // the comparison above rules out the latter.
        EXPECT_EQ(result.err.find(c.named), result.err.rfind(c.named)) << result.err;
    }
}

TEST(ToolCliTest, AWrongPasswordIsCalledWrong) {
    const std::string table = SamplePath("paradoxdriver-testdata/encrypt/encrypted.db");
    const auto wrong = RunTool({"info", "--password", "not-it", table});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_NE(wrong.err.find("[0x2902]"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    // The same table without a password has to give another reason, so that a mistyped password
    // can be told from a forgotten one.
    const auto none = RunTool({"info", table});
    EXPECT_NE(none.err.find("Password required"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("no password was given"), std::string::npos) << none.err;
}

// The per-user alias file is read only when a name can be an alias: one
// that cannot be read stops alias names, not paths.
TEST(ToolCliTest, AnUnreadableAliasFileStopsOnlyAliases) {
    TempDir home;
    ASSERT_EQ(mkdir(home.file("diduriza").c_str(), 0755), 0);
    // A folder at the alias file's path exists, so it is not passed over as absent, but it cannot
    // be read as a file. Unlike permission bits, this holds for root too.
    ASSERT_EQ(mkdir(home.file("diduriza/aliases.ini").c_str(), 0755), 0);  // unreadable as a file
    // Points the tool at the temporary folder in place of the configuration of whoever runs the
    // tests.
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home.path()}};
    const std::string table = SamplePath("radstudio-10.4-dbdemos/country.db");
    for (const std::string command : {"info", "dump", "check"})
        EXPECT_EQ(RunTool({command, table}, env).exit_code, 0) << command;
    // The colon makes this name a possible alias, so now the alias file is needed and the run
    // fails.
    EXPECT_EQ(RunTool({"info", "Demo:country"}, env).exit_code, 2);
}

// Tool-level twin of the engine test with a denied file (which works as
// root too): exit 2 with the reason on standard error, nothing on output.
TEST(ToolCliTest, AnUnreadableIndexCannotRunTheCheck) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not deny root";
    TempDir dir;
    for (const char* extension : {"db", "px"}) {
        const std::string name = std::string("orders.") + extension;
        std::filesystem::copy_file(SamplePath("radstudio-10.4-dbdemos/" + name), dir.file(name));
    }
    // Mode 0 takes away the owner's right to read as well. The .db beside it stays readable, so
    // the denied index alone is what stops the check.
    ASSERT_EQ(chmod(dir.file("orders.px").c_str(), 0), 0);
    const auto result = RunTool({"check", dir.file("orders.db")});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
}

// Both runs name a table that does not exist, so that an error message is printed in which the
// password could turn up. It is handed over once as an option and once in the environment.
TEST(ToolCliTest, PasswordIsNeverEchoed) {
    TempDir dir;
    const std::string password = "Sesame-4711";
    const auto by_option = RunTool({"dump", "--password", password, dir.file("NOPE.DB")});
    const auto by_environment =
        RunTool({"info", dir.file("NOPE.DB")}, {{"DIDURIZA_PASSWORD", password}});
    for (const auto& result : {by_option, by_environment}) {
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out.find(password), std::string::npos);
        EXPECT_EQ(result.err.find(password), std::string::npos);
    }
}

}  // namespace
