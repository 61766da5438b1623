#pragma once

#include "core/Json.h"
#include "llm/summarization/IntegrationReference.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace quenlith {

// The two backend calls through which capture reports to the backend's integrations. The
// backend client implements them; capture never waits for them to finish a step, and ignores
// their failures apart from a debug line. Called on the main thread; both throw on failure.
class IntegrationsBackend {
public:
    virtual ~IntegrationsBackend() = default;

    // POST "integrations/trigger" with integrationTriggerBody().
    virtual QCoro::Task<> triggerIntegrations(QString ocrText, QList<IntegrationReference> references,
                                              std::optional<QString> sourceApp, std::optional<QString> sourceURL) = 0;
    // Posts one integration event ("sheet_focused", "meeting_ended") with its context.
    virtual QCoro::Task<> postIntegrationEvent(QString eventType, QMap<QString, QString> context) = 0;
};

// Sends the trigger in a task of its own, not awaited; a failure is a debug line only. Nothing
// happens without a backend.
void startIntegrationTrigger(std::shared_ptr<IntegrationsBackend> backend, QString ocrText,
                             QList<IntegrationReference> references, std::optional<QString> sourceApp,
                             std::optional<QString> sourceURL);

// The JSON body of the integrations trigger: "ocr_text" (its first 5000 characters),
// "integration_references", then "source_app" and "source_url" only when given.
OrderedJson integrationTriggerBody(const QString& ocrText, const QList<IntegrationReference>& references,
                                   const std::optional<QString>& sourceApp, const std::optional<QString>& sourceURL);
// {"event_type": ..., "context": {...}}: the body of an integration event.
OrderedJson integrationEventBody(const QString& eventType, const QMap<QString, QString>& context);

} // namespace quenlith
