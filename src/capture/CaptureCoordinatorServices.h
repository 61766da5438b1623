#pragma once

#include "capture/CaptureNeighbours.h"
#include "capture/IntegrationsBackend.h"
#include "capture/sensing/FocusEvent.h"
#include "core/Clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace quenlith {

class ActivityLogService;
class ConfigStore;
class PermissionManager;
class PrivacyPreferences;
class SummarizationRouter;
class TagsLegendManager;
class TimelineStore;
class WebContentExtracting;

// The focus tracker as the capture coordinator starts and stops it.
class FocusTracking {
public:
    virtual ~FocusTracking() = default;
    virtual void startTracking() = 0;
    virtual void stopTracking() = 0;
};

// The screenshot tracker as the capture coordinator drives it.
class ScreenshotTriggering {
public:
    virtual ~ScreenshotTriggering() = default;
    virtual QCoro::Task<> handleFocusChange(FocusEvent event) = 0;
    virtual void recordActivity() = 0;
    virtual void stopMonitoring() = 0;
};

// The later subsystems the capture side calls; each may be absent (the step that needs one is
// skipped), the weak ones may go away at any time.
struct CaptureNeighbourServices {
    std::shared_ptr<IntegrationsBackend> backend;
    std::weak_ptr<AgentContextTriggering> agentTriggerService;
    std::shared_ptr<VideoTranscriptPrefetching> videoTranscripts;
    std::shared_ptr<CompactionFlushRequesting> compaction;
    std::shared_ptr<AudioCaptureStopping> audioTranscriptionService;
    std::shared_ptr<NativeMeetingAppTable> nativeMeetingApps;
};

// The shared services of the capture side; they must outlive it.
struct CaptureSharedServices {
    CaptureSharedServices(ConfigStore& config, PrivacyPreferences& privacyPreferences,
                          PermissionManager& permissionManager, ActivityLogService& activityLog, TimelineStore& timeline,
                          TagsLegendManager& tagsLegend, SummarizationRouter& summarizationRouter)
        : config(config)
        , privacyPreferences(privacyPreferences)
        , permissionManager(permissionManager)
        , activityLog(activityLog)
        , timeline(timeline)
        , tagsLegend(tagsLegend)
        , summarizationRouter(summarizationRouter)
    {
    }

    ConfigStore& config;
    PrivacyPreferences& privacyPreferences;
    PermissionManager& permissionManager;
    ActivityLogService& activityLog;
    TimelineStore& timeline;
    TagsLegendManager& tagsLegend;
    SummarizationRouter& summarizationRouter;
    std::shared_ptr<Clock> clock = Clock::system();
};

// What the capture coordinator works with.
struct CaptureCoordinatorServices : CaptureSharedServices, CaptureNeighbourServices {
    using CaptureSharedServices::CaptureSharedServices;
    explicit CaptureCoordinatorServices(const CaptureSharedServices& shared) : CaptureSharedServices(shared) { }

    // The application's own ids: its windows are never recorded.
    QStringList ownApplicationIds;
    // Where the application keeps its screenshots: views of them are never recorded.
    QString screenshotsFolder;
    // The accessibility snapshot service's web page walk.
    std::shared_ptr<WebContentExtracting> webContentExtractor;
};

} // namespace quenlith
