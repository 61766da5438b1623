#include "capture/sensing/FocusEvent.h"

#include "core/Characters.h"
#include "core/IsoDate.h"

#include <QStringList>

namespace quenlith {

namespace {

void putOptional(OrderedJson& object, const char* key, const std::optional<QString>& value)
{
    if (value) {
        object[key] = value->toStdString();
    }
}

} // namespace

OrderedJson FocusEvent::toJson() const
{
    OrderedJson object = OrderedJson::object();
    object["timestamp"] = IsoDate::format(timestamp, true).toStdString();
    object["processIdentifier"] = processIdentifier;
    object["bundleId"] = bundleId.toStdString();
    object["appName"] = appName.toStdString();
    putOptional(object, "windowTitle", windowTitle);
    putOptional(object, "url", url);
    putOptional(object, "documentURL", documentURL);
    putOptional(object, "localFilePath", localFilePath);
    putOptional(object, "selectedText", selectedText);
    return object;
}

FocusEvent FocusEvent::fromJson(const Json& object)
{
    FocusEvent event;
    const QString time = json::required<QString>(object, "timestamp");
    const std::optional<QDateTime> parsed = IsoDate::parse(time);
    if (!parsed) {
        throw JsonError(QStringLiteral("Invalid date in \"timestamp\": ") + time);
    }
    event.timestamp = *parsed;
    event.processIdentifier = json::required<int>(object, "processIdentifier");
    event.bundleId = json::required<QString>(object, "bundleId");
    event.appName = json::required<QString>(object, "appName");
    event.windowTitle = json::optional<QString>(object, "windowTitle");
    event.url = json::optional<QString>(object, "url");
    event.documentURL = json::optional<QString>(object, "documentURL");
    event.localFilePath = json::optional<QString>(object, "localFilePath");
    event.selectedText = json::optional<QString>(object, "selectedText");
    return event;
}

QString FocusEvent::logDescription() const
{
    QStringList parts {appName};
    if (windowTitle) {
        parts.append(*windowTitle);
    }
    if (url) {
        parts.append(u'[' + *url + u']');
    }
    if (documentURL) {
        parts.append(QStringLiteral("document: ") + *documentURL);
    }
    if (localFilePath) {
        parts.append(QStringLiteral("file: ") + *localFilePath);
    }
    if (selectedText && !selectedText->isEmpty()) {
        parts.append(QStringLiteral("selected: \"") + Characters::prefix(*selectedText, 50) + QStringLiteral("...\""));
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace quenlith
