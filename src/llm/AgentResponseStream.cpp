/*
 * Links one producer and one consumer of streamed model events through a shared channel on the
 * main thread. The continuation appends events and finishes the stream; next() pops them and
 * suspends on the channel's wakeup while the queue is empty. Every copy of a stream holds the same
 * Token, whose destructor terminates the channel, so dropping the last copy acts like cancel().
 * Terminating empties the queue and runs the producer's handler once; finishing clears that
 * handler, so a finished stream never runs it.
 */
#include "llm/AgentResponseStream.h"

namespace quenlith {

void detail::AgentResponseChannel::terminate()
{
    // Repeated calls do nothing, so a cancel() followed by the token's destruction runs the
    // handler only once.
    if (terminated) {
        return;
    }
    terminated = true;
    queue.clear();
    if (onTermination) {
        // The handler is moved out and cleared before it runs, so it cannot be called a second
        // time.
        auto handler = std::move(onTermination);
        onTermination = nullptr;
        handler();
    }
    changed.notify();
}

void AgentResponseContinuation::yield(AgentResponse event) const
{
    // Events after finish or terminate are dropped and are not counted in yieldedCount.
    if (m_channel->finished || m_channel->terminated) {
        return;
    }
    m_channel->queue.push_back(std::move(event));
    ++m_channel->yieldedCount;
    m_channel->changed.notify();
}

void AgentResponseContinuation::finish() const
{
    finish(nullptr);
}

void AgentResponseContinuation::finish(std::exception_ptr error) const
{
    if (m_channel->finished) {
        return;
    }
    m_channel->finished = true;
    m_channel->error = std::move(error);
    // A finished stream needs no cancelling any more.
    m_channel->onTermination = nullptr;
    m_channel->changed.notify();
}

void AgentResponseContinuation::setOnTermination(std::function<void()> handler) const
{
    // If the consumer has already left, the handler runs at once instead of being stored.
    if (m_channel->terminated) {
        if (handler) {
            handler();
        }
        return;
    }
    m_channel->onTermination = std::move(handler);
}

struct AgentResponseStream::Token {
    std::shared_ptr<detail::AgentResponseChannel> channel;
    ~Token() { channel->terminate(); }
};

std::pair<AgentResponseStream, AgentResponseContinuation> AgentResponseStream::make()
{
    auto channel = std::make_shared<detail::AgentResponseChannel>();
    auto token = std::make_shared<Token>();
    token->channel = channel;
    return {AgentResponseStream(std::move(token)), AgentResponseContinuation(channel)};
}

QCoro::Task<std::optional<AgentResponse>> AgentResponseStream::next() const
{
    // Keeps the stream alive while this call waits.
    const std::shared_ptr<Token> token = m_token;
    detail::AgentResponseChannel* channel = token->channel.get();
    while (true) {
        // Buffered events drain before any end state is reported, so an error is rethrown only
        // after every event yielded before it.
        if (!channel->queue.empty()) {
            AgentResponse event = std::move(channel->queue.front());
            channel->queue.pop_front();
            co_return event;
        }
        // Termination is checked before finish, so after a cancel the caller sees a plain end even
        // when the producer finished with an error.
        if (channel->terminated) {
            co_return std::nullopt;
        }
        if (channel->finished) {
            if (channel->error) {
                std::rethrow_exception(channel->error);
            }
            co_return std::nullopt;
        }
        auto wakeup = channel->changed.wait();
        co_await wakeup;
    }
}

void AgentResponseStream::cancel() const
{
    m_token->channel->terminate();
}

} // namespace quenlith
