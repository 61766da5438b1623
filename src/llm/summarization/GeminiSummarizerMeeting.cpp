// The meeting half of GeminiSummarizer: batching, the batch and merge requests, and the
// normalisation of the reply into memory text.
#include "core/Characters.h"
#include "llm/summarization/GeminiSummarizer.h"
#include "llm/summarization/MeetingMemorySummaryError.h"
#include "llm/summarization/SummarizationPrompts.h"
#include "llm/summarization/SummaryText.h"
#include "llm/summarization/TextTrimming.h"

namespace quenlith {

namespace {

// A chunk has speech when either side has non-whitespace text. makeMeetingBatches drops chunks
// without it, but their positions still count in the indexes of later chunks.
bool hasSpeech(const MeetingChunk& chunk)
{
    return !chunk.userSpeech.trimmed().isEmpty() || !chunk.othersSpeech.trimmed().isEmpty();
}

} // namespace

QCoro::Task<QString> GeminiSummarizer::summarizeMeeting(MeetingSession meeting)
{
    // Fails before any request when no chunk has speech. This also ensures makeMeetingBatches
    // below returns at least one batch.
    if (std::none_of(meeting.chunks.cbegin(), meeting.chunks.cend(), hasSpeech)) {
        throw MeetingMemorySummaryError::emptyTranscript();
    }
    const QList<MeetingBatch> batches = makeMeetingBatches(meeting);
    QString reply;
    // A single batch goes straight to the final prompt. Otherwise each batch gets the slice prompt
    // and the partials are then merged with the final prompt, so N batches cost N + 1 requests.
    if (batches.size() == 1) {
        auto task = summarizeMeetingSinglePass(meeting, batches.first());
        reply = co_await std::move(task);
    } else {
        QStringList partials;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            // One at a time, in order; the first failure ends the whole call.
            auto task = summarizeMeetingBatch(meeting, batches[i], i, batches.size());
            const QString partial = co_await std::move(task);
            partials.append(partial.trimmed());
        }
        auto merge = mergeMeetingSummaries(meeting, partials);
        reply = co_await std::move(merge);
    }
    // Both paths normalise the reply the same way.
    co_return finalizeMeetingSummary(reply, meeting);
}

QCoro::Task<QString> GeminiSummarizer::summarizeMeetingSinglePass(MeetingSession meeting, MeetingBatch chunks)
{
    const QString text = meetingMetadataBlock(meeting) + QStringLiteral("\n\nTranscript:\n") + formatMeetingTranscript(chunks);
    return generateMeetingText(SummarizationPrompts::meetingCompletedPrompt(), text);
}

QCoro::Task<QString> GeminiSummarizer::summarizeMeetingBatch(MeetingSession meeting, MeetingBatch chunks,
                                                             qsizetype batchIndex, qsizetype batchCount)
{
    // Batches are numbered from 1 for the model; for example, batchIndex 0 with batchCount 3 reads
    // "Transcript batch 1 of 3".
    const QString text = meetingMetadataBlock(meeting)
                         + QStringLiteral("\n\nTranscript batch %1 of %2:\n").arg(batchIndex + 1).arg(batchCount)
                         + formatMeetingTranscript(chunks);
    return generateMeetingText(SummarizationPrompts::meetingSlicePrompt(), text);
}

QCoro::Task<QString> GeminiSummarizer::mergeMeetingSummaries(MeetingSession meeting, QStringList partials)
{
    QStringList numbered;
    for (qsizetype i = 0; i < partials.size(); ++i) {
        // Partials are labelled in the order they were produced, so "Batch 2" here matches the
        // "Transcript batch 2 of N" request that wrote it.
        numbered.append(QStringLiteral("Batch %1:\n").arg(i + 1) + partials[i]);
    }
    const QString text =
        meetingMetadataBlock(meeting) + QStringLiteral("\n\nPartial summaries:\n") + numbered.join(QStringLiteral("\n\n"));
    return generateMeetingText(SummarizationPrompts::meetingCompletedPrompt(), text);
}

QCoro::Task<QString> GeminiSummarizer::generateMeetingText(QString systemInstruction, QString text)
{
    // Every meeting request uses the web model chain at temperature 0.
    auto task = generateWithFallback(QStringLiteral("meeting"), m_webModel, m_webFallbackModel, systemInstruction,
                                     textContents(text), 0.0);
    co_return co_await std::move(task);
}

QString GeminiSummarizer::meetingMetadataBlock(const MeetingSession& meeting) const
{
    return QStringList {
        QStringLiteral("Meeting metadata:"),
        QStringLiteral("Provider: ") + displayName(meeting.provider),
        QStringLiteral("Duration: ") + meetingDurationText(meeting),
        QStringLiteral("App context: ") + meeting.appContext,
        QStringLiteral("URL: ") + meeting.meetingURL.value_or(QStringLiteral("none")),
    }
        .join(u'\n');
}

QString GeminiSummarizer::meetingDurationText(const MeetingSession& meeting) const
{
    // A meeting without an end time is measured up to the injected clock's now. A negative span,
    // where the end comes before the start, becomes "0 min" in formatMeetingDuration.
    const QDateTime end = meeting.endTime.value_or(m_clock->now());
    return formatMeetingDuration(double(meeting.startTime.msecsTo(end)) / 1000.0);
}

QList<GeminiSummarizer::MeetingBatch> GeminiSummarizer::makeMeetingBatches(const MeetingSession& meeting)
{
    QList<MeetingBatch> batches;
    MeetingBatch current;
    qsizetype characters = 0;
    // Greedy packing in recording order that never splits a chunk, so a chunk longer than
    // maxBatchCharacters still forms a batch of its own. For example, chunks measuring 7000 and
    // 6000 characters give two batches, because 13000 > 12000.
    for (qsizetype index = 0; index < meeting.chunks.size(); ++index) {
        const MeetingChunk& chunk = meeting.chunks[index];
        if (!hasSpeech(chunk)) {
            continue;
        }
        IndexedMeetingChunk indexed {index, chunk};
        // Each chunk is measured as formatted, with marker and speaker labels, so the running
        // total tracks the batch's transcript length except for the newlines that join chunks.
        const qsizetype count = Characters::count(formatMeetingTranscript({indexed}));
        // The isEmpty check stops the first chunk of a batch from flushing an empty batch,
        // whatever its size.
        if (!current.isEmpty() && (current.size() >= maxBatchChunks || characters + count > maxBatchCharacters)) {
            batches.append(current);
            current.clear();
            characters = 0;
        }
        current.append(std::move(indexed));
        characters += count;
    }
    if (!current.isEmpty()) {
        batches.append(current);
    }
    return batches;
}

QString GeminiSummarizer::formatMeetingTranscript(const MeetingBatch& chunks)
{
    QStringList lines;
    for (const IndexedMeetingChunk& indexed : chunks) {
        // The marker is the chunk index zero-padded to two digits followed by ":00"; index 7 gives
        // [07:00] and index 123 gives [123:00]. The chunk's timestamps are not used.
        const QString marker = QString::asprintf("[%02lld:00]", static_cast<long long>(indexed.index));
        const QString user = indexed.chunk.userSpeech.trimmed();
        const QString others = indexed.chunk.othersSpeech.trimmed();
        if (!user.isEmpty()) {
            lines.append(marker + QStringLiteral(" You said: ") + user);
        }
        if (!others.isEmpty()) {
            lines.append(marker + QStringLiteral(" Others said: ") + others);
        }
    }
    return lines.join(u'\n');
}

QString GeminiSummarizer::formatMeetingDuration(double seconds)
{
    // Whole minutes, truncated. For example, 59.9 s gives "0 min" and 3725 s is 62 minutes, giving
    // "1h 2m". Zero, negative or NaN input gives "0 min".
    const qint64 minutes = seconds > 0 ? static_cast<qint64>(seconds / 60.0) : 0;
    if (minutes < 60) {
        return QStringLiteral("%1 min").arg(minutes);
    }
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

QString GeminiSummarizer::removeCodeFenceLines(const QString& text)
{
    QStringList kept;
    for (const QString& line : text.split(u'\n')) {
        // Drops every line whose text after leading spaces and tabs starts with three backticks,
        // which covers both opening and closing fences. The lines between fences are kept.
        if (!trimSpacesAndTabs(line).startsWith(QStringLiteral("```"))) {
            kept.append(line);
        }
    }
    return kept.join(u'\n');
}

bool GeminiSummarizer::hasSectionHeading(const QString& heading, const QString& text)
{
    // Case-insensitive check for "heading:" at the start of any line after leading spaces and
    // tabs; "SUMMARY:" matches Summary, but "Summary -" does not.
    const QString prefix = heading.toLower() + u':';
    for (const QString& line : text.split(u'\n')) {
        if (trimSpacesAndTabs(line).toLower().startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

QString GeminiSummarizer::meetingSummaryBody(const QString& text)
{
    QStringList body;
    for (const QString& line : text.split(u'\n')) {
        const QString lowered = trimSpacesAndTabs(line).toLower();
        // The Meeting: and Duration: header lines are left out, and the rest is flattened into one
        // line. If nothing remains, a fixed placeholder is used.
        if (!lowered.startsWith(QStringLiteral("meeting:")) && !lowered.startsWith(QStringLiteral("duration:"))) {
            body.append(line);
        }
    }
    const QString collapsed = collapseWhitespace(body.join(u' '));
    return collapsed.isEmpty() ? QStringLiteral("Meeting summary content was brief.") : collapsed;
}

QString GeminiSummarizer::finalizeMeetingSummary(const QString& reply, const MeetingSession& meeting) const
{
    // A reply that is only a fenced block keeps its contents. A reply that is only fence lines or
    // whitespace throws emptySummary.
    QString text = removeCodeFenceLines(reply).trimmed();
    if (text.isEmpty()) {
        throw MeetingMemorySummaryError::emptySummary();
    }
    const bool hasMeeting = hasSectionHeading(QStringLiteral("Meeting"), text);
    const bool hasDuration = hasSectionHeading(QStringLiteral("Duration"), text);
    const bool hasSummary = hasSectionHeading(QStringLiteral("Summary"), text);
    // When there is no Summary section but a header is present, the non-header text is appended as
    // one bullet. When there are no headers at all, the whole reply becomes that bullet.
    if (!hasSummary) {
        if (hasMeeting || hasDuration) {
            text += QStringLiteral("\n\nSummary:\n- ") + meetingSummaryBody(text);
        } else {
            text = QStringLiteral("Summary:\n- ") + collapseWhitespace(text);
        }
    }
    QStringList header;
    // Only the headers the reply lacks are prepended, and they come from the session. For example,
    // "Discussed roadmap." from a 45-minute Zoom meeting becomes "Meeting: Zoom", "Duration: 45
    // min", a blank line, then "Summary:" and "- Discussed roadmap.".
    if (!hasMeeting) {
        header.append(QStringLiteral("Meeting: ") + displayName(meeting.provider));
    }
    if (!hasDuration) {
        header.append(QStringLiteral("Duration: ") + meetingDurationText(meeting));
    }
    if (header.isEmpty()) {
        return text;
    }
    // The empty string puts a blank line between the header lines and the text.
    return (header + QStringList {QString(), text}).join(u'\n');
}

} // namespace quenlith
