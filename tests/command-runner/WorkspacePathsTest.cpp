/*
 * Runs the real helper over one shared fixture tree for a table of path cases. For each case it
 * checks either the exit status 1 and the exact refusal on standard error, or success with the
 * decoded working directory and the end of the command preview. The tree is built once in
 * SetUpTestSuite and deleted in TearDownTestSuite; no case changes it. Each request gets fixed
 * timeout and output limits, $F in expectations and helper directories is replaced by the fixture
 * root, and the temporary folder must be empty after the last case.
 */
#include "FixtureTree.h"

#include "command-runner/SafeTerminalExecutionResult.h"

#include <gtest/gtest.h>

namespace quenlith {
namespace {

using testing::FixtureTree;

// Links in and out of the roots, loops, "..", trailing "/", duplicate roots, "/" as a root and
// NUL, each run through the real helper. A case expects either the refusal text or the
// resolved working directory and the end of the preview.
struct PathCase {
    // name labels the case in SCOPED_TRACE; request is the JSON before the limits are added.
    const char* name;
    const char* request;
    // When set, the case must fail with status 1, exactly this text on standard error and no
    // standard output; the remaining fields are then unused.
    const char* refusal = nullptr;
    // Checked only on success, against the result's cwd after $F substitution.
    const char* cwd = nullptr;
    // Optional: when set, the preview must end with it, so one case can pin just the tail, such as
    // the target path.
    const char* previewEnd = nullptr;
    // The working directory the helper starts in; "relative cwd from the helper's own" sets it to
    // $F/root so that "sub" resolves to $F/root/sub.
    const char* helperDirectory = "$F";
};

class WorkspacePaths : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Built once for the whole suite. link-in points inside the root by a relative target,
        // link-out and link-out-file point outside, loop-a and loop-b point at each other,
        // dangling points at nothing, and link-to-root leads to root from above it.
        s_tree = new FixtureTree;
        s_tree->makeDirectory("root/sub/deeper");
        s_tree->writeFile("root/sub/note.txt", "note\n");
        s_tree->writeFile("root/file.txt", "file\n");
        s_tree->writeFile("outside/secret.txt", "TOPSECRET\n");
        s_tree->makeDirectory("root2");
        s_tree->makeDirectory("app");
        s_tree->makeDirectory("apple");
        s_tree->link("root/link-in", "sub");
        s_tree->link("root/link-out", "$F/outside");
        s_tree->link("root/link-out-file", "$F/outside/secret.txt");
        s_tree->link("root/loop-a", "loop-b");
        s_tree->link("root/loop-b", "loop-a");
        s_tree->link("root/dangling", "$F/nowhere");
        s_tree->link("link-to-root", "root");
    }
    static void TearDownTestSuite()
    {
        delete s_tree;
        s_tree = nullptr;
    }

    static FixtureTree* s_tree;
};

// Holds the suite's tree between SetUpTestSuite and TearDownTestSuite.
FixtureTree* WorkspacePaths::s_tree = nullptr;

// The order inside each group also pins precedence: roots are checked in the listed order, a bad
// root is reported before a bad cwd, a bad cwd before a bad path, and a blank query before a bad
// path. Links, "..", trailing slashes and duplicate roots are resolved before containment, which
// compares whole components, so $F/app does not admit $F/apple and "/" admits only itself. Loops
// read as not found. For git_diff the last component is kept unresolved and only its parent must
// exist, and a blank path leaves the preview ending at "--unified=3".
const PathCase kCases[] = {
    // Roots, each checked in order.
    {"missing root", R"({"operation":"pwd","allowedRoots":["$F/missing","$F/root"]})", "Path not found: $F/missing"},
    {"file as root", R"({"operation":"pwd","allowedRoots":["$F/root/file.txt","$F/root"]})",
     "Expected a directory: $F/root/file.txt"},
    {"later root missing", R"({"operation":"pwd","allowedRoots":["$F/root","$F/missing"]})",
     "Path not found: $F/missing"},
    {"no roots", R"({"operation":"pwd","allowedRoots":[]})", "No terminal workspace roots were provided."},
    {"duplicate roots by link and trailing slash",
     R"({"operation":"pwd","allowedRoots":["$F/link-to-root","$F/root/","$F/root"]})", nullptr, "$F/root", "/bin/pwd"},
    {"root with dot-dot", R"({"operation":"pwd","allowedRoots":["$F/root/sub/../sub/.."]})", nullptr, "$F/root"},
    {"root through a loop", R"({"operation":"pwd","allowedRoots":["$F/root/loop-a"]})",
     "Path not found: $F/root/loop-a"},
    {"slash root alone", R"({"operation":"pwd","allowedRoots":["/"]})", nullptr, "/"},
    {"slash root admits only itself", R"({"operation":"pwd","allowedRoots":["/"],"cwd":"$F/root"})",
     "Path is outside the configured terminal workspace roots: $F/root"},
    {"slash root refuses a child path", R"({"operation":"list_directory","allowedRoots":["/"],"path":"tmp"})",
     "Path is outside the configured terminal workspace roots: /tmp"},
    {"root prefix is not a root", R"({"operation":"pwd","allowedRoots":["$F/app"],"cwd":"$F/apple"})",
     "Path is outside the configured terminal workspace roots: $F/apple"},
    {"NUL in a root", R"({"operation":"pwd","allowedRoots":["$F/root\u0000/etc"]})",
     "'allowedRoots' must not contain a NUL character."},

    // Working directory.
    {"blank cwd is the first root", R"({"operation":"pwd","allowedRoots":["$F/root2","$F/root"],"cwd":" \t "})",
     nullptr, "$F/root2"},
    {"cwd through a link inside", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"$F/root/link-in"})",
     nullptr, "$F/root/sub"},
    {"cwd through a link outside", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"$F/root/link-out"})",
     "Path is outside the configured terminal workspace roots: $F/outside"},
    {"cwd dot-dot out", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"$F/root/../outside"})",
     "Path is outside the configured terminal workspace roots: $F/outside"},
    {"cwd is a file", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"$F/root/file.txt"})",
     "Expected a directory: $F/root/file.txt"},
    {"cwd missing", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"$F/root/nope/"})",
     "Path not found: $F/root/nope/"},
    {"cwd loop", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"$F/root/loop-a"})",
     "Path not found: $F/root/loop-a"},
    {"relative cwd from the helper's own", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"sub"})", nullptr,
     "$F/root/sub", nullptr, "$F/root"},
    {"NUL in cwd", R"({"operation":"pwd","allowedRoots":["$F/root"],"cwd":"$F/root\u0000x"})",
     "'cwd' must not contain a NUL character."},
    {"bad root reported before bad cwd", R"({"operation":"pwd","allowedRoots":["$F/missing"],"cwd":"$F/nope"})",
     "Path not found: $F/missing"},
    {"bad cwd reported before bad path",
     R"({"operation":"list_directory","allowedRoots":["$F/root"],"cwd":"$F/nope","path":"/etc"})",
     "Path not found: $F/nope"},

    // Target paths.
    {"path dot-dot to a file in the root",
     R"({"operation":"list_directory","allowedRoots":["$F/root"],"cwd":"$F/root/sub","path":"../file.txt"})", nullptr,
     "$F/root/sub", "/bin/ls -la $F/root/file.txt"},
    {"path dot-dot out of the root",
     R"({"operation":"list_directory","allowedRoots":["$F/root"],"cwd":"$F/root/sub","path":"../../outside"})",
     "Path is outside the configured terminal workspace roots: $F/outside"},
    {"path through dot-dot into a sibling root",
     R"({"operation":"list_directory","allowedRoots":["$F/root","$F/root2"],"path":"sub/../../root2"})", nullptr,
     "$F/root", "/bin/ls -la $F/root2"},
    {"absolute path", R"({"operation":"list_directory","allowedRoots":["$F/root"],"path":" /etc"})",
     "'path' must be relative to the validated working directory."},
    {"path link to a file outside", R"({"operation":"list_directory","allowedRoots":["$F/root"],"path":"link-out-file"})",
     "Path is outside the configured terminal workspace roots: $F/outside/secret.txt"},
    {"path through a loop", R"({"operation":"find_files","allowedRoots":["$F/root"],"path":"loop-a/x"})",
     "Path not found: $F/root/loop-a/x"},
    {"dangling link", R"({"operation":"list_directory","allowedRoots":["$F/root"],"path":"dangling"})",
     "Path not found: $F/root/dangling"},
    {"path with trailing slash", R"({"operation":"find_files","allowedRoots":["$F/root"],"path":"link-in/"})", nullptr,
     "$F/root", "/usr/bin/find $F/root/sub -type f"},
    {"no tilde expansion", R"({"operation":"find_files","allowedRoots":["$F/root"],"path":"~"})",
     "Path not found: $F/root/~"},
    {"no variable expansion", R"({"operation":"find_files","allowedRoots":["$F/root"],"path":"$HOME"})",
     "Path not found: $F/root/$HOME"},
    {"search a file", R"({"operation":"search_text","allowedRoots":["$F/root"],"query":"file","path":"file.txt"})",
     nullptr, "$F/root", "-- file $F/root/file.txt"},
    {"blank query before bad path", R"({"operation":"search_text","allowedRoots":["$F/root"],"query":"  ","path":"/etc"})",
     "Missing required 'query' parameter."},
    {"NUL in path", R"({"operation":"list_directory","allowedRoots":["$F/root"],"path":"sub\u0000/../../outside"})",
     "'path' must not contain a NUL character."},
    {"NUL in query", R"({"operation":"search_text","allowedRoots":["$F/root"],"query":"a\u0000b"})",
     "'query' must not contain a NUL character."},
    {"NUL in a value the operation ignores", R"({"operation":"pwd","allowedRoots":["$F/root"],"query":"a\u0000b"})",
     nullptr, "$F/root"},

    // git_diff keeps a link in the last component as git names it.
    {"diff of a deleted file", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":"sub/gone.txt"})", nullptr,
     "$F/root", "-- $F/root/sub/gone.txt"},
    {"diff in a missing folder", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":"nodir/x"})",
     "Parent path not found: $F/root/nodir"},
    {"diff of a link to outside", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":"link-out"})", nullptr,
     "$F/root", "-- $F/root/link-out"},
    {"diff through a link to outside", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":"link-out/secret.txt"})",
     "Path is outside the configured terminal workspace roots: $F/outside/secret.txt"},
    {"diff with trailing slash", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":"link-in/"})", nullptr,
     "$F/root", "-- $F/root/link-in"},
    {"diff dot-dot out", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":".."})",
     "Path is outside the configured terminal workspace roots: $F"},
    {"diff of a blank path", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":"   "})", nullptr, "$F/root",
     "--unified=3"},
    {"diff absolute path", R"({"operation":"git_diff","allowedRoots":["$F/root"],"path":"/etc/passwd"})",
     "'path' must be relative to the validated working directory."},

    // Other values.
    {"revision like an option", R"({"operation":"git_show","allowedRoots":["$F/root"],"revision":" --output=x"})",
     "'revision' must not begin with \"-\"."},
    {"scheme missing", R"({"operation":"xcode_show_build_settings","allowedRoots":["$F/root"],"scheme":" "})",
     "Missing required 'scheme' parameter."},
    {"xcode cannot run here", R"({"operation":"xcode_list","allowedRoots":["$F/root"]})",
     "Could not infer an .xcodeproj or .xcworkspace from $F/root"},
};

TEST_F(WorkspacePaths, GiveTheExactMessageOfEveryCase)
{
    for (const PathCase& path : kCases) {
        SCOPED_TRACE(path.name);
        // Only timeoutSeconds and maxOutputBytes are added here, so each table entry lists just
        // the fields it tests.
        nlohmann::json request = nlohmann::json::parse(path.request);
        request["timeoutSeconds"] = 5;
        request["maxOutputBytes"] = 4096;
        const auto outcome = s_tree->runHelper(request, s_tree->substitute(path.helperDirectory));
        if (path.refusal != nullptr) {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.standardError, s_tree->substitute(path.refusal));
            EXPECT_EQ(outcome.standardOutput, "");
            continue;
        }
        // ASSERT returns from the whole test, so a failed success case skips the remaining cases
        // instead of decoding an empty result.
        ASSERT_EQ(outcome.status, 0) << outcome.standardError;
        EXPECT_EQ(outcome.standardError, "");
        const auto result = SafeTerminalExecutionResult::decode(outcome.standardOutput);
        EXPECT_EQ(result.cwd, s_tree->substitute(path.cwd));
        if (path.previewEnd != nullptr) {
            const std::string end = s_tree->substitute(path.previewEnd);
            // Only the suffix is compared, for example "/bin/pwd" or "-- $F/root/file.txt".
            EXPECT_TRUE(result.commandPreview.ends_with(end)) << result.commandPreview;
        }
    }
    // Checked once after every case has run, so any leftover from any helper run fails the test.
    EXPECT_TRUE(s_tree->temporaryFolderEntries().empty());
}

} // namespace
} // namespace quenlith
