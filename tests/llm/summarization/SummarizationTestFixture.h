#pragma once

#include "app/base/ConfigStore.h"
#include "core/DebugLog.h"
#include "llm/GeminiCacheManager.h"
#include "llm/GeminiClient.h"
#include "llm/summarization/GeminiSummarizer.h"
#include "llm/summarization/TagsLegendManager.h"
#include "model-service/FakeModelService.h"
#include "support/ManualSleeper.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace quenlith::test {

// The text of a file under the golden folder, byte for byte.
inline QString goldenText(const QString& name)
{
    QFile file(QStringLiteral(QUENLITH_SUMMARIZATION_GOLDEN_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A private home with a configuration, an activity feed, a tags legend on its own file and the
// fake model service; the summarizer's clients are real cloud clients talking to the fake.
class SummarizationTest : public ::testing::Test {
protected:
    SummarizationTest()
    {
        config = std::make_unique<ConfigStore>(UserDefaults::suite(QStringLiteral("summarization-tests")));
        writer = std::make_unique<ActivityLogWriter>(Clock::system(), [] { return false; }, [] { return false; });
        feed = std::make_unique<ActivityLogService>(*writer);
        cache = std::make_unique<GeminiCacheManager>(Clock::system(), feed.get());
        legendSleeper = std::make_shared<ManualSleeper>();
        legend = std::make_unique<TagsLegendManager>(legendPath(), Clock::system(), legendSleeper);
        retrySleeper = std::make_shared<ManualSleeper>();
    }

    QString legendPath() const { return home.dataHome() + QStringLiteral("/legend/tags-legend.json"); }

    GeminiSummarizer::ClientFactory clientFactory()
    {
        return [this](const QString& model) -> std::shared_ptr<SummarizationLLMClient> {
            ++clientsBuilt;
            GeminiClientDependencies deps;
            deps.config = config.get();
            deps.cacheManager = cache.get();
            deps.activityLog = feed.get();
            deps.sleeper = retrySleeper;
            return std::make_shared<GeminiClient>(apiKey, fake.baseURL(), model, 30.0, maxRetries, deps);
        };
    }

    std::shared_ptr<GeminiSummarizer> makeSummarizer()
    {
        // The configuration's models: "gemini-2.5-flash-lite", "gemini-2.5-flash" (web primary and
        // fallback), "gemini-2.5-flash", "gemini-3-flash-preview" (screenshot primary and fallback).
        return std::make_shared<GeminiSummarizer>(clientFactory(), config->webSummarizationModel(),
                                                  config->screenshotSummarizationModel(),
                                                  config->webSummarizationFallbackModel(),
                                                  config->screenshotSummarizationFallbackModel(), *legend);
    }

    // Runs a task to its end, ending the client's retry waits as they come.
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        QTimer pump;
        QObject::connect(&pump, &QTimer::timeout, [this] { retrySleeper->releaseNext(); });
        pump.start(5);
        return test::await(std::move(task));
    }

    QStringList activityMessages() const
    {
        QStringList messages;
        for (const auto& entry : feed->entries()) {
            messages << entry.message;
        }
        return messages;
    }

    TemporaryHome home;
    FakeModelService fake;
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<ActivityLogWriter> writer;
    std::unique_ptr<ActivityLogService> feed;
    std::unique_ptr<GeminiCacheManager> cache;
    std::shared_ptr<ManualSleeper> legendSleeper;
    std::unique_ptr<TagsLegendManager> legend;
    std::shared_ptr<ManualSleeper> retrySleeper;
    QString apiKey = QStringLiteral("test-api-key-1234567890");
    qint64 maxRetries = 1;
    int clientsBuilt = 0;
};

} // namespace quenlith::test
