/*
 * Holds the agent coordinator's primary model client, building a cloud client from configuration
 * when the caller passes none; a null config pointer means the shared configuration store is used.
 */
#include "llm/LLMFallbackService.h"

#include "app/base/ConfigStore.h"
#include "core/DebugLog.h"
#include "llm/GeminiClient.h"

using namespace Qt::StringLiterals;

namespace quenlith {

LLMFallbackService::LLMFallbackService(std::shared_ptr<LLMClientProtocol> primaryClient, ConfigStore* config)
    : m_primaryClient(std::move(primaryClient))
{
    if (!m_primaryClient) {
        m_primaryClient = GeminiClient::fromConfiguration(config ? *config : ConfigStore::shared());
    }
    debugLog(u"🔄", u"LLMFallbackService"_s, u"Initialized with fallback chain: Primary → Gemini 2.5 Flash"_s);
}

} // namespace quenlith
