/*
 * Defines the meeting summarizer's errors: emptyTranscript when no chunk holds speech, and
 * emptySummary when the model's reply is blank after cleanup. The private constructor leaves the
 * two factories, with their fixed messages, as the only way to build one.
 */
#pragma once

#include "core/Error.h"

namespace quenlith {

class MeetingMemorySummaryError : public Error {
public:
    enum class Kind { emptyTranscript, emptySummary };

    static MeetingMemorySummaryError emptyTranscript()
    {
        return MeetingMemorySummaryError(Kind::emptyTranscript, QStringLiteral("Meeting transcript is empty"));
    }
    static MeetingMemorySummaryError emptySummary()
    {
        return MeetingMemorySummaryError(Kind::emptySummary, QStringLiteral("Meeting summary was empty"));
    }
    Kind kind() const { return m_kind; }

private:
    MeetingMemorySummaryError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) { }
    Kind m_kind;
};

} // namespace quenlith
