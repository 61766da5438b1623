#pragma once

#include "core/Json.h"

#include <QCoroTask>
#include <QString>

namespace quenlith {

// A plain text generator: what summarizers and gates need of a model client.
class SummarizationLLMClient {
public:
    virtual ~SummarizationLLMClient() = default;

    // The model name the client was built for.
    virtual QString model() const = 0;
    // The reply text for one request; throws the client's error (GeminiError for the cloud client).
    virtual QCoro::Task<QString> generate(QString systemInstruction, Json contents, double temperature) = 0;
};

} // namespace quenlith
