#include "llm/OnDeviceLanguageModel.h"

#include "llm/FoundationModelsClient.h"

namespace quenlith {

std::shared_ptr<OnDeviceLanguageModel> OnDeviceLanguageModel::system()
{
    // No on-device language model runtime exists on Linux.
    static const std::shared_ptr<OnDeviceLanguageModel> model = std::make_shared<UnavailableOnDeviceLanguageModel>();
    return model;
}

QCoro::Task<QString> UnavailableOnDeviceLanguageModel::respond(QString)
{
    throw FoundationModelsError::notAvailable();
    co_return QString();
}

} // namespace quenlith
