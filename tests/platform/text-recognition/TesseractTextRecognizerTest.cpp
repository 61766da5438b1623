/*
 * Tests the Tesseract recognizer on pictures drawn with known text: line order, text and
 * confidence, reuse of one engine across pictures, no lines for blank or null images, and an
 * engine-unavailable error for unknown language data. It also runs the probe program to check that
 * the OCR runtime re-executes once with a thread limit of 1 when none is set. A last test checks
 * that lowering priority affects only the calling thread.
 */
#include "platform/text-recognition/DrawnText.h"
#include "platform/text-recognition/OcrRuntime.h"
#include "platform/text-recognition/linux/TesseractTextRecognizer.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <thread>

namespace quenlith {
namespace {

TEST(TesseractTextRecognizer, ReadsDrawnLinesInOrderWithTheirConfidence)
{
    const QStringList lines {
        QStringLiteral("Quarterly report shows revenue growth"),
        QStringLiteral("Engineering shipped three major releases"),
        QStringLiteral("Customers asked for clearer invoices"),
    };
    TesseractTextRecognizer recognizer;
    // With 24-pixel text starting at y 40, baselines fall at 64, 102 and 140 (38 pixels apart,
    // from 24*16/10), so all three lines fit within the 260-pixel height.
    const QList<RecognizedTextLine> found = recognizer.recognize(test::drawTextImage({900, 260}, lines, 24));

    ASSERT_EQ(found.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(found.at(i).text, lines.at(i));
        // Confidence is expected on a 0 to 1 scale.
        EXPECT_GT(found.at(i).confidence, 0.8f);
        EXPECT_LE(found.at(i).confidence, 1.0f);
    }

    // The warm engine reads the next picture as well, and forgets the previous one.
    const QStringList next {QStringLiteral("Planned a review of the mobile roadmap")};
    const QList<RecognizedTextLine> again = recognizer.recognize(test::drawTextImage({900, 120}, next, 24));
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().text, next.first());
}

TEST(TesseractTextRecognizer, BlankAndEmptyPicturesHaveNoLines)
{
    TesseractTextRecognizer recognizer;
    QImage blank(1920, 1080, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(recognizer.recognize(blank).isEmpty());
    EXPECT_TRUE(recognizer.recognize(QImage()).isEmpty());
}

TEST(TesseractTextRecognizer, MissingLanguageDataIsEngineUnavailable)
{
    // "zzz" names language data that is not present; warmUp must throw engineUnavailable, with the
    // language named in the description.
    TesseractTextRecognizer recognizer(QStringLiteral("zzz"));
    try {
        recognizer.warmUp();
        FAIL() << "no error";
    } catch (const TextRecognitionError& error) {
        EXPECT_EQ(error.kind(), TextRecognitionError::Kind::engineUnavailable);
        EXPECT_TRUE(error.description().contains(QStringLiteral("zzz")));
    }
}

TEST(OcrRuntime, ReExecutesOnceWithASingleThreadLimitUnlessOneIsSet)
{
    struct Case {
        std::optional<QString> limit;
        QString expected;
    };
    // With no limit the probe runs twice (runs=2) and the child sees limit=1; with 4 already set
    // it runs once and keeps 4. Both cases keep the arguments, including the one with a space, as
    // separate items.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("runs=2 limit=1 args=--first,two words")},
        {QStringLiteral("4"), QStringLiteral("runs=1 limit=4 args=--first,two words")},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables are cleared from the inherited environment, so the run counter starts at
        // 1 and only the case decides the limit.
        environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
        environment.remove(QStringLiteral("QUENLITH_PROBE_RUNS"));
        if (c.limit) {
            environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), *c.limit);
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(QUENLITH_OCR_RUNTIME_PROBE), {QStringLiteral("--first"), QStringLiteral("two words")});
        ASSERT_TRUE(probe.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), c.expected);
    }
}

TEST(OcrRuntime, LowersOnlyTheCallingThread)
{
    bool lowered = false;
    int policy = -1;
    int niceness = 0;
    std::thread worker([&] {
        // On Linux, pid 0 in these calls refers to the calling thread, so they read the worker's
        // own settings.
        lowered = lowerCurrentThreadPriority();
        policy = sched_getscheduler(0);
        niceness = getpriority(PRIO_PROCESS, 0);
    });
    worker.join();
    ASSERT_TRUE(lowered);
    // Either the idle scheduling policy or niceness 19 counts as lowered.
    EXPECT_TRUE(policy == SCHED_IDLE || niceness == 19);
    // The test's own thread must stay on the normal policy, which shows the change did not spread
    // to the process.
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}

} // namespace
} // namespace quenlith
