#pragma once

#include "llm/summarization/IntegrationReference.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quenlith {

// What a summarizer says about one captured activity.
struct SummaryResult {
    QString detailed;                                 // the activity description
    QString shortSummary;                             // the timeline title ("short" is taken by C++)
    QStringList activityTags;                         // lower-cased
    QList<IntegrationReference> integrationReferences;
    QStringList privacyCategories;                    // lower-cased; empty means none

    bool operator==(const SummaryResult&) const = default;
};

} // namespace quenlith
