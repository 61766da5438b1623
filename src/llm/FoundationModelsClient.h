#pragma once

#include "core/Error.h"
#include "core/Json.h"
#include "llm/ModelContextObserver.h"
#include "llm/OnDeviceLanguageModel.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace quenlith {

class FoundationModelsError : public Error {
public:
    enum class Kind { generationFailed, notAvailable };

    static FoundationModelsError generationFailed(const QString& message);
    static FoundationModelsError notAvailable();

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    QString description() const override;

private:
    FoundationModelsError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) { }
    Kind m_kind;
    QString m_message;
};

// Runs a conversation through the on-device model: the contents are flattened into one
// prompt and answered by a fresh session, so calls share no history. No retry and no
// fallback to the cloud. Throws only FoundationModelsError::generationFailed. Main thread.
class FoundationModelsClient {
public:
    // `model` null: OnDeviceLanguageModel::system(); `observer` receives the error note.
    explicit FoundationModelsClient(std::shared_ptr<OnDeviceLanguageModel> model = nullptr,
                                    std::shared_ptr<ModelContextObserver> observer = nullptr);

    QCoro::Task<QString> generateLocally(QString systemPrompt, Json contents);
    QCoro::Task<QString> generate(QString prompt);
    static QString buildPrompt(const QString& systemPrompt, const Json& contents);

private:
    std::shared_ptr<OnDeviceLanguageModel> m_model;
    std::shared_ptr<ModelContextObserver> m_observer;
};

} // namespace quenlith
