/*
 * Tests command preparation without running anything: each request is built from JSON with fixture
 * paths, handed to prepareCommand, and the prepared commands are checked against golden files,
 * clamp tables and Xcode container lookups. Alongside that it checks shell quoting for previews,
 * strict request decoding, compact result encoding and the terminal text helpers. Every test
 * builds its own FixtureTree, so tests share no files. Fixture paths are written as $F in
 * requests, golden text and expectations, so the checks do not depend on where the temporary tree
 * was made.
 */
#include "FixtureTree.h"

#include "command-runner/CommandExecutor.h"
#include "command-runner/CommandPreparation.h"
#include "command-runner/HelperError.h"
#include "command-runner/SafeTerminalExecutionResult.h"
#include "command-runner/SafeTerminalHelperRequest.h"
#include "command-runner/TerminalText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quenlith {
namespace {

using testing::FixtureTree;

// Builds a request for prepareCommand, with the fixture's $F/root as the only allowed root and $F
// replaced through substituteJson before fromJson reads it.
SafeTerminalHelperRequest request(const FixtureTree& tree, nlohmann::json fields)
{
    fields["allowedRoots"] = {"$F/root"};
    // emplace leaves an existing key alone, so 5 seconds and 4096 bytes are only defaults;
    // ClampsLimitsAndCounts passes its own values and they survive.
    fields.emplace("timeoutSeconds", 5);
    fields.emplace("maxOutputBytes", 4096);
    return SafeTerminalHelperRequest::fromJson(tree.substituteJson(fields));
}

// name is both the SCOPED_TRACE label and the golden file name "<name>.golden"; request is the raw
// JSON that request() completes.
struct GoldenCase {
    const char* name;
    const char* request;
};

// The command line and preview of every operation, with the fixture's path shown as $F.
TEST(CommandPreparation, MatchesTheGoldenCommandLinesOfEveryOperation)
{
    FixtureTree tree;
    tree.makeDirectory("root/sub");
    tree.writeFile("root/sub/note.txt", "note\n");
    tree.makeDirectory("root/App.xcworkspace");
    // Besides one case per operation, these cover surrounding spaces in path and revision, a quote
    // in a query, a query that looks like an option and holds a right-to-left override, a line
    // break and a command substitution, and a scheme with a space.
    const GoldenCase cases[] = {
        {"pwd", R"({"operation":"pwd"})"},
        {"list_directory", R"({"operation":"list_directory"})"},
        {"list_directory_path", R"({"operation":"list_directory","path":" sub/note.txt "})"},
        {"find_files", R"({"operation":"find_files","path":"sub"})"},
        {"search_text", R"({"operation":"search_text","query":"it's here","path":"sub"})"},
        {"search_text_hostile_query", R"json({"operation":"search_text","query":"-e x\u202E\n$(id)"})json"},
        {"git_overview", R"({"operation":"git_overview"})"},
        {"git_diff", R"({"operation":"git_diff"})"},
        {"git_diff_path", R"({"operation":"git_diff","path":"sub/gone.txt"})"},
        {"git_log", R"({"operation":"git_log"})"},
        {"git_log_limit", R"({"operation":"git_log","limit":37})"},
        {"git_show", R"({"operation":"git_show"})"},
        {"git_show_revision", R"({"operation":"git_show","revision":"  HEAD~1 "})"},
        {"git_grep", R"({"operation":"git_grep","query":"-n \"quoted\""})"},
        {"xcode_list", R"({"operation":"xcode_list"})"},
        {"xcode_show_build_settings", R"({"operation":"xcode_show_build_settings","scheme":"App Release"})"},
    };
    // Only the variable's presence matters, not its value. When it is set, each golden file is
    // first rewritten with the current text and then read back, so the comparison passes by
    // construction.
    const bool update = std::getenv("QUENLITH_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& golden : cases) {
        SCOPED_TRACE(golden.name);
        const SafeTerminalPreparedCommand prepared =
            prepareCommand(request(tree, nlohmann::json::parse(golden.request)));
        std::string text;
        for (const SafeTerminalSubcommand& command : prepared.commands) {
            // dump(-1, ' ', true) writes compact single-line JSON with non-ASCII escaped, so each
            // subcommand takes exactly one ASCII line of golden text.
            text += "command: " + command.toJson().dump(-1, ' ', true) + "\n";
        }
        text += "preview: " + prepared.commandPreview + "\n";
        // The search restarts from the beginning after each replacement and stops once no copy of
        // the root is left, so every occurrence becomes $F.
        for (std::size_t at = text.find(tree.root()); at != std::string::npos; at = text.find(tree.root())) {
            text.replace(at, tree.root().size(), "$F");
        }
        const std::string file = std::string(QUENLITH_GOLDEN_DIR) + "/" + golden.name + ".golden";
        if (update) {
            std::ofstream(file, std::ios::binary) << text;
        }
        std::stringstream expected;
        // A missing golden file reads as empty text, so the case fails on the comparison instead
        // of throwing.
        expected << std::ifstream(file, std::ios::binary).rdbuf();
        EXPECT_EQ(text, expected.str());
    }
}

TEST(CommandPreparation, ClampsLimitsAndCounts)
{
    FixtureTree tree;
    tree.makeDirectory("root");
    const struct {
        std::int64_t requested;
        std::int64_t timeout;
        std::int64_t bytes;
    } limits[] = {{0, 1, 1024}, {-5, 1, 1024}, {16, 15, 1024}, {7, 7, 1024}, {1000000, 15, 32768}, {5000, 15, 5000}};
    for (const auto& limit : limits) {
        const auto prepared = prepareCommand(
            request(tree, {{"operation", "pwd"}, {"timeoutSeconds", limit.requested}, {"maxOutputBytes", limit.requested}}));
        EXPECT_EQ(prepared.timeoutSeconds, limit.timeout) << limit.requested;
        EXPECT_EQ(prepared.maxOutputBytes, limit.bytes) << limit.requested;
    }
    // The git_log count is the last argument of the first subcommand: a null limit gives the
    // default 20, values below 1 give 1, values above 200 give 200, and 37 passes unchanged.
    const std::pair<nlohmann::json, std::string> counts[] = {
        {nullptr, "20"}, {0, "1"}, {-3, "1"}, {500, "200"}, {37, "37"}};
    for (const auto& [limit, count] : counts) {
        const auto prepared = prepareCommand(request(tree, {{"operation", "git_log"}, {"limit", limit}}));
        EXPECT_EQ(prepared.commands.at(0).arguments.back(), count) << limit;
    }
    // A revision that is empty or only whitespace falls back to HEAD at argument index 4.
    for (const char* revision : {"", "   ", "\t\n"}) {
        const auto prepared = prepareCommand(request(tree, {{"operation", "git_show"}, {"revision", revision}}));
        EXPECT_EQ(prepared.commands.at(0).arguments.at(4), "HEAD");
    }
}

TEST(CommandPreparation, FindsTheNearestXcodeContainer)
{
    // Each case gets a fresh tree, so one case's directories never reach another. An entry ending
    // in "/" is just a plain directory.
    const struct {
        std::vector<std::string> entries;
        std::string cwd;
        std::string expected;
    } cases[] = {
        {{"root/B.xcodeproj", "root/A.xcworkspace"}, "root", "-workspace $F/root/A.xcworkspace"},
        {{"root/B.xcodeproj", "root/A.xcodeproj"}, "root", "-project $F/root/A.xcodeproj"},
        {{"root/A.xcodeproj", "root/sub/"}, "root/sub", "-project $F/root/A.xcodeproj"},
        {{"root/Outer.xcodeproj", "root/sub/Inner.xcodeproj"}, "root/sub", "-project $F/root/sub/Inner.xcodeproj"},
        // Above the root is never searched.
        {{"Above.xcodeproj", "root/sub/"}, "root/sub",
         "Could not infer an .xcodeproj or .xcworkspace from $F/root/sub"},
    };
    // In one directory a workspace beats a project, and A.xcodeproj wins over B.xcodeproj even
    // though B was made first. The search climbs from cwd towards the root, so the nearest
    // container wins (Inner over Outer) and nothing above the root is found.
    for (const auto& xcode : cases) {
        FixtureTree tree;
        tree.makeDirectory("root");
        for (const std::string& entry : xcode.entries) {
            tree.makeDirectory(entry);
        }
        std::string outcome;
        try {
            const auto prepared =
                prepareCommand(request(tree, {{"operation", "xcode_list"}, {"cwd", tree.path(xcode.cwd)}}));
            // Success and failure both end up as one string, either the first two arguments such
            // as "-project $F/root/A.xcodeproj" or the error description, so one expectation
            // covers both.
            outcome = prepared.commands.at(0).arguments.at(0) + " " + prepared.commands.at(0).arguments.at(1);
        } catch (const HelperError& error) {
            outcome = error.description();
        }
        EXPECT_EQ(outcome, tree.substitute(xcode.expected));
    }
}

TEST(CommandPreparation, PreviewShowsWhatRuns)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/git", "/usr/bin/git"},
        {"a-b_c@d%e+f=g:h,i.j/k", "a-b_c@d%e+f=g:h,i.j/k"},
        {"", ""},
        {"it's here", "'it'\\''s here'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"$HOME", "'$HOME'"},
        {"a;b|c&d`e`", "'a;b|c&d`e`'"},
        {"*.txt", "'*.txt'"},
        {"~", "'~'"},
        {"café", "'café'"},
        {"line\nbreak", "$'line\\nbreak'"},
        {"tab\there", "$'tab\\there'"},
        {"it's\r", "$'it\\'s\\r'"},
        {"back\\slash\x01", "$'back\\\\slash\\x01'"},
        {"\x1b[31mred", "$'\\x1B[31mred'"},
        {"txt.exe\u202Egpj", "$'txt.exe\\u202Egpj'"},
        {"a\u2066b\u2069", "$'a\\u2066b\\u2069'"},
        {"zero\u200Bwidth", "$'zero\\u200Bwidth'"},
        {"no\u00A0break", "$'no\\u00A0break'"},
        {"tag\U000E0041", "$'tag\\U000E0041'"},
        {"bad\xff\xc3", "$'bad\\xFF\\xC3'"},
    };
    for (const auto& [token, shown] : cases) {
        EXPECT_EQ(shellQuote(token), shown) << token;
    }
    // Subcommands are joined with " && ", each token quoted as above. The optional third field, a
    // label, does not appear in the preview.
    EXPECT_EQ(makeCommandPreview({{"/bin/ls", {"-la", "/w/a b"}, std::nullopt},
                                  {"/usr/bin/git", {"log"}, std::string("Label")}}),
              "/bin/ls -la '/w/a b' && /usr/bin/git log");
}

TEST(CommandRecords, ReadRequestsStrictly)
{
    const std::string base = R"("allowedRoots":["/w"],"timeoutSeconds":5,"maxOutputBytes":4096)";
    // The empty-fields case skips the comma, so decode("") yields the base fields alone inside
    // braces.
    const auto decode = [&](const std::string& fields) {
        return SafeTerminalHelperRequest::decode("{" + fields + (fields.empty() ? "" : ",") + base + "}");
    };
    // A null limit decodes like an absent one, unknown keys are dropped, 3.0 is accepted as the
    // integer 3, and path is kept even though git_log does not use it.
    EXPECT_EQ(decode(R"("operation":"git_log","limit":null)"), decode(R"("operation":"git_log")"));
    EXPECT_EQ(decode(R"("operation":"git_log","unknown":{"x":1})"), decode(R"("operation":"git_log")"));
    EXPECT_EQ(decode(R"("operation":"git_log","limit":3.0)").limit, 3);
    EXPECT_EQ(decode(R"("operation":"git_log","path":"ignored")").path, "ignored");
    // Each of these must throw invalid_argument. Operation names must match exactly, including
    // case and with no trailing space. All three base fields are required, roots must be an array
    // of strings and the timeout a number. The limit must be whole and within range, and cwd must
    // be a string. The top level must be an object, the text valid UTF-8 and nothing may follow
    // the object.
    const std::string unreadable[] = {
        R"({"operation":"listDirectory",)" + base + "}",
        R"({"operation":"git_log ",)" + base + "}",
        R"({"operation":"LIST_DIRECTORY",)" + base + "}",
        R"({"operation":null,)" + base + "}",
        R"({"operation":"pwd","timeoutSeconds":5,"maxOutputBytes":4096})",
        R"({"operation":"pwd","allowedRoots":["/w"],"maxOutputBytes":4096})",
        R"({"operation":"pwd","allowedRoots":["/w"],"timeoutSeconds":5})",
        R"({"operation":"pwd","allowedRoots":["/w",null],"timeoutSeconds":5,"maxOutputBytes":4096})",
        R"({"operation":"pwd","allowedRoots":"/w","timeoutSeconds":5,"maxOutputBytes":4096})",
        R"({"operation":"pwd","allowedRoots":["/w"],"timeoutSeconds":"5","maxOutputBytes":4096})",
        R"({"operation":"git_log","limit":2.5,)" + base + "}",
        R"({"operation":"git_log","limit":18446744073709551615,)" + base + "}",
        R"({"operation":"git_log","limit":2e1111111111111,)" + base + "}",
        R"({"operation":"pwd","cwd":7,)" + base + "}",
        "[]",
        "",
        "{\"operation\":\"pwd\",\"cwd\":\"\xff\"," + base + "}",
        "{\"operation\":\"pwd\"," + base + "} trailing",
    };
    for (const std::string& text : unreadable) {
        EXPECT_THROW(SafeTerminalHelperRequest::decode(text), std::invalid_argument) << text;
    }

    // A toJson/fromJson round trip must give an equal request, and an absent cwd is left out of
    // the JSON rather than written as null.
    SafeTerminalHelperRequest written = decode(R"("operation":"git_show","revision":"HEAD","limit":4)");
    EXPECT_EQ(SafeTerminalHelperRequest::fromJson(written.toJson()), written);
    EXPECT_FALSE(written.toJson().contains("cwd"));
}

TEST(CommandRecords, WriteResultsCompactly)
{
    // The aggregate is positional. encode must produce one line with no newline and use the key
    // "stdout". A cwd holding invalid UTF-8 makes encode throw runtime_error instead of writing
    // it.
    const SafeTerminalExecutionResult result {"pwd", "/w", "/bin/pwd", 124, "out\n", "é", 12, true, false};
    const std::string text = result.encode();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(SafeTerminalExecutionResult::decode(text), result);
    EXPECT_TRUE(nlohmann::json::parse(text).contains("stdout"));
    SafeTerminalExecutionResult invalid = result;
    invalid.cwd = "/w/\xff";
    EXPECT_THROW(invalid.encode(), std::runtime_error);
}

TEST(CommandText, DecodesTrimsAndLabels)
{
    using terminal_text::decodeLossy;
    // Each broken sequence becomes U+FFFD. A truncated sequence becomes one replacement, the
    // encoded surrogate ED A0 80 three, and the overlong C0 AF two, while valid four-byte text
    // stays intact.
    EXPECT_EQ(decodeLossy("ab\xC3"), "ab\uFFFD");
    EXPECT_EQ(decodeLossy("\xE2\x82"), "\uFFFD");
    EXPECT_EQ(decodeLossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(decodeLossy("\xF0\x9F\x98\x80 \xC0\xAF"), "\U0001F600 \uFFFD\uFFFD");
    // trimmed strips Unicode whitespace such as the ideographic space, no-break space and line
    // separator, not just ASCII blanks.
    EXPECT_EQ(terminal_text::trimmed("\u3000\t a b \n\u00A0"), "a b");
    EXPECT_EQ(terminal_text::trimmed(" \u2028 "), "");

    // A label is written as "[Branch]" on its own line. Empty output adds nothing, label included,
    // and output without a final newline gets one.
    std::string collected;
    appendLabelledOutput(std::string("Branch"), "main\n", collected);
    appendLabelledOutput(std::string("Changes"), "", collected);
    appendLabelledOutput(std::nullopt, "no end", collected);
    EXPECT_EQ(collected, "[Branch]\nmain\nno end\n");
}

} // namespace
} // namespace quenlith
