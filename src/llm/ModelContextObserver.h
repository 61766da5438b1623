#pragma once

#include "core/Json.h"
#include "llm/AnyCodable.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace quenlith {

// Where a model turn reports what it sends and receives for the context inspection views.
// The chat side implements it over its event bus (and derives previews and images from the
// contents itself); every method does nothing by default.
class ModelContextObserver {
public:
    virtual ~ModelContextObserver() = default;

    virtual void sessionStart(const QUuid& id, const QDateTime& startedAt);
    virtual void initialContext(const QString& systemPrompt, const Json& contents);
    virtual void toolResponse(const QString& functionName, const QString& flattenedText,
                              const std::optional<QString>& rawResultJSON, const std::optional<QString>& arguments);
    virtual void note(const QString& text);
    virtual void sessionEnd(const QUuid& id, const QDateTime& endedAt);

    // (flattenedText, rawResultJSON) of a tool result. The default is the result's compact
    // JSON text for both.
    virtual std::pair<QString, std::optional<QString>> toolResponsePreview(const QString& functionName,
                                                                           const AnyCodable& result) const;
};

} // namespace quenlith
