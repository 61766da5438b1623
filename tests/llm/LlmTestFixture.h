/*
 * Shared support for the Gemini client tests: a global debug-logging flag, a tool registry that
 * runs scripted tools and records every call, a clock moved only by hand, a gtest fixture that
 * wires clients to a fake model service, and a coroutine that drains a response stream. The
 * fixture's constructor builds configuration, activity writer, feed and cache manager in
 * dependency order. makeClient hands each new client raw pointers to those and shared pointers to
 * the registry and sleeper. Retry waits go through the ManualSleeper, so a test either releases
 * them itself or uses awaitReleasing.
 */
#pragma once

#include "app/base/ConfigStore.h"
#include "core/DebugLog.h"
#include "llm/GeminiCacheManager.h"
#include "llm/GeminiClient.h"
#include "llm/GeminiError.h"
#include "model-service/FakeModelService.h"
#include "support/LogCapture.h"
#include "support/ManualSleeper.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace quenlith::test {

// A function-local static, so every test in the process shares one flag; the fixture resets it on
// construction and destruction so logging switched on in one test never carries into the next.
inline std::atomic<bool>& debugLoggingSwitch()
{
    static std::atomic<bool> on {false};
    return on;
}

// A tool registry with scripted tools: each answers after its delay with its result, or throws.
class FakeToolRegistry final : public ModelToolRegistry {
public:
    struct Behaviour {
        std::chrono::milliseconds delay {0};
        std::optional<Json> result;         // absent: a response without a result
        std::optional<QString> error;        // the response's error text
        bool throws = false;
    };
    struct Call {
        QString name;
        Json arguments;
        ModelInvocationContext context;
    };

    QList<ModelTool> tools;
    std::map<QString, Behaviour> behaviours;
    // Per call position of one tool: the n-th call of a tool gets results[n] when given.
    std::map<QString, QList<Json>> resultsInTurn;
    QList<Call> calls;
    QStringList events;

    void addTool(const QString& name, const ModelToolSchema& schema = {}, const QString& description = {})
    {
        tools.append({name, description.isEmpty() ? name + QStringLiteral(" tool") : description, schema});
    }

    QList<ModelTool> allTools() const override { return tools; }

    QCoro::Task<ModelToolResponse> executeTool(QString name, Json arguments, ModelInvocationContext context) override
    {
        // Counted before this call is appended, so the first call of a tool gets 0. Example: after
        // two earlier "search" calls this one gets index 2 and takes resultsInTurn["search"][2] if
        // that list has three entries, else falls back to the Behaviour's result.
        const qsizetype index = std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; });
        calls.append({name, arguments, context});
        // operator[] inserts a default Behaviour for an unscripted name: no delay, no result, no
        // error, so the call succeeds with an empty result.
        const Behaviour behaviour = behaviours[name];
        // The start and end markers bracket the delay, so a test can see whether calls overlapped,
        // e.g. start:a, start:b, end:a, end:b.
        events.append(QStringLiteral("start:") + name);
        if (behaviour.delay.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(behaviour.delay);
            // Suspends the coroutine until the timer fires, which needs a running event loop.
            co_await timer;
        }
        events.append(QStringLiteral("end:") + name);
        // The call and both events are already recorded when it throws.
        if (behaviour.throws) {
            throw Error(QStringLiteral("tool exploded"));
        }
        ModelToolResponse response;
        // Success depends only on whether an error text is scripted, not on whether a result
        // exists.
        response.success = !behaviour.error;
        const auto inTurn = resultsInTurn.find(name);
        if (inTurn != resultsInTurn.end() && index < inTurn->second.size()) {
            response.result = AnyCodable(inTurn->second[index]);
        } else if (behaviour.result) {
            response.result = AnyCodable(*behaviour.result);
        }
        response.error = behaviour.error;
        co_return response;
    }
};

// A clock that moves only when the test says so.
class ManualClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    // Starts at the real UTC time when constructed; only advance moves it.
    QDateTime m_now = QDateTime::currentDateTimeUtc();
};

// Everything a client needs, on a private home: configuration, activity feed, cache manager,
// a manual sleeper, the fake model service and a fake tool registry.
class LlmTest : public ::testing::Test {
protected:
    LlmTest()
    {
        // The first gate reads the shared flag on each check, so a test can turn debug logging on
        // midway; the second gate is fixed to false.
        setDiagnosticGates([] { return debugLoggingSwitch().load(); }, [] { return false; });
        debugLoggingSwitch() = false;
        config = std::make_unique<ConfigStore>(UserDefaults::suite(QStringLiteral("llm-tests")));
        writer = std::make_unique<ActivityLogWriter>(Clock::system(), [] { return false; }, [] { return false; });
        feed = std::make_unique<ActivityLogService>(*writer);
        // The cache manager and feed point at objects owned here; the unique_ptrs are destroyed in
        // reverse declaration order, so cache goes before feed and feed before writer.
        cache = std::make_unique<GeminiCacheManager>(Clock::system(), feed.get());
        registry = std::make_shared<FakeToolRegistry>();
        sleeper = std::make_shared<ManualSleeper>();
    }
    ~LlmTest() override { debugLoggingSwitch() = false; }

    std::unique_ptr<GeminiClient> makeClient(qint64 maxRetries = 1, const QString& model = QStringLiteral("gemini-2.5-flash"),
                                             const QString& key = QStringLiteral("test-api-key-1234567890"))
    {
        GeminiClientDependencies deps;
        deps.config = config.get();
        deps.toolRegistry = registry;
        deps.cacheManager = cache.get();
        deps.activityLog = feed.get();
        deps.sleeper = sleeper;
        return std::make_unique<GeminiClient>(key, fake.baseURL(), model, 30.0, maxRetries, deps);
    }

    QStringList activityMessages() const
    {
        QStringList messages;
        for (const auto& entry : feed->entries()) {
            messages << entry.message;
        }
        return messages;
    }

    // Releases retry waits as they come until the task has finished.
    template <typename T>
    T awaitReleasing(QCoro::Task<T> task)
    {
        // Every 5 ms the pump releases whichever retry wait is pending, driven by the event loop
        // that test::await spins; the timer stops when it leaves scope.
        QTimer pump;
        QObject::connect(&pump, &QTimer::timeout, [this] { sleeper->releaseNext(); });
        pump.start(5);
        return test::await(std::move(task));
    }

    // Declared first, so it exists before the constructor body creates the config store and is
    // destroyed after every other member.
    TemporaryHome home;
    FakeModelService fake;
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<ActivityLogWriter> writer;
    std::unique_ptr<ActivityLogService> feed;
    std::unique_ptr<GeminiCacheManager> cache;
    std::shared_ptr<FakeToolRegistry> registry;
    std::shared_ptr<ManualSleeper> sleeper;
};

// All events of a stream, and the error it ended with.
struct StreamResult {
    QList<AgentResponse> events;
    std::exception_ptr error;

    // Joins only streamingText events, with no separator between chunks.
    QString text() const
    {
        QString joined;
        for (const auto& e : events) {
            if (e.kind == AgentResponse::Kind::streamingText) {
                joined += e.text;
            }
        }
        return joined;
    }
    QStringList texts(AgentResponse::Kind kind) const
    {
        QStringList list;
        for (const auto& e : events) {
            if (e.kind == kind) {
                list << e.text;
            }
        }
        return list;
    }
};

// An empty optional from next ends the stream; an exception is caught so the events received
// before it are kept alongside the error.
inline QCoro::Task<StreamResult> collect(AgentResponseStream stream)
{
    StreamResult result;
    try {
        while (true) {
            auto next = stream.next();
            auto event = co_await std::move(next);
            if (!event) {
                break;
            }
            result.events.append(std::move(*event));
        }
    } catch (...) {
        result.error = std::current_exception();
    }
    co_return result;
}

} // namespace quenlith::test
