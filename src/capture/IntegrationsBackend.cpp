/*
 * Forwards capture results to the backend's integrations. It builds the JSON bodies for the two
 * backend calls and runs the trigger call in a detached coroutine. That coroutine catches every
 * failure and turns it into a debug line, so a failed or slow request never reaches the capture
 * step that started it.
 */
#include "capture/IntegrationsBackend.h"

#include "core/Characters.h"
#include "core/DebugLog.h"
#include "core/Error.h"

namespace quenlith {

namespace {

// The trigger body sends at most this many characters of recognised text.
constexpr qsizetype triggerTextLimit = 5000;

// The coroutine owns moved copies of the backend pointer and every argument, so the backend and
// the data stay alive until the request ends, even after the caller has returned.
QCoro::Task<> sendTrigger(std::shared_ptr<IntegrationsBackend> backend, QString ocrText,
                          QList<IntegrationReference> references, std::optional<QString> sourceApp,
                          std::optional<QString> sourceURL)
{
    try {
        co_await backend->triggerIntegrations(std::move(ocrText), std::move(references), std::move(sourceApp),
                                              std::move(sourceURL));
    } catch (...) {
        debugLog(QStringLiteral("⚠️ IntegrationTrigger: Failed to send trigger: ") + describeError(std::current_exception()));
    }
}

} // namespace

void startIntegrationTrigger(std::shared_ptr<IntegrationsBackend> backend, QString ocrText,
                             QList<IntegrationReference> references, std::optional<QString> sourceApp,
                             std::optional<QString> sourceURL)
{
    if (!backend) {
        return;
    }
    // The returned task is neither stored nor awaited. Any exception is caught inside sendTrigger,
    // not here.
    sendTrigger(std::move(backend), std::move(ocrText), std::move(references), std::move(sourceApp), std::move(sourceURL));
}

OrderedJson integrationTriggerBody(const QString& ocrText, const QList<IntegrationReference>& references,
                                   const std::optional<QString>& sourceApp, const std::optional<QString>& sourceURL)
{
    OrderedJson body = OrderedJson::object();
    // Characters::prefix cuts the text to its first 5000 characters before the UTF-8 conversion.
    body["ocr_text"] = Characters::prefix(ocrText, triggerTextLimit).toStdString();
    OrderedJson list = OrderedJson::array();
    for (const IntegrationReference& reference : references) {
        list.push_back(reference.toJson());
    }
    body["integration_references"] = std::move(list);
    // Absent optionals leave their keys out of the body. They are never sent as null.
    if (sourceApp) {
        body["source_app"] = sourceApp->toStdString();
    }
    if (sourceURL) {
        body["source_url"] = sourceURL->toStdString();
    }
    return body;
}

OrderedJson integrationEventBody(const QString& eventType, const QMap<QString, QString>& context)
{
    OrderedJson values = OrderedJson::object();
    // QMap iterates in ascending key order, so the context keys are inserted sorted.
    for (auto it = context.cbegin(); it != context.cend(); ++it) {
        values[it.key().toStdString()] = it.value().toStdString();
    }
    OrderedJson body = OrderedJson::object();
    body["event_type"] = eventType.toStdString();
    body["context"] = std::move(values);
    return body;
}

} // namespace quenlith
