#include "capture/screenshots/ScreenshotReference.h"

#include "core/IsoDate.h"

namespace quenlith {

ScreenshotReference ScreenshotReference::fromJson(const Json& object)
{
    ScreenshotReference reference;
    reference.id = json::required<QString>(object, "id");
    reference.filePath = json::required<QString>(object, "filePath");
    const QString timestamp = json::required<QString>(object, "timestamp");
    const auto date = IsoDate::parse(timestamp);
    if (!date) {
        throw JsonError(QStringLiteral("Invalid date for key \"timestamp\": ") + timestamp);
    }
    reference.timestamp = *date;
    reference.width = json::required<std::int64_t>(object, "width");
    reference.height = json::required<std::int64_t>(object, "height");
    return reference;
}

OrderedJson ScreenshotReference::toJson() const
{
    OrderedJson object = OrderedJson::object();
    object["id"] = id.toStdString();
    object["filePath"] = filePath.toStdString();
    object["timestamp"] = IsoDate::format(timestamp, true).toStdString();
    object["width"] = width;
    object["height"] = height;
    return object;
}

} // namespace quenlith
