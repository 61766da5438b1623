#include "capture/CaptureSystem.h"

#include "app/base/ConfigStore.h"
#include "app/base/PermissionManager.h"
#include "app/base/PrivacyPreferences.h"
#include "capture/ScreenshotCaptureProcessor.h"
#include "capture/ScreenshotProcessingQueue.h"
#include "capture/accessibility/AccessibilitySnapshotService.h"
#include "capture/accessibility/DefaultSafariURLExtractor.h"
#include "capture/screenshots/ScreenshotOCRService.h"
#include "capture/screenshots/ScreenshotStorageManager.h"
#include "capture/sensing/FocusTracker.h"
#include "capture/sensing/ScreenshotTracker.h"
#include "capture/sensing/YouTubeVideoID.h"
#include "llm/summarization/SummarizationRouter.h"
#include "llm/summarization/TagsLegendManager.h"
#include "platform/accessibility/linux/AtSpiAccessibilityReader.h"
#include "platform/linux/X11IdleMonitor.h"
#include "platform/text-recognition/linux/TesseractTextRecognizer.h"
#include "platform/window-server/linux/X11WindowCapturer.h"
#include "platform/window-server/linux/X11WindowServer.h"
#include "timeline/ActivityLogService.h"
#include "timeline/TimelineStore.h"

#include <QPointer>

namespace quenlith {

class CaptureSystem::FocusTrackerControl final : public FocusTracking {
public:
    explicit FocusTrackerControl(FocusTracker& tracker) : m_tracker(tracker) { }
    void startTracking() override { m_tracker.startTracking(); }
    void stopTracking() override { m_tracker.stopTracking(); }

private:
    FocusTracker& m_tracker;
};

class CaptureSystem::ScreenshotTrackerControl final : public ScreenshotTriggering {
public:
    explicit ScreenshotTrackerControl(ScreenshotTracker& tracker) : m_tracker(tracker) { }
    QCoro::Task<> handleFocusChange(FocusEvent event) override { return m_tracker.handleFocusChange(std::move(event)); }
    void recordActivity() override { m_tracker.recordActivity(); }
    void stopMonitoring() override { m_tracker.stopMonitoring(); }

private:
    ScreenshotTracker& m_tracker;
};

CaptureSystem::Platform CaptureSystem::Platform::system()
{
    Platform platform;
    platform.windowServer = std::make_shared<X11WindowServer>();
    platform.windowCapturer = std::make_shared<X11WindowCapturer>();
    platform.idleMonitor = std::make_shared<X11IdleMonitor>();
    platform.accessibilityReader = std::make_shared<AtSpiAccessibilityReader>();
    return platform;
}

CaptureSystem::Services CaptureSystem::Services::shared(PermissionManager& permissionManager)
{
    return Services(CaptureSharedServices(ConfigStore::shared(), PrivacyPreferences::shared(), permissionManager,
                                          ActivityLogService::shared(), TimelineStore::shared(), TagsLegendManager::shared(),
                                          SummarizationRouter::shared()),
                    ScreenshotStorageManager::shared());
}

CaptureSystem::CaptureSystem(Services services, Platform platform, Neighbours neighbours, QObject* parent)
    : QObject(parent), m_platform(std::move(platform))
{
    PermissionManager& permissions = services.permissionManager;
    if (!services.ocrService) {
        // Not the process-wide static: its thread would be stopped after the application object
        // is gone, which never finishes.
        m_ownOcrService = std::make_unique<ScreenshotOCRService>(services.storage, std::make_unique<TesseractTextRecognizer>(),
                                                                 services.summarizationRouter);
        services.ocrService = m_ownOcrService.get();
    }
    m_accessibility = std::make_shared<AccessibilitySnapshotService>(m_platform.accessibilityReader);
    m_focusTracker = std::make_unique<FocusTracker>(
        m_platform.windowServer, m_accessibility, defaultFrontmostApplicationProvider(m_platform.windowServer),
        SafariURLExtractor(&defaultSafariURLExtractor),
        FocusTracker::Environment {services.config, [&permissions] { return permissions.accessibilityGranted(); },
                                   &extractYouTubeVideoID, services.clock, services.sleeper});
    m_screenshotTracker = std::make_unique<ScreenshotTracker>(
        permissions, services.config.screenshotEnabled(),
        ScreenshotTracker::Environment {services.config, services.privacyPreferences, services.activityLog,
                                        m_platform.windowServer, m_platform.windowCapturer, m_platform.idleMonitor,
                                        services.clock});
    m_focusControl = std::make_unique<FocusTrackerControl>(*m_focusTracker);
    m_screenshotControl = std::make_unique<ScreenshotTrackerControl>(*m_screenshotTracker);

    m_processor = std::make_unique<ScreenshotCaptureProcessor>(ScreenshotCaptureProcessor::Services {
        services.config, services.privacyPreferences, *services.ocrService, services.storage, services.tagsLegend,
        services.timeline, services.activityLog, neighbours.backend});
    ScreenshotCaptureProcessor* processor = m_processor.get();
    m_queue = std::make_unique<ScreenshotProcessingQueue>(
        [processor](QueuedScreenshotCapture capture, bool isStale) { return processor->process(std::move(capture), isStale); },
        services.activityLog, services.clock);

    CaptureCoordinatorServices coordinatorServices(static_cast<const CaptureSharedServices&>(services));
    coordinatorServices.ownApplicationIds = ScreenshotTracker::defaultOwnApplicationIds();
    coordinatorServices.screenshotsFolder = services.storage.baseDirectory();
    coordinatorServices.webContentExtractor = m_accessibility;
    static_cast<CaptureNeighbourServices&>(coordinatorServices) = neighbours;
    m_coordinator = std::make_unique<CaptureCoordinator>(*m_focusControl, *m_screenshotControl, *m_queue,
                                                         std::move(coordinatorServices));
    m_coordinator->setMeetingSessionController(neighbours.meetingSessionController);

    // The trackers hold the coordinator weakly.
    QPointer<CaptureCoordinator> coordinator(m_coordinator.get());
    m_focusTracker->setOnFocusChange([coordinator](const FocusEvent& event) {
        if (coordinator) {
            coordinator->forwardFocusChange(event);
        }
    });
    m_screenshotTracker->setOnScreenshotCaptured(
        [coordinator](const QImage& image, const QImage& fullCapture, const QString& reason,
                      const std::optional<ScreenshotCaptureContext>& context) {
            if (coordinator) {
                coordinator->forwardScreenshotCapture(image, fullCapture, reason, context);
            }
        });
    m_coordinator->setSyncNotificationPoller(neighbours.syncNotificationPoller);
}

CaptureSystem::~CaptureSystem()
{
    // The trackers go first: nothing may report to a coordinator that is being destroyed.
    m_focusTracker->setOnFocusChange({});
    m_screenshotTracker->setOnScreenshotCaptured({});
}

} // namespace quenlith
