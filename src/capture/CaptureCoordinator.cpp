#include "capture/CaptureCoordinator.h"

#include "app/base/ConfigStore.h"
#include "app/base/PermissionManager.h"
#include "app/base/PrivacyPreferences.h"
#include "capture/FocusTimelineEntry.h"
#include "capture/ScreenshotProcessingQueue.h"
#include "capture/TranscriptionSegment.h"
#include "capture/WebContentEntry.h"
#include "capture/accessibility/WebContentExtracting.h"
#include "capture/screenshots/CapturePrivacyHelpers.h"
#include "capture/sensing/BrowserBundleIds.h"
#include "core/Characters.h"
#include "core/DebugLog.h"
#include "llm/summarization/SummarizationRouter.h"
#include "llm/summarization/TagsLegendManager.h"
#include "platform/ScreenCaptureAccess.h"
#include "timeline/ActivityLogService.h"
#include "timeline/TimelineStore.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace quenlith {

namespace {

constexpr qsizetype minimumKeywordLength = 6;
constexpr qsizetype triggerMinimumLength = 21;

const QStringList& newTabPrefixes()
{
    static const QStringList prefixes {
        QStringLiteral("chrome://newtab"), QStringLiteral("chrome://new-tab"), QStringLiteral("edge://newtab"),
        QStringLiteral("brave://newtab"), QStringLiteral("about:newtab"), QStringLiteral("about:home"),
        QStringLiteral("about:blank"),
    };
    return prefixes;
}

std::optional<QString> firstPresent(const std::optional<QString>& first, const std::optional<QString>& second)
{
    return first ? first : second;
}

QString prefix8(const QString& text)
{
    return text.left(8);
}

} // namespace

CaptureCoordinator::CaptureCoordinator(FocusTracking& focusTracker, ScreenshotTriggering& screenshotTracker,
                                       ScreenshotProcessingQueue& processingQueue, CaptureCoordinatorServices services,
                                       QObject* parent)
    : QObject(parent)
    , m_focusTracker(focusTracker)
    , m_screenshotTracker(screenshotTracker)
    , m_processingQueue(processingQueue)
    , m_services(std::move(services))
    , m_webContentDiffer(m_services.clock, WebContentDiffer::defaultCacheExpirationSeconds)
{
}

CaptureCoordinator::~CaptureCoordinator() = default;

void CaptureCoordinator::setCapturing(bool capturing)
{
    if (m_isCapturing != capturing) {
        m_isCapturing = capturing;
        Q_EMIT isCapturingChanged(capturing);
    }
}

void CaptureCoordinator::setMeetingSessionController(std::shared_ptr<MeetingSessionControlling> controller)
{
    if (m_meetingSessionController) {
        disconnect(m_meetingSessionController.get(), nullptr, this, nullptr);
    }
    m_meetingSessionController = std::move(controller);
    if (m_meetingSessionController) {
        connect(m_meetingSessionController.get(), &MeetingSessionControlling::stateChanged, this,
                &CaptureCoordinator::updateMeetingFlags, Qt::QueuedConnection);
        // A subscription delivers the current state first.
        QTimer::singleShot(0, this, [this, controller = QPointer<MeetingSessionControlling>(m_meetingSessionController.get())] {
            if (controller) {
                updateMeetingFlags(controller->state());
            }
        });
    }
}

// MARK: start and stop

void CaptureCoordinator::startCapture()
{
    if (m_isCapturing) {
        return;
    }
    PermissionManager& permissions = m_services.permissionManager;
    if (const auto provider = permissions.screenRecordingStatusProvider()) {
        permissions.setScreenRecordingGranted(provider->preflight());
    }
    permissions.updateAllPermissionsGranted();
    if (!permissions.accessibilityGranted()) {
        alwaysLog(QStringLiteral("⚠️ CaptureCoordinator: Cannot start - missing accessibility permission"));
        alwaysLog(QStringLiteral("   Please grant Accessibility permission in System Settings > Privacy & Security > Accessibility"));
        alwaysLog(QStringLiteral("   If you previously granted permission, you may need to remove and re-add Quenlith"));
        return;
    }
    const ConfigStore& config = m_services.config;
    if (!permissions.screenRecordingGranted() && (config.screenshotEnabled() || config.audioTranscriptionEnabled())) {
        alwaysLog(QStringLiteral("ℹ️ CaptureCoordinator: Running without screen capture features"));
        alwaysLog(QStringLiteral("   Screenshot capture and system audio stay disabled until Screen Recording is granted explicitly"));
    }
    setCapturing(true);
    m_focusTracker.startTracking();
    if (config.audioTranscriptionEnabled()) {
        if (permissions.microphoneGranted()) {
            alwaysLog(QStringLiteral("✅ CaptureCoordinator: Audio transcription ready (meeting-gated)"));
        } else {
            alwaysLog(QStringLiteral("⚠️ CaptureCoordinator: Audio transcription enabled but missing microphone permission"));
            alwaysLog(QStringLiteral("   Please grant Microphone permission in System Settings > Privacy & Security > Microphone"));
        }
    }
    alwaysLog(QStringLiteral("✅ CaptureCoordinator: Started capturing"));
}

void CaptureCoordinator::stopCapture()
{
    if (!m_isCapturing) {
        return;
    }
    setCapturing(false);
    m_focusTracker.stopTracking();
    m_screenshotTracker.stopMonitoring();
    if (const auto controller = m_meetingSessionController) {
        QTimer::singleShot(0, this, [controller] { controller->stopAll(true); });
    }
    if (const auto compaction = m_services.compaction) {
        QTimer::singleShot(0, this, [compaction] { compaction->flush(QStringLiteral("capture_stop")); });
    }
    alwaysLog(QStringLiteral("⏹️ CaptureCoordinator: Stopped capturing"));
}

QCoro::Task<> CaptureCoordinator::shutdown()
{
    QPointer<CaptureCoordinator> self(this);
    if (m_isCapturing) {
        setCapturing(false);
        m_focusTracker.stopTracking();
        m_screenshotTracker.stopMonitoring();
    }
    std::optional<MeetingSession> meeting;
    if (const auto controller = m_meetingSessionController) {
        auto stopping = controller->stopAll(false);
        meeting = co_await stopping;
    }
    if (!self) {
        co_return;
    }
    if (!meeting) {
        if (const auto audio = m_services.audioTranscriptionService) {
            co_await audio->stopCapture();
        }
    } else if (const MeetingEndedHandler handler = m_meetingEndedHandler) {
        // Finished inline, so its entry and memory are written before the application exits.
        auto finishing = handler(*meeting);
        co_await finishing;
    }
}

QMap<QString, QString> CaptureCoordinator::meetingEndedEventContext(const MeetingSession& session, const QDateTime& now)
{
    QStringList parts;
    for (const MeetingChunk& chunk : session.chunks) {
        QString text = chunk.userSpeech + u' ' + chunk.othersSpeech;
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) {
            ++begin;
        }
        while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
            --end;
        }
        parts.append(text.mid(begin, end - begin));
    }
    const QDateTime end = session.endTime.value_or(now);
    const qint64 minutes = session.startTime.msecsTo(end) / 60000;
    QMap<QString, QString> context;
    context.insert(QStringLiteral("title"), session.appContext);
    context.insert(QStringLiteral("provider"), displayName(session.provider));
    context.insert(QStringLiteral("duration"), QString::number(minutes) + QStringLiteral(" minutes"));
    context.insert(QStringLiteral("transcript"), Characters::prefix(parts.join(u' '), 3000));
    context.insert(QStringLiteral("meeting_url"), session.meetingURL.value_or(QString()));
    return context;
}

QCoro::Task<> CaptureCoordinator::sendMeetingEndedEvent(MeetingSession session)
{
    const auto backend = m_services.backend;
    if (!backend) {
        co_return;
    }
    try {
        co_await backend->postIntegrationEvent(QStringLiteral("meeting_ended"),
                                               meetingEndedEventContext(session, m_services.clock->now()));
    } catch (...) {
        // Ignored: nothing is printed and nothing is retried.
    }
}

void CaptureCoordinator::updateMeetingFlags(MeetingSessionState state)
{
    const bool active = state == MeetingSessionState::active;
    const bool candidate = state == MeetingSessionState::candidate;
    if (m_isMeetingActive != active) {
        m_isMeetingActive = active;
        Q_EMIT isMeetingActiveChanged(active);
    }
    if (m_isMeetingCandidate != candidate) {
        m_isMeetingCandidate = candidate;
        Q_EMIT isMeetingCandidateChanged(candidate);
    }
}

// MARK: focus changes

void CaptureCoordinator::forwardFocusChange(const FocusEvent& event)
{
    QTimer::singleShot(0, this, [this, event] { handleFocusChange(event); });
}

bool CaptureCoordinator::isOwnScreenshot(const QString& pathOrAddress) const
{
    if (m_services.screenshotsFolder.isEmpty()) {
        return false;
    }
    const QString folder = QDir::cleanPath(m_services.screenshotsFolder).toLower() + u'/';
    QString path = pathOrAddress;
    const QUrl url(pathOrAddress, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile()) {
        path = url.toLocalFile();
    }
    return QDir::cleanPath(path).toLower().startsWith(folder);
}

bool CaptureCoordinator::isNewTabPage(const QString& address)
{
    const QString lower = address.toLower();
    for (const QString& prefix : newTabPrefixes()) {
        if (lower.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

bool CaptureCoordinator::isSpreadsheetPage(const QString& address)
{
    return address.contains(spreadsheetPageMarker);
}

QStringList CaptureCoordinator::excludedDomainKeywords() const
{
    const PrivacyPreferences& privacy = m_services.privacyPreferences;
    const QSet<QString> domains = privacy.excludedDomains() | privacy.enabledCategoryDomains();
    QStringList keywords;
    for (const QString& domain : domains) {
        const QStringList labels = domain.split(u'.', Qt::SkipEmptyParts);
        const QString keyword = labels.isEmpty() ? domain : labels.first();
        if (keyword.size() >= minimumKeywordLength && !ambiguousDomainLabels().contains(keyword)
            && !keywords.contains(keyword)) {
            keywords.append(keyword);
        }
    }
    return keywords;
}

bool CaptureCoordinator::filteredByAddress(const FocusEvent& event)
{
    QStringList addresses;
    for (const auto& address : {event.url, event.documentURL}) {
        if (address && !address->isEmpty()) {
            addresses.append(*address);
        }
    }
    if (!addresses.isEmpty()) {
        m_lastRawFocusedURL = addresses.first();
    }
    const PrivacyPreferences& privacy = m_services.privacyPreferences;
    for (const QString& address : std::as_const(addresses)) {
        if (const auto reason = privacy.exclusionReasonForURL(address)) {
            debugLog(QStringLiteral("🛡️ CaptureCoordinator: Skipping URL (") + (reason->isEmpty() ? QStringLiteral("heuristic") : *reason)
                     + u')');
            m_screenshotTracker.stopMonitoring();
            return true;
        }
        const QString lower = address.toLower();
        for (const QString& keyword : excludedDomainKeywords()) {
            if (containsWholeWord(keyword, lower)) {
                debugLog(QStringLiteral("🛡️ CaptureCoordinator: Skipping URL containing excluded keyword '") + keyword + u'\'');
                m_screenshotTracker.stopMonitoring();
                return true;
            }
        }
    }
    return false;
}

void CaptureCoordinator::handleFocusChange(const FocusEvent& event)
{
    if (m_services.ownApplicationIds.contains(event.bundleId)) {
        debugLog(QStringLiteral("🔎 CaptureCoordinator: Ignoring focus change for own application (") + event.bundleId + u')');
        return;
    }
    const PrivacyPreferences& privacy = m_services.privacyPreferences;
    if (privacy.excludedAppBundleIds().contains(event.bundleId)) {
        debugLog(QStringLiteral("🛡️ CaptureCoordinator: Skipping excluded app '") + event.appName + QStringLiteral("' (")
                 + event.bundleId + u')');
        return;
    }
    if (const auto shown = firstPresent(event.localFilePath, event.documentURL); shown && isOwnScreenshot(*shown)) {
        debugLog(QStringLiteral("🛡️ CaptureCoordinator: Skipping view of Quenlith's own screenshot"));
        return;
    }
    if (const auto page = firstPresent(event.url, event.documentURL); page && isNewTabPage(*page)) {
        debugLog(QStringLiteral("🛡️ CaptureCoordinator: Skipping browser new-tab page"));
        m_screenshotTracker.stopMonitoring();
        return;
    }
    if (filteredByAddress(event)) {
        return;
    }
    for (const auto& text : {event.windowTitle, event.documentURL, event.localFilePath}) {
        if (!text || text->isEmpty()) {
            continue;
        }
        if (const auto reason = privacy.exclusionReasonForText(text->toLower(), true)) {
            debugLog(QStringLiteral("🛡️ CaptureCoordinator: Skipping content heuristic (") + *reason + u')');
            m_screenshotTracker.stopMonitoring();
            return;
        }
    }

    noteContextChange(event);
    if (m_meetingSessionController && m_services.config.audioTranscriptionEnabled()
        && m_services.permissionManager.microphoneGranted()) {
        m_meetingSessionController->handleFocusChange(event.bundleId, event.appName, event.windowTitle, event.url);
    }
    if (!isBrowserBundleId(event.bundleId)) {
        recordFocusChange(event);
        return;
    }
    debugLog(QStringLiteral("🔍 CaptureCoordinator: Browser detected - ") + event.appName);
    debugLog(QStringLiteral("   URL: ") + event.url.value_or(QStringLiteral("nil")));
    debugLog(QStringLiteral("   Window: ") + event.windowTitle.value_or(QStringLiteral("nil")));
    if (!event.url) {
        debugLog(QStringLiteral("❌ CaptureCoordinator: Skipping web extraction - no URL found"));
        recordFocusChange(event);
        return;
    }
    const QString url = *event.url;
    handleVideoPage(event);
    if (isSpreadsheetPage(url)) {
        QTimer::singleShot(0, this, [this, url, title = event.windowTitle] { sendSheetFocusedEvent(url, title); });
    }
    debugLog(QStringLiteral("✅ CaptureCoordinator: Proceeding with web extraction"));
    const QString title = event.windowTitle.value_or(url);
    QTimer::singleShot(0, this, [this, event, url, title] { captureWebContent(event, url, title); });
}

void CaptureCoordinator::noteContextChange(const FocusEvent& event)
{
    const auto trigger = m_services.agentTriggerService.lock();
    if (!m_lastFocusedAppName || *m_lastFocusedAppName != event.appName) {
        m_lastFocusedAppName = event.appName;
        m_lastFocusedURL = event.url;
        if (trigger) {
            trigger->scheduleContextChangeTrigger(QStringLiteral("App switch to '") + event.appName + u'\'');
        }
    } else if (event.url != m_lastFocusedURL) {
        m_lastFocusedURL = event.url;
        if (event.url && trigger) {
            trigger->scheduleContextChangeTrigger(QStringLiteral("URL change to '") + *event.url + u'\'');
        }
    }
}

void CaptureCoordinator::handleVideoPage(const FocusEvent& event)
{
    const auto videos = m_services.videoTranscripts;
    if (!videos || !event.url) {
        return;
    }
    const std::optional<QString> videoId = videos->extractVideoID(*event.url);
    if (!videoId || videoId == m_lastYouTubeTriggerVideoId) {
        return;
    }
    m_lastYouTubeTriggerVideoId = videoId;
    const QString windowTitle = event.windowTitle.value_or(QString());
    const qsizetype suffix = windowTitle.indexOf(QStringLiteral(" - YouTube"));
    const QString videoTitle = (suffix >= 0 ? windowTitle.left(suffix) : windowTitle).trimmed();
    debugLog(QStringLiteral("🎬 CaptureCoordinator: YouTube video detected — ") + *videoId + QStringLiteral(", title: ") + videoTitle);
    videos->prefetchTranscript(*videoId);
    if (const auto trigger = m_services.agentTriggerService.lock()) {
        // The automatic agent is not run for video pages; the check is recorded as suppressed.
        QTimer::singleShot(0, this, [weak = m_services.agentTriggerService] {
            if (const auto service = weak.lock()) {
                service->recordSuppressedTrigger();
            }
        });
    }
}

void CaptureCoordinator::recordFocusChange(const FocusEvent& event)
{
    QTimer::singleShot(0, this, [this, event] { persistFocusEvent(event); });
    QTimer::singleShot(0, this, [this, event] { m_screenshotTracker.handleFocusChange(event); });
    m_screenshotTracker.recordActivity();

    QString details = QStringLiteral("App: ") + event.appName;
    const auto line = [&details](const QString& label, const std::optional<QString>& value) {
        if (value) {
            details += u'\n' + label + *value;
        }
    };
    line(QStringLiteral("Window: "), event.windowTitle);
    line(QStringLiteral("URL: "), event.url);
    line(QStringLiteral("Document URL: "), event.documentURL);
    line(QStringLiteral("File: "), event.localFilePath);
    line(QStringLiteral("Selected Text: "), event.selectedText);
    m_services.activityLog.log(ActivityLogEntry::EntryType::dataCapture,
                               QStringLiteral("Focus: ") + event.appName + QStringLiteral(" | ")
                                   + event.windowTitle.value_or(QStringLiteral("No window")),
                               details);
}

// MARK: screenshots and backend events

void CaptureCoordinator::forwardScreenshotCapture(const QImage& image, const QImage& recognitionImage,
                                                  const QString& reason,
                                                  const std::optional<ScreenshotCaptureContext>& context)
{
    const std::optional<QString> address = m_lastRawFocusedURL ? m_lastRawFocusedURL : (context ? context->webURL : std::nullopt);
    if (address) {
        if (const auto why = m_services.privacyPreferences.exclusionReasonForURL(*address)) {
            debugLog(QStringLiteral("🛡️ CaptureCoordinator: Skipping screenshot — ") + (why->isEmpty() ? QStringLiteral("heuristic") : *why));
            return;
        }
    }
    m_processingQueue.enqueue(image, recognitionImage, reason, context);
}

QCoro::Task<> CaptureCoordinator::sendSheetFocusedEvent(QString url, std::optional<QString> windowTitle)
{
    QPointer<CaptureCoordinator> self(this);
    const QDateTime now = m_services.clock->now();
    const auto last = m_lastSheetEventTimes.constFind(url);
    if (last != m_lastSheetEventTimes.cend() && double(last.value().msecsTo(now)) / 1000.0 < sheetEventCooldown) {
        co_return;
    }
    // Before sending: a failed send starts the cooldown too.
    m_lastSheetEventTimes.insert(url, now);
    alwaysLog(QStringLiteral("📊 CaptureCoordinator: Sending sheet_focused event for ") + url);
    if (const auto backend = m_services.backend) {
        QMap<QString, QString> context;
        context.insert(QStringLiteral("sheet_url"), url);
        context.insert(QStringLiteral("window_title"), windowTitle.value_or(QString()));
        try {
            co_await backend->postIntegrationEvent(QStringLiteral("sheet_focused"), std::move(context));
        } catch (...) {
            // The backend's reaction is a nicety; a failed event is not worth a retry.
        }
    }
    if (!self) {
        co_return;
    }
    if (const auto poller = m_syncNotificationPoller.lock()) {
        poller->switchToFastPolling();
    }
}

// MARK: focus entries

QCoro::Task<> CaptureCoordinator::persistFocusEvent(FocusEvent event)
{
    if (!FocusTimelineEntry::hasSignal(event)) {
        debugLog(QStringLiteral("⏭️ CaptureCoordinator: Skipping focus event persistence (low signal)"));
        co_return;
    }
    QStringList tags = m_services.tagsLegend.recordSources(event.appName, event.url, {});
    if (isImageContent(event.localFilePath, event.documentURL, event.url, event.windowTitle)) {
        tags.append(QStringLiteral("image_viewer"));
    }
    if (const auto values = FocusTimelineEntry::build(event, tags)) {
        auto record = m_services.timeline.record(*values);
        co_await record;
    }
    if (event.localFilePath) {
        debugLog(QStringLiteral("📝 Timeline: local file ") + *event.localFilePath);
    }
}

// MARK: web content

QCoro::Task<> CaptureCoordinator::captureWebContent(FocusEvent event, QString url, QString title)
{
    QPointer<CaptureCoordinator> self(this);
    std::optional<WebPageVisitObject> visit;
    if (event.processIdentifier != 0 && m_services.webContentExtractor) {
        const auto extractor = m_services.webContentExtractor;
        auto extraction = extractor->extractWebContent(event.processIdentifier, url, title);
        visit = co_await extraction;
        if (!self) {
            co_return;
        }
    }
    if (event.processIdentifier == 0) {
        recordFocusChange(event);
    } else if (!visit) {
        recordFocusChange(event);
        debugLog(QStringLiteral("⚠️ Web content extraction failed, using standard focus event"));
    } else {
        debugLog(QStringLiteral("🌐 CaptureCoordinator: Extracted web content, checking novelty..."));
        const bool isNovel = m_webContentDiffer.isNewContent(url, visit->textContent);
        debugLog(QStringLiteral("🌐 CaptureCoordinator: Novelty check complete - isNovel: ") + (isNovel ? u"true" : u"false"));
        if (isNovel) {
            const QString details = QStringList {
                QStringLiteral("URL: ") + url,
                QStringLiteral("Paragraphs: ") + QString::number(visit->textContent.mainBodyParagraphs.size()),
                QStringLiteral("Links: ") + QString::number(visit->interactiveElements.links.size()),
                QStringLiteral("Media: ") + QString::number(visit->mediaReferences.size()),
            }.join(u'\n');
            auto recording = recordWebContent(*visit);
            co_await recording;
            if (!self) {
                co_return;
            }
            m_services.activityLog.log(ActivityLogEntry::EntryType::webData, QStringLiteral("Web Content: ") + title, details);
        } else {
            recordFocusChange(event);
            debugLog(QStringLiteral("⏭️ Skipped web content capture (no significant changes) | URL: ") + url);
        }
    }
    auto trackerStep = m_screenshotTracker.handleFocusChange(event);
    co_await trackerStep;
    if (self) {
        m_screenshotTracker.recordActivity();
    }
}

QCoro::Task<> CaptureCoordinator::recordWebContent(WebPageVisitObject visit)
{
    QPointer<CaptureCoordinator> self(this);
    const QString pageText = WebContentEntry::pageText(visit);
    std::optional<SummaryResult> summary;
    if (WebContentEntry::wordCount(pageText) >= WebContentEntry::summaryMinimumWords) {
        auto summarizing = m_services.summarizationRouter.summarizeText(pageText, QStringLiteral("Web page: ") + visit.title,
                                                                        std::nullopt);
        const SummarizationRouter::RoutedSummaryResult routed = co_await summarizing;
        if (!self) {
            co_return;
        }
        summary = routed.summary;
        const QStringList& labels = summary->privacyCategories;
        if (const auto category = firstExcludedPrivacyCategory(labels, m_services.privacyPreferences.excludedCategories())) {
            debugLog(QStringLiteral("🛡️ CaptureCoordinator: Dropped web content — LLM classified as '")
                     + labels.join(QStringLiteral(", ")) + QStringLiteral("' (matched: ") + *category + QStringLiteral(") | ")
                     + visit.url);
            co_return;
        }
    }
    const QStringList activityTags = summary ? summary->activityTags : QStringList();
    const QStringList tags = m_services.tagsLegend.recordSources(std::nullopt, visit.url, activityTags);
    const TimelineEntryValues values = WebContentEntry::build(visit, pageText, summary, tags);
    const std::shared_ptr<IntegrationsBackend> backend = m_services.backend;
    auto record = m_services.timeline.record(values);
    co_await record;
    debugLog(QStringLiteral("📝 Timeline: \"") + values.shortDescription + u'"');
    const QList<IntegrationReference> references = summary ? summary->integrationReferences : QList<IntegrationReference>();
    if (Characters::count(pageText) >= triggerMinimumLength || !references.isEmpty()) {
        startIntegrationTrigger(backend, pageText, references, visit.domain, visit.url);
    }
}

// MARK: transcription segments

bool CaptureCoordinator::isInMeetingApp(const TranscriptionData& transcription) const
{
    return m_services.nativeMeetingApps && m_services.nativeMeetingApps->containsBundleId(transcription.applicationBundleId);
}

QCoro::Task<std::optional<QUuid>> CaptureCoordinator::createTranscriptionSegment(TranscriptionData transcription,
                                                                                  QString sessionId)
{
    QPointer<CaptureCoordinator> self(this);
    const bool inMeetingApp = isInMeetingApp(transcription);
    const QStringList sourceTags =
        m_services.tagsLegend.recordSources(transcription.applicationName, transcription.websiteURL, {});
    const QStringList tags = TranscriptionSegment::tags(transcription, sourceTags, inMeetingApp);
    const TimelineEntryValues values = TranscriptionSegment::entryValues(
        transcription, sessionId, tags, TranscriptionSegment::importance(transcription, inMeetingApp));
    auto record = m_services.timeline.record(values);
    const std::optional<QUuid> id = co_await record;
    if (id) {
        alwaysLog(QStringLiteral("📝 CaptureCoordinator: Created transcription segment ") + prefix8(uuidString(*id))
                  + QStringLiteral(" — source=") + toRaw(transcription.audioSource) + QStringLiteral(", session=")
                  + prefix8(sessionId));
    }
    if (self) {
        m_services.activityLog.log(ActivityLogEntry::EntryType::audio, TranscriptionSegment::createdMessage(transcription),
                                   TranscriptionSegment::createdDetails(transcription));
    }
    co_return id;
}

QCoro::Task<> CaptureCoordinator::updateTranscriptionSegment(QUuid id, QList<TranscriptionData> transcriptions, int count,
                                                            bool isFinal, QString sessionId)
{
    if (transcriptions.isEmpty()) {
        co_return;
    }
    QPointer<CaptureCoordinator> self(this);
    auto update = m_services.timeline.updateEntry(TranscriptionSegment::update(id, transcriptions, isFinal));
    co_await update;
    alwaysLog(QStringLiteral("📝 CaptureCoordinator: ") + (isFinal ? u"Finalized" : u"Updated") + QStringLiteral(" transcription segment ")
              + prefix8(uuidString(id)) + QStringLiteral(" — chunks=") + QString::number(count) + QStringLiteral("/3, session=")
              + prefix8(sessionId));
    if (isFinal && self) {
        m_services.activityLog.log(ActivityLogEntry::EntryType::audio, TranscriptionSegment::finalizedMessage(transcriptions, count),
                                   TranscriptionSegment::finalizedDetails(transcriptions, count, id));
    }
}

} // namespace quenlith
