#pragma once

#include "capture/CaptureCoordinatorServices.h"
#include "capture/TranscriptionData.h"
#include "capture/accessibility/WebContentDiffer.h"
#include "capture/accessibility/WebPageVisitObject.h"
#include "capture/sensing/FocusEvent.h"
#include "capture/sensing/ScreenshotCaptureContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

class ScreenshotProcessingQueue;

// The single entry of observations: starts and stops capture, filters every focus change
// against the application itself and the privacy preferences and routes an accepted one (agent
// trigger, meeting detection, web content capture or the standard recording), checks every
// screenshot's address before it is queued, and writes the focus, web content and
// transcription entries. Main thread only.
class CaptureCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr double sheetEventCooldown = 300.0;
    // Where the online spreadsheet service shows a spreadsheet document.
    static inline const QString spreadsheetPageMarker = QStringLiteral("docs.google.com/spreadsheets/d/");

    CaptureCoordinator(FocusTracking& focusTracker, ScreenshotTriggering& screenshotTracker,
                       ScreenshotProcessingQueue& processingQueue, CaptureCoordinatorServices services,
                       QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    bool isCapturing() const { return m_isCapturing; }
    bool isMeetingActive() const { return m_isMeetingActive; }
    bool isMeetingCandidate() const { return m_isMeetingCandidate; }

    // Set during the wiring; the coordinator follows its state from then on.
    void setMeetingSessionController(std::shared_ptr<MeetingSessionControlling> controller);
    // The meeting-ended handling (the meeting's entry closed, its memory written); absent
    // until meeting entries exist. Shutdown awaits it for a meeting that was still running.
    using MeetingEndedHandler = std::function<QCoro::Task<>(MeetingSession session)>;
    void setMeetingEndedHandler(MeetingEndedHandler handler) { m_meetingEndedHandler = std::move(handler); }
    // Posts "meeting_ended" with the title, provider, duration, transcript and address; never fails.
    QCoro::Task<> sendMeetingEndedEvent(MeetingSession session);
    // The context of the meeting-ended event.
    static QMap<QString, QString> meetingEndedEventContext(const MeetingSession& session, const QDateTime& now);
    void setSyncNotificationPoller(std::weak_ptr<NotificationFastPolling> poller) { m_syncNotificationPoller = std::move(poller); }
    const WebContentDiffer& webContentDiffer() const { return m_webContentDiffer; }

    void startCapture();
    void stopCapture();
    // The last operation: capture off, meetings ended, audio stopped.
    QCoro::Task<> shutdown();
    void updateMeetingFlags(MeetingSessionState state);

    // The focus tracker's callback: handles the event in a task of its own.
    void forwardFocusChange(const FocusEvent& event);
    void handleFocusChange(const FocusEvent& event);
    void recordFocusChange(const FocusEvent& event);
    // The screenshot tracker's callback. `recognitionImage` is the picture before downsampling
    // (null when the tracker has only the downsampled one).
    void forwardScreenshotCapture(const QImage& image, const QImage& recognitionImage, const QString& reason,
                                  const std::optional<ScreenshotCaptureContext>& context);
    QCoro::Task<> sendSheetFocusedEvent(QString url, std::optional<QString> windowTitle);

    // The focus entry of a focus change with signal (a selection, a document or a file).
    QCoro::Task<> persistFocusEvent(FocusEvent event);
    // Reads the focused page and records it as web content when it is new, else the standard way.
    QCoro::Task<> captureWebContent(FocusEvent event, QString url, QString title);
    QCoro::Task<> recordWebContent(WebPageVisitObject visit);

    // A new transcription segment from its first transcription; its entry id, or nothing.
    QCoro::Task<std::optional<QUuid>> createTranscriptionSegment(TranscriptionData transcription, QString sessionId);
    // The segment's transcriptions so far, the newest last; `count` of them, final at the third.
    QCoro::Task<> updateTranscriptionSegment(QUuid id, QList<TranscriptionData> transcriptions, int count, bool isFinal,
                                             QString sessionId);

    // Whether a path or address is one of the application's own screenshot files.
    bool isOwnScreenshot(const QString& pathOrAddress) const;
    static bool isNewTabPage(const QString& address);
    static bool isSpreadsheetPage(const QString& address);

    const std::optional<QString>& lastRawFocusedURL() const { return m_lastRawFocusedURL; }

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void isMeetingActiveChanged(bool isMeetingActive);
    void isMeetingCandidateChanged(bool isMeetingCandidate);

private:
    void setCapturing(bool capturing);
    bool filteredByAddress(const FocusEvent& event);
    QStringList excludedDomainKeywords() const;
    void noteContextChange(const FocusEvent& event);
    void handleVideoPage(const FocusEvent& event);
    bool isInMeetingApp(const TranscriptionData& transcription) const;

    FocusTracking& m_focusTracker;
    ScreenshotTriggering& m_screenshotTracker;
    ScreenshotProcessingQueue& m_processingQueue;
    CaptureCoordinatorServices m_services;
    std::shared_ptr<MeetingSessionControlling> m_meetingSessionController;
    MeetingEndedHandler m_meetingEndedHandler;
    std::weak_ptr<NotificationFastPolling> m_syncNotificationPoller;
    WebContentDiffer m_webContentDiffer;

    bool m_isCapturing = false;
    bool m_isMeetingActive = false;
    bool m_isMeetingCandidate = false;
    std::optional<QString> m_lastFocusedAppName;
    std::optional<QString> m_lastFocusedURL;
    std::optional<QString> m_lastRawFocusedURL;
    std::optional<QString> m_lastYouTubeTriggerVideoId;
    QHash<QString, QDateTime> m_lastSheetEventTimes;
};

} // namespace quenlith
