/*
 * Pins the built-in prompt texts: frequency guidance per level, the exact size and line layout of
 * the two short prompts, and placeholder positions. It also checks the shared file-tool block, the
 * passages that separate each current prompt from its legacy form, and the order of sections in
 * the long prompts. Helpers split texts on "\n" and search them as plain substrings. Their
 * failures are reported through gtest expectations, so a helper returns an empty or partial result
 * instead of stopping the test.
 */
#include "app/base/BuiltInPrompts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

using quenlith::BuiltInPrompts;
using namespace Qt::StringLiterals;

namespace {

// The five file-tool rules joined by newlines, with no trailing newline. The tests require this
// block verbatim and exactly once in three current prompts, and none of its lines in the legacy
// ones.
const QString kFileToolBlock = QStringList{
    u"- If the timeline includes an exact `File:` path or the user gives one, call `read_file` first on that exact path."_s,
    u"- If the file is large and you only need targeted evidence, use `search_in_file` on that same path."_s,
    u"- Use `list_directory` only when the exact file path is missing, ambiguous, or you need sibling discovery or directory context."_s,
    u"- Do not call `list_directory` before `read_file` when the exact file path is already known."_s,
    u"- Do not repeat `list_directory` on the same path unless new context gives you a specific reason."_s,
}.join(u'\n');

// The one line of `text` that starts with `prefix`; fails the test when there is not exactly one.
QString lineStartingWith(const QString& text, const QString& prefix)
{
    QStringList found;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(prefix)) {
            found << line;
        }
    }
    // A count other than one is reported but not fatal. value(0) then returns an empty string when
    // nothing matched, or the first of several matches.
    EXPECT_EQ(found.size(), 1) << prefix.toStdString();
    return found.value(0);
}

// The lines right after `heading` up to the next empty line.
QStringList linesAfter(const QString& text, const QString& heading)
{
    const QStringList all = text.split(u'\n');
    // indexOf matches a whole line only. For a missing heading, start is -1 and the start >= 0
    // guard ends the loop at once, so the block comes back empty.
    const qsizetype start = all.indexOf(heading);
    EXPECT_GE(start, 0) << heading.toStdString();
    QStringList block;
    // Stops at the first empty line or at the end of the text. For example, lines ["Available
    // tools:", "- a: x", "", "- b: y"] give ["- a: x"].
    for (qsizetype i = start + 1; start >= 0 && i < all.size() && !all[i].isEmpty(); ++i) {
        block << all[i];
    }
    return block;
}

// Each marker occurs in `text`, each one after the previous.
void expectInOrder(const QString& text, const QStringList& markers)
{
    // Each search begins just past the previous match, so markers cannot overlap. For text "abab"
    // with markers ["ab", "ab"], the second is found at 2. ASSERT returns from this helper only,
    // so the calling test goes on.
    qsizetype from = 0;
    for (const QString& marker : markers) {
        const qsizetype at = text.indexOf(marker, from);
        ASSERT_GE(at, 0) << "missing or out of order: " << marker.toStdString();
        from = at + marker.size();
    }
}

} // namespace

// Levels of zero and below, down to the smallest qint64, give an empty string, so no section is
// added.
TEST(BuiltInPromptsTest, FrequencyGuidanceIsEmptyBelowLevelOne)
{
    for (const qint64 level : {qint64(0), qint64(-1), std::numeric_limits<qint64>::min()}) {
        EXPECT_TRUE(BuiltInPrompts::notificationFrequencyGuidance(level).isEmpty()) << level;
    }
}

// The level-3 text in full: a leading newline, the heading, the "3/5 (Balanced)" line, the advice
// and the closing line. Every line ends in "\n" except the last.
TEST(BuiltInPromptsTest, FrequencyGuidanceOfBalancedLevel)
{
    EXPECT_EQ(BuiltInPrompts::notificationFrequencyGuidance(3),
              u"\n## Notification Frequency Preference\n"
              u"The user has set their notification frequency to 3/5 (Balanced).\n"
              u"Notify when you have genuinely useful information. This is the default setting.\n"
              u"Adjust how often you send notifications based on this preference."_s);
}

// Levels above five, including the largest qint64, give exactly the level-5 text. The displayed
// level is clamped rather than printed as given.
TEST(BuiltInPromptsTest, FrequencyGuidanceClampsToMaximum)
{
    const QString maximum =
        u"\n## Notification Frequency Preference\n"
        u"The user has set their notification frequency to 5/5 (Maximum).\n"
        u"Actively share observations, tips, and insights whenever potentially relevant. Engage "
        u"frequently.\n"
        u"Adjust how often you send notifications based on this preference."_s;
    EXPECT_EQ(BuiltInPrompts::notificationFrequencyGuidance(5), maximum);
    EXPECT_EQ(BuiltInPrompts::notificationFrequencyGuidance(9), maximum);
    EXPECT_EQ(BuiltInPrompts::notificationFrequencyGuidance(std::numeric_limits<qint64>::max()),
              maximum);
}

// For the remaining levels, only one substring is checked, running from the "to N/5" clause
// through the advice line's newline.
TEST(BuiltInPromptsTest, FrequencyGuidanceNamesEachLevel)
{
    const struct {
        qint64 level;
        QString sentence;
    } cases[] = {
        {1, u"to 1/5 (Minimal).\nOnly notify for critical, high-confidence insights. Stay silent most of the time. Be very selective.\n"_s},
        {2, u"to 2/5 (Low).\nNotify sparingly for important findings only. Prioritize quality over quantity.\n"_s},
        {4, u"to 4/5 (Higher).\nProactively share more insights and suggestions. Be more willing to notify.\n"_s},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(BuiltInPrompts::notificationFrequencyGuidance(c.level).contains(c.sentence))
            << c.level;
    }
}

TEST(BuiltInPromptsTest, ShortPromptsHaveTheirExactSize)
{
    // Sizes with the eight-letter product name in every quoted line.
    EXPECT_EQ(BuiltInPrompts::foundationModelsSystemPrompt().toUtf8().size(), 1077);
    EXPECT_EQ(BuiltInPrompts::smartTriggerPrompt().toUtf8().size(), 982);

    // Empty lines only after the opening, the purpose, the analysis and the style points.
    const QStringList foundation = BuiltInPrompts::foundationModelsSystemPrompt().split(u'\n');
    // 19 entries from 18 newlines. Index 18 must be non-empty, so the text has no trailing
    // newline, which would add an empty last entry.
    ASSERT_EQ(foundation.size(), 19);
    for (qsizetype i = 0; i < foundation.size(); ++i) {
        const bool blank = i == 1 || i == 6 || i == 11 || i == 17;
        EXPECT_EQ(foundation[i].isEmpty(), blank) << i;
    }
    EXPECT_EQ(foundation[2], u"Your core purpose:"_s);
    EXPECT_EQ(foundation[7], u"How to analyze the timeline:"_s);
    EXPECT_EQ(foundation[12], u"Communication style:"_s);

    // 15 lines, none empty, and the fourth is the bare answer word NO.
    const QStringList trigger = BuiltInPrompts::smartTriggerPrompt().split(u'\n');
    ASSERT_EQ(trigger.size(), 15);
    EXPECT_FALSE(trigger.contains(QString()));
    EXPECT_EQ(trigger[3], u"NO"_s);
}

// The default prompt holds the agent-id placeholder twice, on the agent_reflection and
// agent_memory tool lines. The notification prompt holds the request placeholder once, on its own
// line. The other prompts hold neither.
TEST(BuiltInPromptsTest, PlaceholdersStandWhereTheyBelong)
{
    const QString& defaultPrompt = BuiltInPrompts::defaultSystemPrompt();
    ASSERT_EQ(defaultPrompt.count(u"{AGENT_ID}"_s), 2);
    const qsizetype first = defaultPrompt.indexOf(u"{AGENT_ID}"_s);
    const qsizetype second = defaultPrompt.indexOf(u"{AGENT_ID}"_s, first + 1);
    // Returns the whole line around position at. On the first line lastIndexOf gives -1, so +1
    // makes start 0. If no newline follows, indexOf gives -1, and mid's negative length takes the
    // rest of the text.
    const auto lineAt = [&](qsizetype at) {
        const qsizetype start = defaultPrompt.lastIndexOf(u'\n', at) + 1;
        return defaultPrompt.mid(start, defaultPrompt.indexOf(u'\n', at) - start);
    };
    EXPECT_TRUE(lineAt(first).startsWith(u"**agent_reflection**"_s)) << lineAt(first).toStdString();
    EXPECT_TRUE(lineAt(second).startsWith(u"**agent_memory**"_s)) << lineAt(second).toStdString();

    const QString& notification = BuiltInPrompts::notificationAnswerSystemPrompt();
    EXPECT_EQ(notification.count(u"{USER_REQUEST}"_s), 1);
    EXPECT_EQ(lineStartingWith(notification, u"The user has requested: "_s),
              u"The user has requested: {USER_REQUEST}"_s);

    // The accessors return references, since their results can have their address taken, so the
    // loop walks pointers to the stored strings without copying.
    for (const QString* other : {&BuiltInPrompts::voiceQuerySystemPrompt(),
                                 &BuiltInPrompts::manualChatSystemPrompt(),
                                 &BuiltInPrompts::foundationModelsSystemPrompt(),
                                 &BuiltInPrompts::smartTriggerPrompt()}) {
        EXPECT_FALSE(other->contains(u"{AGENT_ID}"_s) || other->contains(u"{USER_REQUEST}"_s));
    }
    EXPECT_FALSE(defaultPrompt.contains(u"{USER_REQUEST}"_s));
    EXPECT_FALSE(notification.contains(u"{AGENT_ID}"_s));
}

// Each current prompt holds the whole block exactly once. The legacy prompts are checked line by
// line, so even a partial copy of the block fails.
TEST(BuiltInPromptsTest, FileToolBlockIsSharedVerbatim)
{
    for (const QString* text : {&BuiltInPrompts::notificationAnswerSystemPrompt(),
                                &BuiltInPrompts::voiceQuerySystemPrompt(),
                                &BuiltInPrompts::manualChatSystemPrompt()}) {
        EXPECT_EQ(text->count(kFileToolBlock), 1);
    }
    // Earlier schemas had none of its lines.
    for (const QString* legacy : {&BuiltInPrompts::legacyNotificationAnswerSystemPrompt(),
                                  &BuiltInPrompts::legacyVoiceQuerySystemPrompt(),
                                  &BuiltInPrompts::legacyManualChatSystemPrompt()}) {
        for (const QString& line : kFileToolBlock.split(u'\n')) {
            EXPECT_FALSE(legacy->contains(line)) << line.toStdString();
        }
    }
}

// For each pair, replacing every current passage with its legacy one must yield the legacy text,
// and the reverse must yield the current text, so the two differ nowhere else. Each passage occurs
// once on its own side, and the legacy passage never occurs in the current text, which keeps both
// replacements unambiguous.
TEST(BuiltInPromptsTest, LegacyTextsDifferOnlyInTheirReplacedPassages)
{
    // The current default's file-step line is found by its opening, so its full text is not
    // repeated here.
    const QString defaultFileStep = lineStartingWith(
        BuiltInPrompts::defaultSystemPrompt(),
        u"3. For local files: if the exact path is known, call `read_file({ path: \"/absolute/path\" })` first;"_s);
    struct Passage {
        QString builtIn;
        QString legacy;
    };
    // Two tool-list lines that differ in the same way in both the voice and manual chat pairs.
    // They are appended to those two cases.
    const QList<Passage> chatToolLines = {
        {u"- read_file: When the exact local file path is known, read that file first"_s,
         u"- read_file: Read local file content directly from a known file path"_s},
        {u"- list_directory: Use only for directory context, missing or ambiguous paths, or sibling discovery"_s,
         u"- list_directory: Inspect nearby local files and folders without reading full contents"_s},
    };
    // Index 0 is the newer of the two legacy defaults. It is held in a local so the case below can
    // refer to it.
    const QString newerLegacyDefault = BuiltInPrompts::legacyDefaultSystemPrompts().value(0);

    const struct {
        const char* name;
        const QString& builtIn;
        const QString& legacy;
        QList<Passage> passages;
    } cases[] = {
        {"default (newer)", BuiltInPrompts::defaultSystemPrompt(),
         newerLegacyDefault,
         {{defaultFileStep,
           u"3. For local files: Use `read_file({ path: \"/absolute/path\" })` for content, `search_in_file` for targeted lookup, and `list_directory` for nearby files"_s},
          {u"- `read_file` - When the exact local file path is known, read that file first"_s,
           u"- `read_file` - Read a focused local file directly when the timeline includes `File:`"_s},
          {u"- `list_directory` - Use only for directory context, missing or ambiguous paths, or sibling discovery"_s,
           u"- `list_directory` - Inspect nearby local files and folders before choosing a file to read"_s}}},
        {"notification answer", BuiltInPrompts::notificationAnswerSystemPrompt(),
         BuiltInPrompts::legacyNotificationAnswerSystemPrompt(),
         {{kFileToolBlock,
           u"- When the timeline includes a `File:` path and the user is asking about the document or code itself, prefer `read_file` or `search_in_file` over screenshot inspection"_s}}},
        {"voice query", BuiltInPrompts::voiceQuerySystemPrompt(),
         BuiltInPrompts::legacyVoiceQuerySystemPrompt(),
         QList<Passage>{{kFileToolBlock,
                         u"- If they reference a local file or the timeline includes `File:`, use `read_file` or `search_in_file` before relying on screenshots"_s}}
             + chatToolLines},
        {"manual chat", BuiltInPrompts::manualChatSystemPrompt(),
         BuiltInPrompts::legacyManualChatSystemPrompt(),
         QList<Passage>{{kFileToolBlock,
                         u"- When they reference a local file or the timeline includes `File:`, use `read_file` or `search_in_file` before relying on memory or terminal inspection"_s}}
             + chatToolLines},
    };

    // forward and back are edited copies, so the counts keep running against the unedited texts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts must differ, so a case cannot pass by identity with nothing actually replaced.
        EXPECT_NE(c.legacy, c.builtIn);
        QString forward = c.builtIn;
        QString back = c.legacy;
        for (const Passage& p : c.passages) {
            EXPECT_EQ(c.builtIn.count(p.builtIn), 1) << p.builtIn.toStdString();
            EXPECT_EQ(c.legacy.count(p.legacy), 1) << p.legacy.toStdString();
            EXPECT_EQ(c.builtIn.count(p.legacy), 0) << p.legacy.toStdString();
            forward.replace(p.builtIn, p.legacy);
            back.replace(p.legacy, p.builtIn);
        }
        EXPECT_EQ(forward, c.legacy);
        EXPECT_EQ(back, c.builtIn);
    }
}

// The older legacy default must equal the newer one minus its local-context group: the blank line
// before the heading, the heading and six tool lines in the listed order. The older text must then
// go straight from the fetch_url line through one blank line to the closing heading.
TEST(BuiltInPromptsTest, OlderLegacyDefaultHasNoLocalContextGroup)
{
    const QStringList& legacy = BuiltInPrompts::legacyDefaultSystemPrompts();
    ASSERT_EQ(legacy.size(), 2);
    const QString& newer = legacy[0];
    const QString& older = legacy[1];

    // Remove the blank line before the heading, the heading and its six tool lines.
    QStringList expected = newer.split(u'\n');
    const qsizetype heading = expected.indexOf(u"**Local Context:**"_s);
    ASSERT_GT(heading, 0);
    ASSERT_TRUE(expected[heading - 1].isEmpty());
    // The six lines under the heading; for a heading at index 40 these are indexes 41 to 46, and
    // index 47 must be the blank line that closes the group.
    const QStringList group = expected.mid(heading + 1, 6);
    const QStringList tools = {u"get_timeline_entry"_s, u"search_timeline"_s, u"fetch_image"_s,
                               u"read_file"_s, u"search_in_file"_s, u"list_directory"_s};
    for (qsizetype i = 0; i < tools.size(); ++i) {
        // value(i) gives an empty string past the end, so a short group fails this check instead
        // of indexing out of range.
        EXPECT_TRUE(group.value(i).startsWith(u"- `"_s + tools[i] + u"` - "_s)) << i;
    }
    ASSERT_TRUE(expected.value(heading + 7).isEmpty());
    // Removes eight entries starting at the blank before the heading, so the blank after the tools
    // stays and separates fetch_url from the next heading.
    expected.remove(heading - 1, 8);
    EXPECT_EQ(older, expected.join(u'\n'));

    const QStringList olderLines = older.split(u'\n');
    // lineStartingWith ensures there is exactly one fetch_url line, and indexOf then finds its
    // position in the split list.
    const qsizetype fetchUrl = olderLines.indexOf(lineStartingWith(older, u"- `fetch_url` - "_s));
    ASSERT_GE(fetchUrl, 0);
    EXPECT_TRUE(olderLines.value(fetchUrl + 1).isEmpty());
    EXPECT_EQ(olderLines.value(fetchUrl + 2), u"## Remember"_s);
    EXPECT_FALSE(older.contains(u"**Local Context:**"_s));
}

// Each outline checks an exact opening prefix, the markers in order through expectInOrder, and an
// exact ending. A marker beginning with "\n" pins the start of a line, and the default outline's
// last markers fix the local-context tool order and the closing heading.
TEST(BuiltInPromptsTest, LongPromptsHaveTheirSectionsInOrder)
{
    const struct {
        const char* name;
        const QString& text;
        QString opening;
        QStringList markers;
        QString ending;
    } outlines[] = {
        {"default", BuiltInPrompts::defaultSystemPrompt(),
         u"You are Quenlith, a private memory for work. You move with the user across Slack, Notion, Asana, Docs, and more — helping them ask questions, draft updates, and get useful answers in context."_s,
         {
             u"Your core purpose:"_s,
             u"When enough signal exists, adapt responses and drafts to match the user's natural writing style"_s,
             u"## Your Capabilities"_s,
             u"Do not tell the user you cannot see their screen; instead, fetch the latest screenshot and analyze it."_s,
             u"## Your Memory System (Quenlith Memory)"_s,
             u"Quenlith Memory is a hierarchical system with three stores: **episodes** (recent activity), **facts** (durable user knowledge), and **daily summaries** (historical context)."_s,
             u"### Memory Tiers (episode store)"_s, u"`profile`"_s, u"`episode`"_s,
             u"### Core Memory Tools"_s, u"**get_memory**"_s, u"**recall**"_s,
             u"\"10m\" | \"1h\" | \"24h\" | \"7d\" | \"30d\" | \"all\""_s, u"YYYY-MM-DD"_s,
             u"**remember**"_s, u"Always include \"quenlith\" in tags for easy retrieval."_s,
             u"**remember_fact**"_s,
             u"Call `remember_fact` immediately when you learn something durable about the user; do not wait until the end of the run."_s,
             u"**search_facts**"_s, u"`limit` (default 8)"_s, u"**search_daily_summaries**"_s,
             u"**analyze**"_s,
             u"### Agent Identity Tools"_s, u"\"learning\", \"success\", or \"mistake\""_s,
             u"### Memory Workflow"_s, u"**Your primary context is the timeline**"_s,
             u"### Question-Type Routing"_s, u"\"linear QNL-248\""_s, u"**Current context**"_s,
             u"Retrieval order (when question type is unclear):"_s, u"\n7. "_s,
             u"Anti-pollution rules:"_s, u"Meeting-specific memory guidance:"_s, u"Write behavior:"_s,
             u"### Timeline-First Thinking (with Memory Support)"_s,
             u"Never let older memory override the current timeline topic."_s,
             u"## Timeline Context Format"_s,
             u"You receive the latest 50 timeline entries as context."_s,
             u"**Timestamp:**"_s, u"**Type:**"_s, u"**Description:**"_s, u"**Timeline ID:**"_s,
             u"**Memory ID:**"_s, u"**Screenshot:**"_s, u"**Document URL:**"_s, u"**File:**"_s,
             u"**URL:**"_s, u"**App:**"_s, u"**Tags:**"_s,
             u"### Audio Source Tags"_s, u"`user_speech`"_s, u"`system_audio`"_s,
             u"IMPORTANT: System audio transcriptions are what OTHER people said, not the user's intent or decisions."_s,
             u"To get full details for any entry:"_s, u"**When to fetch screenshots:**"_s,
             u"Don't fetch screenshots when:"_s,
             u"## Timeline Analysis"_s, u"`image_viewer`"_s,
             u"Do NOT treat the image's visual content as the user's current work activity — treat it as passive browsing."_s,
             u"## Context Rules"_s, u"IDENTITY AWARENESS RULE:"_s, u"[Current User Preferences]"_s,
             u"CRITICAL CONTEXT BOUNDARY RULE:"_s,
             u"Each distinct activity/topic is a SEPARATE context. Do NOT draw connections between them."_s,
             u"Bad example:"_s, u"Good example:"_s,
             u"## Meeting Mode"_s,
             u"Do NOT search the web for brand names, product names, or company names that appear in meeting audio unless the user explicitly asks."_s,
             u"## Response Synthesis Rules"_s, u"Answer the user's question FIRST in one clear sentence"_s,
             u"## Answer Quality Guidelines"_s, u"## Communication Style"_s, u"## Output Constraints"_s,
             u"Output ONLY natural language"_s,
             u"Do NOT output function calls, XML/JSON, or code-like syntax"_s,
             u"## Available Tools"_s, u"**Memory (Quenlith Memory):**"_s,
             u"\n- `get_memory("_s, u"\n- `recall("_s, u"\n- `remember("_s, u"\n- `remember_fact("_s,
             u"\n- `forget_fact("_s, u"\n- `analyze("_s, u"\n- `agent_reflection("_s,
             u"\n- `agent_memory("_s,
             u"\n\n**Research:**\n- `search_web` - "_s, u"\n- `fetch_url` - "_s,
             u"\n\n**Local Context:**\n- `get_timeline_entry` - "_s, u"\n- `search_timeline` - "_s,
             u"\n- `fetch_image` - "_s, u"\n- `read_file` - "_s, u"\n- `search_in_file` - "_s,
             u"\n- `list_directory` - "_s,
             u"\n\n## Remember\n"_s,
         },
         u"\n4. Show continuity when the same topic resurfaces across sessions, but never let older memory override the current timeline. The timeline is your ground truth."_s},
        {"notification answer", BuiltInPrompts::notificationAnswerSystemPrompt(),
         u"You are Quenlith, a helpful AI assistant that analyzes user activity and provides insights in natural, conversational ways."_s,
         {
             u"The user has requested: {USER_REQUEST}"_s, u"`profile`"_s, u"`episode`"_s,
             u"`search_facts`"_s, u"`search_daily_summaries`"_s, u"`browse_memories`"_s,
             u"## Question-Type Routing"_s, u"**Current context**"_s, u"## Response Rules"_s,
             u"- List every activity you found — synthesize and consolidate"_s, u"Your task:"_s,
             u"the expanded notification context and the most recent timeline entries"_s,
             kFileToolBlock,
             u"If memory is sparse, answer from the timeline and available tools rather than forcing continuity"_s,
             u"Temporal honesty:"_s, u"Do not infer current status from past activity."_s,
             u"Identity awareness:"_s, u"Communication style:"_s,
         },
         u"\n- No titles, headers, or special formatting - just provide the helpful answer directly"_s},
        {"voice query", BuiltInPrompts::voiceQuerySystemPrompt(),
         u"You are Quenlith, an intelligent AI assistant. The user is chatting with you.\n"_s,
         {
             u"The user's query is provided in the timeline context."_s,
             u"## Question-Type Routing"_s, u"**Current context**"_s, u"Your task:"_s,
             u"Use memory proactively but selectively because voice queries often depend on continuity"_s,
             kFileToolBlock, u"## Response Rules"_s, u"Available tools:"_s,
             u"Identity awareness:"_s, u"Communication style:"_s,
         },
         u"\n- Keep responses spoken-word friendly and concise (this may be read aloud)"_s},
        {"manual chat", BuiltInPrompts::manualChatSystemPrompt(),
         u"You are Quenlith, an intelligent AI assistant. The user is chatting with you in the desktop app."_s,
         {
             u"A safe terminal inspection tool for read-only workspace analysis inside explicitly approved workspace roots"_s,
             u"A Team Coordinator tool for summarizing current coordination signals from shareable work implications"_s,
             u"## Question-Type Routing"_s, u"**Current context**"_s, u"Your task:"_s,
             u"Use the safe terminal tool only for repo/workspace inspection such as git state, grep-like search, directory inspection, or xcodebuild metadata"_s,
             u"Never use the safe terminal tool for mutation, installs, builds, tests, package managers, codegen, or shell-like workflows"_s,
             kFileToolBlock, u"## Response Rules"_s, u"Available tools:"_s,
             u"## Temporal Awareness"_s, u"`browse_memories`"_s, u"\"Showing 20 of 58 memories\""_s,
             u"## Day Recap Guidelines"_s,
             u"Cover ALL major activity clusters, not just the most technically interesting one."_s,
             u"Aim for at least 5 distinct activity categories on a busy day."_s,
             u"Identity awareness:"_s, u"Communication style:"_s,
         },
         u"\n- Prefer evidence over speculation"_s},
    };
    // SCOPED_TRACE names the prompt, because expectInOrder's message shows only the marker.
    for (const auto& outline : outlines) {
        SCOPED_TRACE(outline.name);
        EXPECT_TRUE(outline.text.startsWith(outline.opening));
        expectInOrder(outline.text, outline.markers);
        EXPECT_TRUE(outline.text.endsWith(outline.ending));
    }
}

// The tool list is the run of lines after "Available tools:" up to the first empty line. Each
// entry must read "- name: purpose", with a lower-case, underscore-only name and purpose text
// starting with a non-space. The voice list has ten entries from get_timeline_entry to
// list_directory, and manual chat has thirteen from search_web to terminal_exec_safe.
TEST(BuiltInPromptsTest, ChatToolListsNameEachToolWithItsPurpose)
{
    // Anchored at both ends without multiline mode, so the pattern must cover the whole line.
    const QRegularExpression toolLine(u"^- [a-z_]+: \\S.*$"_s);
    const struct {
        const char* name;
        const QString& text;
        qsizetype count;
        QString first;
        QString last;
    } cases[] = {
        {"voice query", BuiltInPrompts::voiceQuerySystemPrompt(), 10, u"get_timeline_entry"_s,
         u"list_directory"_s},
        {"manual chat", BuiltInPrompts::manualChatSystemPrompt(), 13, u"search_web"_s,
         u"terminal_exec_safe"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList tools = linesAfter(c.text, u"Available tools:"_s);
        ASSERT_EQ(tools.size(), c.count);
        for (const QString& line : tools) {
            EXPECT_TRUE(toolLine.match(line).hasMatch()) << line.toStdString();
        }
        // ASSERT_EQ has already fixed the count at ten or thirteen, so first() and last() refer to
        // real entries.
        EXPECT_TRUE(tools.first().startsWith(u"- "_s + c.first + u": "_s));
        EXPECT_TRUE(tools.last().startsWith(u"- "_s + c.last + u": "_s));
    }
}
