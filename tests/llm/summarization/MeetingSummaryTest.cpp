/*
 * Checks the cloud summarizer's meeting path against the fake model service. Speech chunks become
 * lines stamped with their minute. A ten-chunk meeting goes out in one request with the
 * completed-meeting prompt. Longer meetings are split into batches: each batch is summarized with
 * the slice prompt, and the partial summaries are merged in a final request. The helpers build a
 * 2h 5m meeting with one spoken chunk per index, and read back the user text and system
 * instruction of each recorded generate request. Further tests cover silent meetings, empty
 * replies, a failing batch, batch boundaries and how replies are normalised into memory text.
 */
#include "SummarizationTestFixture.h"

#include "llm/GeminiError.h"
#include "llm/summarization/MeetingMemorySummaryError.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

using Operation = FakeModelService::Operation;

MeetingChunk chunk(const QString& user, const QString& others = {})
{
    MeetingChunk c;
    c.id = QUuid::createUuid();
    c.userSpeech = user;
    c.othersSpeech = others;
    return c;
}

// The meeting ends 125 minutes after it starts, which the metadata shows as "2h 5m". Chunk i says
// "point i", so every transcript line can be predicted.
MeetingSession meeting(int chunks)
{
    MeetingSession m;
    m.id = QUuid::createUuid();
    m.startTime = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    m.endTime = m.startTime.addSecs(125 * 60);
    m.provider = MeetingProvider::zoom;
    m.appContext = u"zoom.us"_s;
    for (int i = 0; i < chunks; ++i) {
        m.chunks.append(chunk(u"point %1"_s.arg(i)));
    }
    return m;
}

// The metadata header expected at the start of each request for this meeting when it has no URL;
// the URL line then reads "none".
const QString kMetadata = u"Meeting metadata:\nProvider: Zoom\nDuration: 2h 5m\nApp context: zoom.us\nURL: none"_s;

class MeetingSummaryTest : public SummarizationTest {
protected:
    // Reads the user text of the n-th generate request from its JSON body, counting in the order
    // the requests reached the fake.
    QString textOf(int request) const
    {
        return QString::fromStdString(
            fake.requests(Operation::generate)[request].bodyJson()["contents"][0]["parts"][0]["text"].get<std::string>());
    }
    QString instructionOf(int request) const
    {
        return QString::fromStdString(
            fake.requests(Operation::generate)[request].bodyJson()["systemInstruction"]["parts"][0]["text"].get<std::string>());
    }
};

TEST_F(MeetingSummaryTest, ElevenChunksMakeTwoBatchRequestsAndAMerge)
{
    // Three replies are served in order: two batch partials, then the merge answer. The spaces
    // around the first partial must be trimmed when it appears in the merge request.
    fake.enqueue(Operation::generate, FakeModelService::generated(u"  - first half  \n"_s));
    fake.enqueue(Operation::generate, FakeModelService::generated(u"- second half"_s));
    fake.enqueue(Operation::generate, FakeModelService::generated(
                                          u"```\nMeeting: Zoom\nDuration: 2h 5m\n\nSummary:\n- Planned the launch\n```"_s));
    // Eleven chunks need two batches plus a merge. The code fence around the merge reply must be
    // removed from the final memory.
    const QString memory = run(makeSummarizer()->summarizeMeeting(meeting(11)));
    EXPECT_EQ(memory, u"Meeting: Zoom\nDuration: 2h 5m\n\nSummary:\n- Planned the launch"_s);

    ASSERT_EQ(fake.requestCount(Operation::generate), 3);
    QStringList firstLines;
    // Chunk i sits at minute i and prints as two-digit minutes plus ":00", so chunk 3 becomes
    // "[03:00]". The first batch holds chunks 0 to 9.
    for (int i = 0; i < 10; ++i) {
        firstLines << u"[%1:00] You said: point %2"_s.arg(i, 2, 10, QLatin1Char('0')).arg(i);
    }
    EXPECT_EQ(textOf(0), kMetadata + u"\n\nTranscript batch 1 of 2:\n"_s + firstLines.join(u'\n'));
    EXPECT_EQ(textOf(1), kMetadata + u"\n\nTranscript batch 2 of 2:\n[10:00] You said: point 10"_s);
    // The merge request lists the trimmed partials in batch order, each under "Batch n:",
    // separated by blank lines.
    EXPECT_EQ(textOf(2), kMetadata + u"\n\nPartial summaries:\nBatch 1:\n- first half\n\nBatch 2:\n- second half"_s);
    EXPECT_EQ(instructionOf(0), goldenText(u"meeting-slice.txt"_s));
    EXPECT_EQ(instructionOf(1), goldenText(u"meeting-slice.txt"_s));
    EXPECT_EQ(instructionOf(2), goldenText(u"meeting-completed.txt"_s));
    // Every request, whether batch or merge, goes to the web summarization model named in the
    // configuration.
    for (const auto& request : fake.requests(Operation::generate)) {
        EXPECT_TRUE(request.path.endsWith(u"/models/gemini-2.5-flash-lite:generateContent"_s));
    }
}

TEST_F(MeetingSummaryTest, TenChunksMakeOneSinglePassRequest)
{
    // A plain reply with no headings is wrapped in the Meeting, Duration and Summary layout as a
    // single bullet.
    fake.enqueue(Operation::generate, FakeModelService::generated(u"We agreed to ship on Friday."_s));
    MeetingSession m = meeting(10);
    m.meetingURL = u"https://zoom.us/j/1"_s;
    const QString memory = run(makeSummarizer()->summarizeMeeting(m));
    EXPECT_EQ(memory, u"Meeting: Zoom\nDuration: 2h 5m\n\nSummary:\n- We agreed to ship on Friday."_s);
    ASSERT_EQ(fake.requestCount(Operation::generate), 1);
    // A set URL appears in the metadata, and a single-pass request uses a plain "Transcript:"
    // header instead of a batch number.
    EXPECT_TRUE(textOf(0).startsWith(u"Meeting metadata:\nProvider: Zoom\nDuration: 2h 5m\nApp context: zoom.us\n"_s
                                     u"URL: https://zoom.us/j/1\n\nTranscript:\n[00:00] You said: point 0\n"_s));
    EXPECT_EQ(instructionOf(0), goldenText(u"meeting-completed.txt"_s));
}

TEST_F(MeetingSummaryTest, FailingBatchStopsTheRest)
{
    fake.enqueue(Operation::generate, FakeModelService::generated(u"- part one"_s));
    // The second batch fails with HTTP 500. The default reply would answer any further request, so
    // a count of 2 shows that no batch of the 25-chunk meeting was sent after the failure.
    fake.enqueue(Operation::generate, FakeModelService::error(500, u"boom"_s, u"INTERNAL"_s));
    fake.setDefault(Operation::generate, FakeModelService::generated(u"- never"_s));
    try {
        run(makeSummarizer()->summarizeMeeting(meeting(25)));
        ADD_FAILURE() << "summary made";
    } catch (const GeminiError& error) {
        EXPECT_EQ(error.code(), 500);
    }
    EXPECT_EQ(fake.requestCount(Operation::generate), 2);
}

TEST_F(MeetingSummaryTest, SilentMeetingsAndEmptyRepliesThrow)
{
    // A meeting with no chunks, and a meeting whose only chunk is whitespace, must both throw
    // before any request reaches the fake.
    MeetingSession silent = meeting(0);
    EXPECT_THROW(run(makeSummarizer()->summarizeMeeting(silent)), MeetingMemorySummaryError);
    silent.chunks = {chunk(u"  \n"_s, u"\t"_s)};
    EXPECT_THROW(run(makeSummarizer()->summarizeMeeting(silent)), MeetingMemorySummaryError);
    EXPECT_EQ(fake.requests().size(), 0);

    // A fenced reply holding only whitespace is empty once the fences and spaces are removed,
    // which gives the emptySummary kind.
    fake.enqueue(Operation::generate, FakeModelService::generated(u"```text\n  ```\n"_s));
    try {
        run(makeSummarizer()->summarizeMeeting(meeting(1)));
        ADD_FAILURE() << "summary made";
    } catch (const MeetingMemorySummaryError& error) {
        EXPECT_EQ(error.kind(), MeetingMemorySummaryError::Kind::emptySummary);
        EXPECT_EQ(error.description(), u"Meeting summary was empty"_s);
    }
}

TEST_F(MeetingSummaryTest, BatchingKeepsPositionsAndLimits)
{
    // Four empty chunks take indices 0 to 3, then come speech at index 4, a 12001-character chunk
    // at index 5 and a short chunk at index 6.
    MeetingSession m = meeting(0);
    for (int i = 0; i < 4; ++i) {
        m.chunks.append(chunk(QString()));
    }
    m.chunks.append(chunk(u"hello"_s, u" hi there "_s));
    m.chunks.append(chunk(QString(12001, u'a')));
    m.chunks.append(chunk(u"after"_s));
    // Empty chunks are dropped but keep their place, so the first batch starts at minute 4. The
    // 12001-character chunk is expected to get a batch to itself, which pushes the chunk after it
    // into a third batch.
    const auto batches = GeminiSummarizer::makeMeetingBatches(m);
    ASSERT_EQ(batches.size(), 3);
    // A chunk with both speakers gives a "You said" line and then an "Others said" line at the
    // same minute, with the others' speech trimmed.
    EXPECT_EQ(GeminiSummarizer::formatMeetingTranscript(batches[0]),
              u"[04:00] You said: hello\n[04:00] Others said: hi there"_s);
    ASSERT_EQ(batches[1].size(), 1);
    EXPECT_EQ(batches[1][0].index, 5);
    EXPECT_EQ(GeminiSummarizer::formatMeetingTranscript(batches[2]), u"[06:00] You said: after"_s);
    // Minutes are never folded into hours, so index 123 prints as "123:00".
    EXPECT_EQ(GeminiSummarizer::formatMeetingTranscript({{123, chunk(u"late"_s)}}), u"[123:00] You said: late"_s);
}

TEST_F(MeetingSummaryTest, RepliesAreNormalisedIntoMemoryText)
{
    const MeetingSession m = meeting(1);
    const auto summarizer = makeSummarizer();
    // Each pair is a reply and the memory it should become. A reply with full headings is kept as
    // it is. A bare Summary block gets the Meeting and Duration headers added. Prose is collapsed
    // into one bullet. Headers with a body keep the body and gain a bullet built from it. Headers
    // matched in any case, with nothing after them, get a fixed brief line. A Duration line with
    // no Meeting line gets a Meeting header put in front.
    const QList<std::pair<QString, QString>> cases {
        {u"Meeting: Zoom\nDuration: 1h\nSummary:\n- ok"_s, u"Meeting: Zoom\nDuration: 1h\nSummary:\n- ok"_s},
        {u"Summary:\n- ok"_s, u"Meeting: Zoom\nDuration: 2h 5m\n\nSummary:\n- ok"_s},
        {u"Plain  prose\nover lines"_s, u"Meeting: Zoom\nDuration: 2h 5m\n\nSummary:\n- Plain prose over lines"_s},
        {u"Meeting: Zoom\nDuration: 3 min\nTalked  about\nbudgets"_s,
         u"Meeting: Zoom\nDuration: 3 min\nTalked  about\nbudgets\n\nSummary:\n- Talked about budgets"_s},
        {u"meeting: Zoom\nDURATION: 3 min"_s,
         u"meeting: Zoom\nDURATION: 3 min\n\nSummary:\n- Meeting summary content was brief."_s},
        {u"Duration: 3 min\nnotes"_s, u"Meeting: Zoom\n\nDuration: 3 min\nnotes\n\nSummary:\n- notes"_s},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(summarizer->finalizeMeetingSummary(reply, m), expected) << reply.toStdString();
    }

    MeetingSession running = m;
    running.endTime.reset();
    // A meeting with no end time is measured up to now, so a start 5 minutes 10 seconds ago rounds
    // down to "5 min".
    running.startTime = QDateTime::currentDateTimeUtc().addSecs(-(5 * 60 + 10));
    EXPECT_EQ(summarizer->meetingDurationText(running), u"5 min"_s);
    for (const auto& [seconds, text] : QList<std::pair<double, QString>> {
             {-30, u"0 min"_s}, {3599, u"59 min"_s}, {3600, u"1h 0m"_s}, {7500, u"2h 5m"_s}}) {
        EXPECT_EQ(GeminiSummarizer::formatMeetingDuration(seconds), text);
    }
}

} // namespace
} // namespace quenlith::test
