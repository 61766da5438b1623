/*
 * Compares every assembled prompt with its golden file, byte for byte as UTF-8, and checks the
 * known-tags line that some prompts embed. Text put into a template must not be expanded again as
 * a placeholder. A last test points the resource folder at an empty temporary home and expects
 * loading a prompt resource to throw an Error instead of ending the program.
 */
#include "SummarizationTestFixture.h"

#include "llm/summarization/SummarizationPrompts.h"

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

// The tags line expected for the tags coding and reading. It also serves as input to the tag-aware
// prompt builders.
const QString kTags = u"Prefer tags from this list when applicable: coding, reading"_s;

TEST(PromptGolden, AssembledPromptsMatchByteForByte)
{
    const ScreenshotSummaryContext slack {u"Slack"_s, u"general"_s, ScreenshotContentKind::directActivity};
    const QList<std::pair<QString, QString>> cases {
        {u"activity-text-with-tags.txt"_s, SummarizationPrompts::activityTextPrompt(kTags)},
        {u"activity-text-no-tags.txt"_s, SummarizationPrompts::activityTextPrompt(QString())},
        {u"activity-screenshot-slack.txt"_s, SummarizationPrompts::activityScreenshotPrompt(slack, kTags)},
        {u"activity-screenshot-no-context.txt"_s, SummarizationPrompts::activityScreenshotPrompt(std::nullopt, QString())},
        {u"meeting-completed.txt"_s, SummarizationPrompts::meetingCompletedPrompt()},
        {u"meeting-slice.txt"_s, SummarizationPrompts::meetingSlicePrompt()},
        {u"on-device-text.txt"_s, SummarizationPrompts::onDeviceTextPrompt(kTags)},
        {u"on-device-screenshot.txt"_s, SummarizationPrompts::onDeviceScreenshotPrompt(QString())},
    };
    for (const auto& [golden, prompt] : cases) {
        EXPECT_EQ(prompt.toUtf8(), goldenText(golden).toUtf8()) << golden.toStdString();
        // No prompt may end with a newline, so a golden file saved with a trailing newline fails
        // the byte comparison.
        EXPECT_FALSE(prompt.endsWith(u'\n')) << golden.toStdString();
    }
    EXPECT_EQ(SummarizationPrompts::knownTagsLine({u"coding"_s, u"reading"_s}), kTags);
    EXPECT_EQ(SummarizationPrompts::knownTagsLine({}), QString());
    EXPECT_EQ(SummarizationPrompts::activityTextPrompt(QString()).count(u'\n'), 56);
    EXPECT_EQ(SummarizationPrompts::meetingCompletedPrompt().count(u'\n'), 27);
}

TEST(PromptGolden, InsertedTextIsNotReadAsPlaceholders)
{
    // The window title looks like a template placeholder. The prompt must show it word for word
    // and still hold the tags line exactly once.
    const ScreenshotSummaryContext tricky {u"Editor"_s, u"{{knownTagsLine}}"_s, ScreenshotContentKind::directActivity};
    const QString prompt = SummarizationPrompts::activityScreenshotPrompt(tricky, kTags);
    EXPECT_TRUE(prompt.contains(u"Active application: Editor (window: \"{{knownTagsLine}}\")"_s));
    EXPECT_EQ(prompt.count(kTags), 1);
}

TEST(PromptGolden, MissingResourceFolderFailsTheSummaryNotTheProgram)
{
    TemporaryHome home;
    // Points the resource lookup at a fresh temporary home that holds no prompt files.
    ScopedEnv resources("QUENLITH_RESOURCES_DIR", home.path().toUtf8());
    EXPECT_THROW(SummarizationPrompts::resource(u"activity-text"_s), Error);
}

} // namespace
} // namespace quenlith::test
