/*
 * Converts the tags legend to and from JSON and maps source types to their stored strings.
 * fromJson checks that every member is present and has the right type, using helpers that throw
 * JsonError naming the offending key or type. toJson writes the same shape back, with dates
 * formatted by IsoDate. The hash of a source uses the same id and type that its equality compares.
 */
#include "llm/summarization/TagsLegend.h"

#include "core/IsoDate.h"

#include <QHash>

namespace quenlith {

namespace {

QDateTime requiredDate(const Json& object, std::string_view key)
{
    const QString text = json::required<QString>(object, key);
    // The file is written without fractional seconds and must be read back the same way.
    const auto date = IsoDate::parse(text, IsoDate::Fraction::Forbidden);
    // A string that fails to parse throws here with the key in the message. This includes a date
    // with fractional seconds.
    if (!date) {
        throw JsonError(QStringLiteral("Expected date string to be ISO8601-formatted for key \"%1\"")
                            .arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    }
    return *date;
}

const Json& requiredMember(const Json& object, std::string_view key)
{
    const auto it = object.find(key);
    // An explicit JSON null counts as missing, the same as an absent key.
    if (it == object.end() || it->is_null()) {
        throw JsonError(QStringLiteral("Missing required key \"%1\"").arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    }
    return *it;
}

TagsLegend::SourceTag sourceFromJson(const Json& object)
{
    if (!object.is_object()) {
        // Sources are checked one at a time, so the first bad entry aborts the whole legend.
        throw JsonError(QStringLiteral("A source must be an object, not %1").arg(json::typeName(object)));
    }
    TagsLegend::SourceTag source;
    source.id = json::required<QString>(object, "id");
    source.displayName = json::required<QString>(object, "displayName");
    const QString type = json::required<QString>(object, "type");
    const auto sourceType = TagsLegend::sourceTypeFromRaw(type);
    // Any string other than "app" or "website" is rejected, not defaulted.
    if (!sourceType) {
        throw JsonError(QStringLiteral("Unknown source type \"%1\"").arg(type));
    }
    source.type = *sourceType;
    source.firstSeen = requiredDate(object, "firstSeen");
    source.lastSeen = requiredDate(object, "lastSeen");
    source.usageCount = json::required<qint64>(object, "usageCount");
    return source;
}

} // namespace

QString TagsLegend::toRaw(SourceType type)
{
    // Every value other than app maps to "website". For both types this is the inverse of
    // sourceTypeFromRaw.
    return type == SourceType::app ? QStringLiteral("app") : QStringLiteral("website");
}

std::optional<TagsLegend::SourceType> TagsLegend::sourceTypeFromRaw(const QString& raw)
{
    if (raw == u"app") {
        return SourceType::app;
    }
    if (raw == u"website") {
        return SourceType::website;
    }
    return std::nullopt;
}

TagsLegend TagsLegend::empty()
{
    // Dated once per process, like a static initial value.
    static const QDateTime firstMade = QDateTime::currentDateTimeUtc();
    // Every call returns the same lastUpdated, which is the time of the first call.
    TagsLegend legend;
    legend.lastUpdated = firstMade;
    return legend;
}

TagsLegend TagsLegend::fromJson(const Json& object)
{
    if (!object.is_object()) {
        throw JsonError(QStringLiteral("The tags legend must be an object, not %1").arg(json::typeName(object)));
    }
    TagsLegend legend;
    const Json& sources = requiredMember(object, "sources");
    if (!sources.is_array()) {
        throw JsonError(QStringLiteral("\"sources\" must be an array, not %1").arg(json::typeName(sources)));
    }
    // Entries keep file order, which is the discovery order that the sources list relies on.
    for (const Json& source : sources) {
        legend.sources.append(sourceFromJson(source));
    }
    const Json& tags = requiredMember(object, "activityTags");
    if (!tags.is_object()) {
        throw JsonError(QStringLiteral("\"activityTags\" must be an object, not %1").arg(json::typeName(tags)));
    }
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        // Keys become tags exactly as written; they are not normalised again here.
        legend.activityTags.insert(QString::fromStdString(it.key()), json::as<qint64>(it.value(), it.key()));
    }
    legend.lastUpdated = requiredDate(object, "lastUpdated");
    legend.version = json::required<qint64>(object, "version");
    return legend;
}

Json TagsLegend::toJson() const
{
    // Sources are written in list order, so a reload keeps discovery order.
    Json sourceArray = Json::array();
    for (const SourceTag& source : sources) {
        sourceArray.push_back(Json {
            {"id", source.id.toStdString()},
            {"displayName", source.displayName.toStdString()},
            {"type", toRaw(source.type).toStdString()},
            {"firstSeen", IsoDate::format(source.firstSeen).toStdString()},
            {"lastSeen", IsoDate::format(source.lastSeen).toStdString()},
            {"usageCount", source.usageCount},
        });
    }
    Json tags = Json::object();
    // QMap iterates in key order, so tags are written alphabetically.
    for (auto it = activityTags.cbegin(); it != activityTags.cend(); ++it) {
        tags[it.key().toStdString()] = it.value();
    }
    return Json {
        {"sources", std::move(sourceArray)},
        {"activityTags", std::move(tags)},
        {"lastUpdated", IsoDate::format(lastUpdated).toStdString()},
        {"version", version},
    };
}

size_t qHash(const TagsLegend::SourceTag& source, size_t seed) noexcept
{
    // Hashes exactly the fields that operator== compares, so equal sources hash alike.
    return qHashMulti(seed, source.id, TagsLegend::toRaw(source.type));
}

} // namespace quenlith
