/*
 * Test doubles for the services a capture coordinator is built with. Each overrides one interface,
 * records what it receives in public fields and finishes any coroutine at once. Tests drive the
 * coordinator and then read those fields to see which service it reached and with what. Only a few
 * shape results: the web extractor returns a configured page stamped with the requested address,
 * and the video fake pulls an id out of text. The meeting-app table accepts a single bundle id.
 * The meeting controller hands back and clears a preset session, and emits `stateChanged` whenever
 * its state is set.
 */
#pragma once

#include "capture/CaptureCoordinatorServices.h"
#include "capture/accessibility/WebContentExtracting.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace quenlith::test {

class FakeFocusTracking final : public FocusTracking {
public:
    void startTracking() override { ++starts; }
    void stopTracking() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

class FakeScreenshotTriggering final : public ScreenshotTriggering {
public:
    QCoro::Task<> handleFocusChange(FocusEvent event) override
    {
        focusChanges.append(event);
        co_return;
    }
    void recordActivity() override { ++activityCount; }
    void stopMonitoring() override { ++stopMonitoringCount; }
    QList<FocusEvent> focusChanges;
    int activityCount = 0;
    int stopMonitoringCount = 0;
};

class FakeWebContentExtractor final : public WebContentExtracting {
public:
    // Every request is logged. While `visit` is unset the result is empty, which the coordinator
    // treats as an unreadable page; otherwise a copy of `visit` is returned with url, title and
    // domain taken from the request.
    QCoro::Task<std::optional<WebPageVisitObject>> extractWebContent(qint32, QString url, QString title) override
    {
        requests.append(url);
        if (!visit) {
            co_return std::nullopt;
        }
        WebPageVisitObject result = *visit;
        result.url = url;
        result.title = title;
        result.domain = WebPageVisitObject::domainOf(url);
        co_return result;
    }
    std::optional<WebPageVisitObject> visit;
    QStringList requests;
};

class FakeAgentTrigger final : public AgentContextTriggering {
public:
    void scheduleContextChangeTrigger(const QString& reason) override { reasons.append(reason); }
    QCoro::Task<> recordSuppressedTrigger() override
    {
        ++suppressed;
        co_return;
    }
    QStringList reasons;
    int suppressed = 0;
};

class FakeVideoTranscripts final : public VideoTranscriptPrefetching {
public:
    std::optional<QString> extractVideoID(const QString& text) const override
    {
        const qsizetype at = text.indexOf(QStringLiteral("watch?v="));
        // Takes the 11 characters after the 8-character "watch?v=", so "…watch?v=AAAAAAAAAAA"
        // gives "AAAAAAAAAAA". A shorter tail gives a shorter id, since `mid` stops at the end.
        return at < 0 ? std::nullopt : std::optional<QString>(text.mid(at + 8, 11));
    }
    void prefetchTranscript(const QString& videoID) override { prefetched.append(videoID); }
    QStringList prefetched;
};

class FakePoller final : public NotificationFastPolling {
public:
    void switchToFastPolling() override { ++fastPollingCount; }
    int fastPollingCount = 0;
};

class FakeCompaction final : public CompactionFlushRequesting {
public:
    QCoro::Task<> flush(QString reason) override
    {
        reasons.append(reason);
        co_return;
    }
    QStringList reasons;
};

class FakeAudio final : public AudioCaptureStopping {
public:
    QCoro::Task<> stopCapture() override
    {
        ++stops;
        co_return;
    }
    int stops = 0;
};

class FakeMeetingApps final : public NativeMeetingAppTable {
public:
    // Exactly one bundle id counts as a native meeting app; every other id is rejected.
    bool containsBundleId(const QString& bundleId) const override { return bundleId == QStringLiteral("us.zoom.xos"); }
};

class FakeMeetingController final : public MeetingSessionControlling {
public:
    void handleFocusChange(const QString& bundleId, const QString&, const std::optional<QString>&,
                           const std::optional<QString>&) override
    {
        focusBundleIds.append(bundleId);
    }
    QCoro::Task<std::optional<MeetingSession>> stopAll(bool notify) override
    {
        stopCalls.append(notify);
        // `std::exchange` returns the preset session and clears it, so a second `stopAll` yields
        // `nullopt`.
        co_return std::exchange(running, std::nullopt);
    }
    QString stateDescription() const override { return QStringLiteral("idle"); }
    MeetingSessionState state() const override { return m_state; }
    // Emitting `stateChanged` lets anything connected to the controller follow the new state, as
    // the coordinator's meeting flags do.
    void setState(MeetingSessionState state)
    {
        m_state = state;
        Q_EMIT stateChanged(state);
    }

    QStringList focusBundleIds;
    QList<bool> stopCalls;
    std::optional<MeetingSession> running;

private:
    MeetingSessionState m_state = MeetingSessionState::idle;
};

} // namespace quenlith::test
