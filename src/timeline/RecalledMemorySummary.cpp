/*
 * Builds a recalled-memory summary whose preview is the content cut by Characters::prefix to
 * previewLength, copying the other fields unchanged.
 */
#include "timeline/RecalledMemorySummary.h"

#include "core/Characters.h"

namespace quenlith {

RecalledMemorySummary RecalledMemorySummary::fromMemory(const QString& id, const QString& content, const QStringList& tags,
                                                        double importance, const QDateTime& createdAt)
{
    return {id, Characters::prefix(content, previewLength), tags, importance, createdAt};
}

} // namespace quenlith
