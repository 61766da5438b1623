/*
 * Empty default bodies for the observer's hooks, so an implementation overrides only the events it
 * needs, plus a default tool-result preview.
 */
#include "llm/ModelContextObserver.h"

namespace quenlith {

void ModelContextObserver::sessionStart(const QUuid&, const QDateTime&) { }
void ModelContextObserver::initialContext(const QString&, const Json&) { }
void ModelContextObserver::toolResponse(const QString&, const QString&, const std::optional<QString>&,
                                        const std::optional<QString>&)
{
}
void ModelContextObserver::note(const QString&) { }
void ModelContextObserver::sessionEnd(const QUuid&, const QDateTime&) { }

std::pair<QString, std::optional<QString>> ModelContextObserver::toolResponsePreview(const QString&,
                                                                                     const AnyCodable& result) const
{
    // If serializing the result throws JsonError, the preview is empty text with no raw JSON;
    // otherwise one compact dump fills both halves.
    try {
        const QString text = QString::fromUtf8(json::dump(result.toJson()));
        return {text, text};
    } catch (const JsonError&) {
        return {QString(), std::nullopt};
    }
}

} // namespace quenlith
