#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quenlith {

// The running vocabulary of where activity happens (sources) and what kind it is (activity
// tags with counts), stored as "tags-legend.json".
struct TagsLegend {
    enum class SourceType { app, website };
    static QString toRaw(SourceType type);
    static std::optional<SourceType> sourceTypeFromRaw(const QString& raw);

    struct SourceTag {
        QString id;
        QString displayName;
        SourceType type = SourceType::app;
        QDateTime firstSeen;
        QDateTime lastSeen;
        qint64 usageCount = 1;

        // The same source: same id and type; the other fields take no part.
        bool operator==(const SourceTag& other) const { return id == other.id && type == other.type; }
    };

    QList<SourceTag> sources;           // in order of first discovery
    QMap<QString, qint64> activityTags; // normalised tag -> times recorded
    QDateTime lastUpdated;
    qint64 version = 1;

    // No sources, no tags, version 1, dated when first made in the process.
    static TagsLegend empty();

    // Every member required; dates must be ISO 8601 in UTC form without fractional seconds.
    // Throws JsonError otherwise.
    static TagsLegend fromJson(const Json& object);
    // Object keys sorted (nlohmann::json keeps them sorted).
    Json toJson() const;
};

size_t qHash(const TagsLegend::SourceTag& source, size_t seed = 0) noexcept;

} // namespace quenlith
