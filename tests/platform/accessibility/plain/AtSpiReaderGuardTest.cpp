#include "platform/accessibility/linux/AtSpiAccessibilityReader.h"
#include "support/Wait.h"

#include <QAbstractEventDispatcher>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// This program keeps Qt's GLib dispatcher on the main thread, so GLib's default context is
// not the reader's to own: it must read nothing rather than race the main thread.
TEST(AtSpiReaderGuardTest, MainThreadOnGLibMeansNothingIsRead)
{
    ASSERT_TRUE(QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"));
    AtSpiAccessibilityReader reader;
    const bool nothing = test::await(qCoro(reader.run([&reader] {
        return !reader.application(qint32(QCoreApplication::applicationPid()));
    })).waitForFinished());
    EXPECT_TRUE(nothing);
    EXPECT_FALSE(reader.isAvailable());
    EXPECT_EQ(reader.callCount(), 0u);
}

} // namespace
