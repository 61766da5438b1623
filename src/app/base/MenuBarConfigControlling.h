#pragma once

#include <QString>

namespace quenlith {

// What the menu bar may read and change of the configuration.
class MenuBarConfigControlling {
public:
    virtual ~MenuBarConfigControlling() = default;
    virtual qint64 notificationFrequency() const = 0;
    virtual QString geminiModel() const = 0;
    virtual void setGeminiModel(const QString& value) = 0;
    virtual QString suggestionAnswerModel() const = 0;
    virtual void setSuggestionAnswerModel(const QString& value) = 0;
    virtual void setNotificationFrequency(qint64 level) = 0;
    virtual void save() = 0;
};

} // namespace quenlith
