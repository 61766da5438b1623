#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace quenlith {

// The operating system's on-device language model: one fresh session per answer, default
// sampling, no tools, no instructions. Nothing of the kind exists on Linux, where the
// program uses UnavailableOnDeviceLanguageModel.
class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;

    virtual bool isAvailable() const = 0;
    // The generated text; throws an Error whose description is the runtime's reason.
    virtual QCoro::Task<QString> respond(QString prompt) = 0;

    // The runtime of this platform.
    static std::shared_ptr<OnDeviceLanguageModel> system();
};

class UnavailableOnDeviceLanguageModel final : public OnDeviceLanguageModel {
public:
    bool isAvailable() const override { return false; }
    // Throws FoundationModelsError::notAvailable().
    QCoro::Task<QString> respond(QString prompt) override;
};

} // namespace quenlith
