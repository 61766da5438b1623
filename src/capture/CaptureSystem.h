#pragma once

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureCoordinatorServices.h"
#include "core/Clock.h"
#include "core/Sleeper.h"

#include <QObject>

#include <memory>

namespace quenlith {

class AccessibilityReader;
class AccessibilitySnapshotService;
class ActivityLogService;
class ConfigStore;
class FocusTracker;
class IdleMonitor;
class PermissionManager;
class PrivacyPreferences;
class ScreenshotCaptureProcessor;
class ScreenshotOCRService;
class ScreenshotProcessingQueue;
class ScreenshotStorageManager;
class ScreenshotTracker;
class SummarizationRouter;
class TagsLegendManager;
class TimelineStore;
class WindowCapturer;
class WindowServer;

// The capture side, created and wired in one place: the accessibility snapshot service and
// the focus tracker, the screenshot tracker, the processing queue with its processor, and
// the capture coordinator with its web content differ; the trackers report to the coordinator
// and the coordinator to the queue. Main thread; owns what it creates.
class CaptureSystem : public QObject {
    Q_OBJECT
public:
    // What the operating system offers.
    struct Platform {
        std::shared_ptr<WindowServer> windowServer;
        std::shared_ptr<WindowCapturer> windowCapturer;
        std::shared_ptr<IdleMonitor> idleMonitor;
        std::shared_ptr<AccessibilityReader> accessibilityReader;

        // The X display and the AT-SPI bus.
        static Platform system();
    };

    // The shared services, and the screenshot storage and OCR service; they must outlive it.
    struct Services : CaptureSharedServices {
        // `ocrService` null: the system runs an OCR service of its own (Tesseract), which it
        // stops while the application object still exists.
        Services(const CaptureSharedServices& shared, ScreenshotStorageManager& storage,
                 ScreenshotOCRService* ocrService = nullptr, std::shared_ptr<Sleeper> sleeper = Sleeper::system())
            : CaptureSharedServices(shared), storage(storage), ocrService(ocrService), sleeper(std::move(sleeper))
        {
        }

        ScreenshotStorageManager& storage;
        ScreenshotOCRService* ocrService;
        std::shared_ptr<Sleeper> sleeper;

        // The process's shared instances, for the current environment, and an OCR service of
        // the system's own.
        static Services shared(PermissionManager& permissionManager);
    };

    // Later subsystems; each may be absent.
    struct Neighbours : CaptureNeighbourServices {
        std::shared_ptr<MeetingSessionControlling> meetingSessionController;
        std::weak_ptr<NotificationFastPolling> syncNotificationPoller;
    };

    CaptureSystem(Services services, Platform platform, Neighbours neighbours, QObject* parent = nullptr);
    ~CaptureSystem() override;

    CaptureCoordinator& coordinator() const { return *m_coordinator; }
    ScreenshotProcessingQueue& processingQueue() const { return *m_queue; }
    FocusTracker& focusTracker() const { return *m_focusTracker; }
    ScreenshotTracker& screenshotTracker() const { return *m_screenshotTracker; }
    const std::shared_ptr<AccessibilitySnapshotService>& accessibilitySnapshotService() const { return m_accessibility; }

private:
    class FocusTrackerControl;
    class ScreenshotTrackerControl;

    Platform m_platform;
    std::unique_ptr<ScreenshotOCRService> m_ownOcrService;
    std::shared_ptr<AccessibilitySnapshotService> m_accessibility;
    std::unique_ptr<FocusTracker> m_focusTracker;
    std::unique_ptr<ScreenshotTracker> m_screenshotTracker;
    std::unique_ptr<FocusTrackerControl> m_focusControl;
    std::unique_ptr<ScreenshotTrackerControl> m_screenshotControl;
    std::unique_ptr<ScreenshotCaptureProcessor> m_processor;
    std::unique_ptr<ScreenshotProcessingQueue> m_queue;
    std::unique_ptr<CaptureCoordinator> m_coordinator;
};

} // namespace quenlith
