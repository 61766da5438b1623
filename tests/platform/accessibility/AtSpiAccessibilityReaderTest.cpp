/*
 * Tests AtSpiAccessibilityReader against a real accessibility bus provided by AtSpiTestSession.
 * The main test starts the Qt helper window as a child process, waits for it to print "ready",
 * then retries a read on the reader's own thread until it finds the focused window and a non-empty
 * selection. The values carried back in a Reading are then compared with the helper's title, its
 * line edit text and its selection, and with roles found under the window. A second test checks
 * that an unknown process id and a null element read as absent.
 */
#include "AtSpiTestSession.h"

#include "platform/accessibility/linux/AtSpiAccessibilityReader.h"
#include "support/Wait.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace quenlith;
using A = AccessibilityAttribute;

namespace {

namespace role = accessibilityRole;

// Every role name below `element`, depth first.
void collectRoles(AccessibilityReader& reader, const AccessibilityElement& element, int depth, QStringList& roles)
{
    // Limits the walk to 13 levels, so a deep or cyclic tree cannot recurse without end.
    if (depth > 12) {
        return;
    }
    // "?" stands for a missing role, so failure messages still show where the tree was walked.
    roles.append(asText(reader.attribute(element, A::Role)).value_or(QStringLiteral("?")));
    for (const auto& child : asElements(reader.attribute(element, A::Children)).value_or(AccessibilityElements {})) {
        collectRoles(reader, child, depth + 1, roles);
    }
}

// Values gathered inside reader.run and returned by copy, so the main thread never touches
// elements while reading them.
struct Reading {
    bool found = false;
    std::optional<QString> title;
    std::optional<QString> fieldValue;
    std::optional<QString> selected;
    QStringList roles;
    bool onReaderThread = false;
};

TEST(AtSpiAccessibilityReaderTest, ReadsAQtWindowOfAnotherProcess)
{
    test::AtSpiTestSession session;
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    AtSpiAccessibilityReader reader;
    test::ChildProcess helper(QStringLiteral(QUENLITH_ACCESSIBLE_WINDOW_HELPER), {}, test::AtSpiTestSession::qtChildEnvironment());
    // The helper prints "ready" about 300 ms after showing its window.
    ASSERT_TRUE(helper.waitForLine(QStringLiteral("ready"), 20000));
    const qint32 pid = helper.processId();
    QThread* const mainThread = QThread::currentThread();

    Reading reading;
    // Repeats the whole read for up to 20 s, since the helper's window, focus and selection may
    // not be visible over the bus right away.
    const bool read = test::waitUntil([&] {
        reading = test::await(qCoro(reader.run([&reader, pid, mainThread] {
            Reading r;
            // Records whether run executed the lambda away from the calling thread.
            r.onReaderThread = QThread::currentThread() != mainThread;
            const AccessibilityElement app = reader.application(pid);
            if (!app) {
                return r;
            }
            const AccessibilityElement window = asElement(reader.attribute(app, A::FocusedWindow));
            const AccessibilityElement focused = asElement(reader.attribute(app, A::FocusedUIElement));
            if (!window || !focused) {
                return r;
            }
            r.found = true;
            r.title = asText(reader.attribute(window, A::Title));
            // The value is only read when the focused element is a text field, so fieldValue also
            // shows that the role was right.
            if (asText(reader.attribute(focused, A::Role)) == role::textField.toString()) {
                r.fieldValue = asText(reader.attribute(focused, A::Value));
            }
            r.selected = asText(reader.attribute(focused, A::SelectedText));
            collectRoles(reader, window, 0, r.roles);
            return r;
        })).waitForFinished());
        return reading.found && reading.selected && !reading.selected->isEmpty();
    }, std::chrono::seconds(20));
    ASSERT_TRUE(read) << "roles: " << reading.roles.join(u',').toStdString();
    EXPECT_TRUE(reading.onReaderThread);
    EXPECT_EQ(reading.title, QStringLiteral("Helper notes window"));
    // The focused single-line edit is a text field, its text the value.
    EXPECT_EQ(reading.fieldValue, QStringLiteral("keep these words selected"));
    EXPECT_EQ(reading.selected, QStringLiteral("these words"));
    EXPECT_TRUE(reading.roles.contains(role::staticText.toString())) << reading.roles.join(u',').toStdString();
    EXPECT_TRUE(reading.roles.contains(role::button.toString())) << reading.roles.join(u',').toStdString();
    EXPECT_GT(reader.callCount(), 0u);
}

TEST(AtSpiAccessibilityReaderTest, UnknownProcessAndNullElementsReadAsAbsent)
{
    test::AtSpiTestSession session;
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    AtSpiAccessibilityReader reader;
    const bool absent = test::await(qCoro(reader.run([&reader] {
        // A process id taken to match no running process; its missing element must give an empty
        // attribute and no document.
        const AccessibilityElement none = reader.application(999999);
        return !none && std::holds_alternative<std::monostate>(reader.attribute(none, A::Title))
            && !reader.findDocument(none);
    })).waitForFinished());
    EXPECT_TRUE(absent);
    EXPECT_TRUE(reader.isAvailable());
}

} // namespace
