#pragma once

#include <QString>
#include <QStringList>

namespace quenlith {

// The prompt texts the configuration store ships with, the texts earlier prompt schemas
// shipped with (so loading can tell an unedited prompt from one the user wrote), and the
// notification-frequency section of the chat prompt.
//
// Every text is assembled once, on first use, and kept for the life of the process.
class BuiltInPrompts {
public:
    BuiltInPrompts() = delete;

    // Version of the built-in texts below; records saved with an older one get their
    // unedited prompts refreshed.
    static constexpr int promptSchemaVersion = 7;

    static const QString& defaultSystemPrompt();
    static const QString& notificationAnswerSystemPrompt();
    static const QString& voiceQuerySystemPrompt();
    static const QString& manualChatSystemPrompt();
    static const QString& foundationModelsSystemPrompt();
    static const QString& smartTriggerPrompt();

    // Earlier built-in default prompts, the newer first.
    static const QStringList& legacyDefaultSystemPrompts();
    static const QString& legacyNotificationAnswerSystemPrompt();
    static const QString& legacyVoiceQuerySystemPrompt();
    static const QString& legacyManualChatSystemPrompt();

    // Empty below level 1; levels above 5 count as 5.
    static QString notificationFrequencyGuidance(qint64 level);
};

} // namespace quenlith
