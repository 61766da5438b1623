#pragma once

// The services of later subsystems as capture drives them: each is a narrow interface that
// its owning subsystem implements and the application coordinator hands in. Any of them may
// be absent; capture then skips the step that needs it.

#include "llm/summarization/MeetingSession.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace quenlith {

// The automatic agent's trigger service.
class AgentContextTriggering {
public:
    virtual ~AgentContextTriggering() = default;
    // "App switch to '...'" or "URL change to '...'".
    virtual void scheduleContextChangeTrigger(const QString& reason) = 0;
    // Records a trigger check with the outcome "suppressed" and the reason "smartTriggerDisabled".
    virtual QCoro::Task<> recordSuppressedTrigger() = 0;
};

// The video transcript service of the tool servers.
class VideoTranscriptPrefetching {
public:
    virtual ~VideoTranscriptPrefetching() = default;
    // The 11-character video id of a watch, short-link or embed address, or of a bare id.
    virtual std::optional<QString> extractVideoID(const QString& text) const = 0;
    // Fetches the transcript in the background unless it is cached or already being fetched.
    virtual void prefetchTranscript(const QString& videoID) = 0;
};

// The backend notification poller.
class NotificationFastPolling {
public:
    virtual ~NotificationFastPolling() = default;
    virtual void switchToFastPolling() = 0;
};

// The timeline compaction service's flush.
class CompactionFlushRequesting {
public:
    virtual ~CompactionFlushRequesting() = default;
    virtual QCoro::Task<> flush(QString reason) = 0;
};

// The audio transcription service, as far as capture stops it.
class AudioCaptureStopping {
public:
    virtual ~AudioCaptureStopping() = default;
    // Returns once microphone and system-audio capture have stopped; never fails.
    virtual QCoro::Task<> stopCapture() = 0;
};

// The meeting detector's table of native meeting applications.
class NativeMeetingAppTable {
public:
    virtual ~NativeMeetingAppTable() = default;
    // Exact, case-sensitive match of the whole bundle identifier.
    virtual bool containsBundleId(const QString& bundleId) const = 0;
};

enum class MeetingSessionState { idle, candidate, active };

// The meeting session controller, as the capture coordinator feeds and stops it.
class MeetingSessionControlling : public QObject {
    Q_OBJECT
public:
    virtual void handleFocusChange(const QString& bundleId, const QString& appName,
                                   const std::optional<QString>& windowTitle, const std::optional<QString>& url) = 0;
    // Ends a running meeting and answers it, with its end time; nothing when none ran. With
    // `notify` its end is reported through the meeting-ended path; without it the caller
    // finishes the meeting itself.
    virtual QCoro::Task<std::optional<MeetingSession>> stopAll(bool notify) = 0;
    virtual QString stateDescription() const = 0;
    virtual MeetingSessionState state() const = 0;

Q_SIGNALS:
    void stateChanged(quenlith::MeetingSessionState state);
};

} // namespace quenlith
