#pragma once

#include "llm/LLMClientProtocol.h"

#include <memory>

namespace quenlith {

class ConfigStore;

// The agent coordinator's model client chain: the primary client and an empty slot for a
// "Gemini 2.5 Flash" fallback that nothing fills. Main thread.
class LLMFallbackService {
public:
    // Without a client, one cloud client is built from `config` (null: ConfigStore::shared()).
    explicit LLMFallbackService(std::shared_ptr<LLMClientProtocol> primaryClient = nullptr, ConfigStore* config = nullptr);

    const std::shared_ptr<LLMClientProtocol>& primaryClient() const { return m_primaryClient; }
    const std::shared_ptr<LLMClientProtocol>& flashFallbackClient() const { return m_flashFallbackClient; }

private:
    std::shared_ptr<LLMClientProtocol> m_primaryClient;
    std::shared_ptr<LLMClientProtocol> m_flashFallbackClient;
};

} // namespace quenlith
