#include "AtSpiTestSession.h"

#include "capture/accessibility/AccessibilitySnapshotService.h"
#include "capture/accessibility/DefaultSafariURLExtractor.h"
#include "platform/accessibility/linux/AtSpiAccessibilityReader.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace quenlith;

namespace {

// A Qt window of another process: its title and the selection of its focused line edit; not
// a browser, so no page address.
TEST(QtWindowSnapshotTest, TitleAndSelectedTextOfAQtWindow)
{
    test::AtSpiTestSession session;
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    AccessibilitySnapshotService service(std::make_shared<AtSpiAccessibilityReader>());
    test::ChildProcess helper(QStringLiteral(QUENLITH_ACCESSIBLE_WINDOW_HELPER), {}, test::AtSpiTestSession::qtChildEnvironment());
    ASSERT_TRUE(helper.waitForLine(QStringLiteral("ready"), 20000));

    AccessibilitySnapshot snapshot;
    const bool read = test::waitUntil([&] {
        snapshot = test::await(service.snapshot(helper.processId(), QStringLiteral("accessible_window_helper"), defaultSafariURLExtractor));
        return snapshot.windowTitle && snapshot.selectedText;
    }, std::chrono::seconds(20));
    ASSERT_TRUE(read);
    EXPECT_EQ(snapshot.windowTitle, QStringLiteral("Helper notes window"));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("these words"));
    EXPECT_FALSE(snapshot.url);
    EXPECT_FALSE(snapshot.documentURL);

    // Without a page document the walk reads the window itself.
    const auto visit = test::await(service.extractWebContent(helper.processId(), QStringLiteral("about:blank"), QStringLiteral("w")));
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->textContent.mainBodyParagraphs,
              (QStringList {QStringLiteral("A label long enough to be read as text"), QStringLiteral("keep these words selected")}));
    EXPECT_EQ(visit->interactiveElements.prominentButtons, QStringList {QStringLiteral("Press me")});

    // A hung application: its first call times out and the rest of the job skips it, so the
    // snapshot still comes back, empty.
    ASSERT_EQ(::kill(helper.processId(), SIGSTOP), 0);
    std::optional<AccessibilitySnapshot> stalled;
    auto pending = [&]() -> QCoro::Task<> {
        stalled = co_await service.snapshot(helper.processId(), QStringLiteral("accessible_window_helper"), defaultSafariURLExtractor);
    };
    auto task = pending();
    const bool returned = test::waitUntil([&] { return stalled.has_value(); }, std::chrono::seconds(30));
    ::kill(helper.processId(), SIGCONT);
    test::await(std::move(task));
    ASSERT_TRUE(returned);
    EXPECT_FALSE(stalled->windowTitle);
    EXPECT_FALSE(stalled->selectedText);
}

} // namespace
