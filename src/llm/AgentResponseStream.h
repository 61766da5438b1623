#pragma once

#include "llm/AgentResponse.h"
#include "llm/CoroutineWakeup.h"

#include <QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

namespace detail {
// Shared between the producer and the consumer of one stream (main thread).
class AgentResponseChannel {
public:
    std::deque<AgentResponse> queue;
    bool finished = false;
    bool terminated = false;
    std::exception_ptr error;
    qint64 yieldedCount = 0;
    std::function<void()> onTermination;
    CoroutineWakeup changed;

    void terminate();
};
} // namespace detail

// The producer's end of a stream: yields never wait (the buffer is unbounded).
class AgentResponseContinuation {
public:
    explicit AgentResponseContinuation(std::shared_ptr<detail::AgentResponseChannel> channel)
        : m_channel(std::move(channel)) { }

    void yield(AgentResponse event) const;
    // Ends the stream; later yields and finishes are ignored.
    void finish() const;
    void finish(std::exception_ptr error) const;
    // The consumer cancelled or dropped the stream.
    bool isTerminated() const { return m_channel->terminated; }
    bool isFinished() const { return m_channel->finished; }
    // Number of events handed to the consumer so far.
    qint64 yieldedCount() const { return m_channel->yieldedCount; }
    // Runs once, when the consumer cancels or drops its last handle.
    void setOnTermination(std::function<void()> handler) const;

private:
    std::shared_ptr<detail::AgentResponseChannel> m_channel;
};

// The consumer's end of a streamed model turn. Copies share one stream; when the last copy
// is destroyed (or cancel() is called) the producer is told to stop.
class AgentResponseStream {
public:
    // A connected pair: events yielded on the continuation come out of the stream.
    static std::pair<AgentResponseStream, AgentResponseContinuation> make();

    // The next event; nothing when the stream finished normally; rethrows the error a failed
    // stream finished with. Main thread.
    QCoro::Task<std::optional<AgentResponse>> next() const;
    // Stops the turn; buffered events are dropped.
    void cancel() const;

private:
    struct Token;
    explicit AgentResponseStream(std::shared_ptr<Token> token) : m_token(std::move(token)) { }
    std::shared_ptr<Token> m_token;
};

} // namespace quenlith
