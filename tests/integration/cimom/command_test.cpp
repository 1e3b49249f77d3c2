// kalix-cimom as a subprocess against the test providers: output, JSON and
// exit status of every operation, bad input, and the strict result checks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kalix_test_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The exit field starts at -1, which no finished process can report as its exit status, so a
// result that was not filled in cannot pass for success.
struct RunResult {
    int exit = -1;
    std::string out, err;
};

// Runs the command with extra environment settings; stdout and stderr go to
// files of this test so that both can be read whole.
RunResult cimom(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    // The command is taken from the build tree, so an installed copy of the same name does not get
    // tested by mistake.
    std::string dir = std::string(KALIX_BUILD_DIR);
    std::vector<std::string> argv = {dir + "/bin/kalix-cimom"};
    argv.insert(argv.end(), args.begin(), args.end());
    // These are the settings of every run. Those a case brings, such as KALIX_CIMOM_NO_OSENCAP=1,
    // are appended behind them.
    std::vector<std::pair<std::string, std::string>> settings = {{"KALIX_PROVIDER_DIR", KALIX_TEST_LIB_DIR},
                                                                 {"KALIX_CIMOM_TIME_SCALE", "0.001"},
                                                                 {"KALIX_CIMOM_LOG_LEVEL", "1"}};
    for (const std::string &e : env) {
        // Only the first '=' splits, so a value may hold more of them: "A=b=c" gives the name A
        // and the value "b=c". Without any '=', substr takes the whole text as the name and the
        // value is empty.
        size_t eq = e.find('=');
        settings.emplace_back(e.substr(0, eq), eq == std::string::npos ? std::string() : e.substr(eq + 1));
    }
    kalix::test::ProgramRun run = kalix::test::runProgram(argv, settings);
    RunResult r;
    r.exit = run.exitCode;
    r.out = std::move(run.out);
    r.err = std::move(run.err);
    return r;
}

// Log lines can come ahead of the reason on stderr, so the failure test looks at the end of the
// text. "a\nb\n\n" gives "b", a text without line breaks comes back whole, and an empty one stays
// empty.
std::string lastLine(const std::string &s) {
    std::string t = s;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    // The trailing line breaks are gone by now, so a break found here has text after it and the
    // result is not empty.
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The path names no namespace. The answers show root/kalix in its place, and "-n interop" replaces
// that.
const std::string kAlpha = "KALIX_TestThing.Name=\"alpha\"";

// The name listing is compared as a whole, which also pins the order alpha before beta. The
// instance is checked in pieces, so other properties may stand between the ones named here.
TEST(Command, EnumeratesNamesAndInstancesAsText) {
    RunResult r = cimom({"ein", "KALIX_TestThing"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "root/kalix:KALIX_TestThing.Name=\"alpha\"\nroot/kalix:KALIX_TestThing.Name=\"beta\"\n");
    r = cimom({"gi", kAlpha});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The comment line with the path and the opening line are searched as one string, so they must
    // follow each other directly.
    EXPECT_NE(r.out.find("// root/kalix:KALIX_TestThing.Name=\"alpha\"\ninstance of KALIX_TestThing {\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    Name = \"alpha\";\n"), std::string::npos);
    EXPECT_NE(r.out.find("    Flags = {1, 2};\n"), std::string::npos);
    EXPECT_NE(r.out.find("    Big = false;\n"), std::string::npos);
    EXPECT_NE(r.out.find("};"), std::string::npos);
}

// The first argument has to be the operation itself, because the test compares it with the
// "operation" field of the answer. firstPath is read only when objects is not 0.
struct JsonCase {
    std::vector<std::string> args;
    size_t objects;
    std::string firstPath;   // of the first object
};

// One table for every operation that succeeds.
TEST(Command, EveryOperationAnswersInJson) {
    // Each case runs in a process of its own and finds the same two things again. That is why
    // alpha can still be used after the di case, and why Size still reads 1 below after the mi
    // case set it to 3.
    const JsonCase cases[] = {
        {{"ei", "KALIX_TestThing"}, 2, "root/kalix:KALIX_TestThing.Name=\"alpha\""},
        {{"ein", "-n", "interop", "KALIX_TestThing"}, 2, "interop:KALIX_TestThing.Name=\"alpha\""},
        {{"gi", "-p", "Size", kAlpha}, 1, "root/kalix:KALIX_TestThing.Name=\"alpha\""},
        {{"ci", "KALIX_TestThing.Name=\"gamma\"", "Size=uint64:3", "Flags=uint16[]:4,5"}, 1,
         "root/kalix:KALIX_TestThing.Name=\"gamma\""},
        {{"mi", kAlpha, "Size=uint64:3"}, 0, ""},
        {{"di", kAlpha}, 0, ""},
        {{"ai", "--assoc-class", "KALIX_TestLink", kAlpha}, 1, "root/kalix:KALIX_TestThing.Name=\"beta\""},
        {{"ain", "--assoc-class=KALIX_TestLink", "--result-role", "Dependent", kAlpha}, 1,
         "root/kalix:KALIX_TestThing.Name=\"beta\""},
        {{"ri", "--result-class", "KALIX_TestLink", kAlpha}, 1,
         "root/kalix:KALIX_TestLink.Antecedent=root/kalix:KALIX_TestThing.Name=\"alpha\","
         "Dependent=root/kalix:KALIX_TestThing.Name=\"beta\""},
        {{"rin", "--result-class", "KALIX_TestLink", "--role", "Antecedent", kAlpha}, 1,
         "root/kalix:KALIX_TestLink.Antecedent=root/kalix:KALIX_TestThing.Name=\"alpha\","
         "Dependent=root/kalix:KALIX_TestThing.Name=\"beta\""},
        {{"cm", kAlpha, "Resize", "NewSize=uint64:42"}, 0, ""},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = c.args;
        // The option goes behind the positional arguments, so the table also shows that options
        // are accepted at the end. The run after the loop puts it right after the operation
        // instead.
        args.push_back("--json");
        RunResult r = cimom(args);
        ASSERT_EQ(r.exit, 0) << args[0] << ": " << r.err;
        auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["operation"], args[0]);
        EXPECT_EQ(j["rc"], 0);
        // The provider must have called returnDone exactly once. The failure table below has the
        // cases of two calls and of none.
        EXPECT_EQ(j["doneCount"], 1) << args[0];
        EXPECT_TRUE(j["violations"].empty());
        // This stops the test on a wrong count, before the first object is read.
        ASSERT_EQ(j["objects"].size(), c.objects) << args[0];
        if (c.objects) {
            EXPECT_EQ(j["objects"][0]["path"], c.firstPath) << args[0];
        }
    }
    // The property list must let Size through and keep Label out, so both are checked on the same
    // answer.
    RunResult r = cimom({"gi", "--json", "-p", "Size", kAlpha});
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["objects"][0]["properties"]["Size"]["type"], "uint64");
    EXPECT_EQ(j["objects"][0]["properties"]["Size"]["value"], 1);
    EXPECT_FALSE(j["objects"][0]["properties"].contains("Label"));
}

TEST(Command, MethodPrintsReturnValueAndOutArguments) {
    RunResult r = cimom({"cm", kAlpha, "Resize", "NewSize=uint64:42"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The whole output is compared: the return value comes first, then the out arguments. OldSize
    // is 1, the size of alpha before the call, and not the 42 that was passed in.
    EXPECT_EQ(r.out, "ReturnValue = 0;\nOldSize = 1;\n");
    // Echo is called on the class path without keys, while Resize above needs an instance.
    // "string[]:a,b" is split at the comma and comes back as an array of two strings.
    r = cimom({"cm", "KALIX_TestThing", "Echo", "L=string[]:a,b", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["returnValue"]["value"], 1);
    EXPECT_EQ(j["outArgs"]["L"]["type"], "string[]");
    EXPECT_EQ(j["outArgs"]["L"]["value"], nlohmann::json::array({"a", "b"}));
}

// inStderr is a part of the expected last line and not all of it. env is empty unless the failure
// depends on a setting.
struct FailCase {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit;
    std::string inStderr;
};

// Failures: the exit status is the CMPI return code (126 for bad input),
// the reason one line on stderr, and never a crash.
TEST(Command, FailuresExitWithTheirCodeAndOneLine) {
    // In CMPI, 1 is a general failure, 6 is not found, 7 is not supported and 17 is an unknown
    // method. The namespaces root/twodone, root/nodone, root/nulldeliver and root/afterdone each
    // bring out one breach of the result rules. uint8:300 is refused as bad input because a uint8
    // ends at 255.
    const FailCase cases[] = {
        {{"gi", "KALIX_TestThing.Name=\"nobody\""}, {}, 6, "KALIX_TestThing Instance not found"},
        {{"cm", kAlpha, "Nope"}, {}, 17, "has no method Nope"},
        {{"ei", "KALIX_Nope"}, {}, 1, "no provider library for class KALIX_Nope"},
        {{"ai", "--assoc-class", "KALIX_TestThing", kAlpha}, {}, 7, "no KALIX_TestThing_Create_AssociationMI"},
        {{"gi", kAlpha}, {"KALIX_CIMOM_NO_OSENCAP=1"}, 7, "requires OS Encapsulation support"},
        {{"ei", "-n", "root/twodone", "KALIX_TestThing"}, {}, 1, "result check failed: returnDone called more than once"},
        {{"ein", "-n", "root/nodone", "KALIX_TestThing"}, {}, 1, "returnDone was never called"},
        {{"gi", "-n", "root/nulldeliver", kAlpha}, {}, 1, "returnInstance with NULL"},
        {{"ein", "-n", "root/afterdone", "KALIX_TestThing"}, {}, 1, "returnObjectPath after returnDone"},
        {{"gi", "KALIX_TestThing.Name="}, {}, 126, "malformed object path"},
        {{"gi", "--bogus", kAlpha}, {}, 126, "unknown option --bogus"},
        {{"frobnicate", kAlpha}, {}, 126, "unknown operation 'frobnicate'"},
        {{"ci", "KALIX_TestThing.Name=\"x\"", "Size=uint8:300"}, {}, 126, "bad argument 'Size=uint8:300'"},
        {{"ci", "KALIX_TestThing.Name=\"x\"", "Size"}, {}, 126, "expected NAME=TYPE:VALUE"},
        {{"ai", kAlpha}, {}, 126, "needs --assoc-class"},
        {{"gi"}, {}, 126, "needs an object path"},
        {{"ei", "KALIX_TestThing", "extra"}, {}, 126, "unexpected argument 'extra'"},
        {{"listen", "SELECT * FROM"}, {}, 126, "names no FROM class"},
        {{}, {}, 126, "no operation given"},
    };
    for (auto &c : cases) {
        RunResult r = cimom(c.args, c.env);
        // The last case has no arguments at all, so args[0] must not be read for its label.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exit, c.exit) << what << ": " << r.err;
        std::string last = lastLine(r.err);
        // rfind with position 0 looks only at the start, so this tests that the line begins with
        // the command's name. These checks do not stop the test, so one bad row does not hide the
        // rows after it.
        EXPECT_EQ(last.rfind("kalix-cimom: ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(last.find(c.inStderr), std::string::npos) << what << ": " << r.err;
    }
}

// With a count of 2 the second indication has to be printed and the third must not appear. Exit
// status 0 shows that the run ended by its count.
TEST(Command, ListenPrintsIndicationsUntilTheCount) {
    RunResult r = cimom({"listen", "--count", "2", "--timeout", "20",
                   "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA KALIX_TestThing"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("// indication in root/kalix\ninstance of CIM_InstCreation {"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Name = \"tick2\";"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("tick3\""), std::string::npos);

    r = cimom({"listen", "--json", "--count", "1", "--timeout", "20",
               "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA KALIX_TestThing"});
    ASSERT_EQ(r.exit, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["objects"].size(), 1u);
    // An indication is nested one level down, under "instance". The objects of the other
    // operations have their path and properties at the top.
    EXPECT_EQ(j["objects"][0]["instance"]["className"], "CIM_InstCreation");

    // no indications when the provider refuses the query
    r = cimom({"listen", "--count", "1", "--timeout", "1", "--provider", "KALIX_TestThing",
               "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA CIM_Other"});
    // The query itself is well formed, so the status is the provider's own 7, not supported, and
    // not the 126 of bad input.
    EXPECT_EQ(r.exit, 7) << r.err;
    EXPECT_NE(lastLine(r.err).find("Query not supported"), std::string::npos) << r.err;
}

TEST(Command, HelpDocumentsTheSyntax) {
    RunResult r = cimom({"--help"});
    ASSERT_EQ(r.exit, 0);
    // Only these fragments are pinned. The help text around them can be reworded, but renaming an
    // option or the argument syntax has to be followed here.
    for (const char *s : {"NAME=TYPE:VALUE", "string[]", "--property-list", "--assoc-class", "--json",
                          "listen QUERY", "Exit status"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

}  // namespace
