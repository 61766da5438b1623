/*
 * The table is used by handing QUENLITH_CONFIG_SETTINGS a macro of six parameters, which is then
 * called once per row in row order. Each use site pastes a row's kind onto one of the helper
 * families below (for example QUENLITH_IF_SAVED_##kind), and that decides whether the row's code
 * appears there. So a new setting needs only a new row, and its kind alone decides whether it gets
 * a store member, a record field, a saved copy and a public setter. The defaults expand where the
 * table is used, so BuiltInPrompts must be declared there.
 */
#pragma once

// The configuration table: every setting of the configuration store with its type, whether
// the stored record requires it, and its default. One place, read by the store, its record,
// loading, saving and reset.
//
// X(kind, requirement, Type, name, Name, default)
//   kind: STORED (a setting kept in the record), STORED_NOSETTER (the same, written only through
//         its own operation), RECORD_ONLY (a field of the record that is not a setting),
//         STORE_ONLY (a setting that is never saved)
//   requirement: REQUIRED or OPTIONAL in the stored record
// Rows are in the record's field order; STORE_ONLY rows stand where the store declares them.
#define QUENLITH_CONFIG_SETTINGS(X) \
    X(RECORD_ONLY, OPTIONAL, qint64, promptSchemaVersion, PromptSchemaVersion, 7) \
    X(STORED, REQUIRED, bool, debugLogging, DebugLogging, true) \
    X(STORED, REQUIRED, QString, geminiModel, GeminiModel, QStringLiteral("gemini-3-flash-preview")) \
    X(STORED, REQUIRED, QString, suggestionAnswerModel, SuggestionAnswerModel, QStringLiteral("gemini-3-flash-preview")) \
    X(STORED, REQUIRED, QString, geminiBaseURL, GeminiBaseURL, QStringLiteral("https://generativelanguage.googleapis.com/v1beta")) \
    X(STORED, REQUIRED, double, defaultTemperature, DefaultTemperature, 0.0) \
    X(STORED, OPTIONAL, QString, webSummarizationModel, WebSummarizationModel, QStringLiteral("gemini-2.5-flash-lite")) \
    X(STORED, OPTIONAL, QString, screenshotSummarizationModel, ScreenshotSummarizationModel, QStringLiteral("gemini-2.5-flash")) \
    X(STORED, OPTIONAL, QString, webSummarizationFallbackModel, WebSummarizationFallbackModel, QStringLiteral("gemini-2.5-flash")) \
    X(STORED, OPTIONAL, QString, screenshotSummarizationFallbackModel, ScreenshotSummarizationFallbackModel, QStringLiteral("gemini-3-flash-preview")) \
    X(STORED, REQUIRED, qint64, maxTimelineTokens, MaxTimelineTokens, 10000) \
    X(STORED, REQUIRED, qint64, estimatedTokensPerImage, EstimatedTokensPerImage, 1000) \
    X(STORED, REQUIRED, double, charsPerToken, CharsPerToken, 4.0) \
    X(STORED, REQUIRED, QString, defaultSystemPrompt, DefaultSystemPrompt, BuiltInPrompts::defaultSystemPrompt()) \
    X(STORED, REQUIRED, QString, notificationAnswerSystemPrompt, NotificationAnswerSystemPrompt, BuiltInPrompts::notificationAnswerSystemPrompt()) \
    X(STORE_ONLY, OPTIONAL, QString, foundationModelsSystemPrompt, FoundationModelsSystemPrompt, BuiltInPrompts::foundationModelsSystemPrompt()) \
    X(STORED, REQUIRED, QString, voiceQuerySystemPrompt, VoiceQuerySystemPrompt, BuiltInPrompts::voiceQuerySystemPrompt()) \
    X(STORED, OPTIONAL, QString, manualChatSystemPrompt, ManualChatSystemPrompt, BuiltInPrompts::manualChatSystemPrompt()) \
    X(STORED, REQUIRED, double, streamTimeout, StreamTimeout, 90.0) \
    X(STORED, REQUIRED, qint64, maxRetryAttempts, MaxRetryAttempts, 1) \
    X(STORED, REQUIRED, double, focusDebounceInterval, FocusDebounceInterval, 1.5) \
    X(STORED, REQUIRED, double, focusPollingInterval, FocusPollingInterval, 2.0) \
    X(STORED, REQUIRED, double, agentNoveltyThreshold, AgentNoveltyThreshold, 0.01) \
    X(STORED, REQUIRED, double, agentDwellTimeThreshold, AgentDwellTimeThreshold, 5.0) \
    X(STORED, REQUIRED, double, agentMinTimeBetweenTriggers, AgentMinTimeBetweenTriggers, 5.0) \
    X(STORED, REQUIRED, qint64, agentMaxTriggersPerMinute, AgentMaxTriggersPerMinute, 2) \
    X(STORED, REQUIRED, double, agentTriggerCheckInterval, AgentTriggerCheckInterval, 2.0) \
    X(STORED, OPTIONAL, double, userInactivityThreshold, UserInactivityThreshold, 600.0) \
    X(STORED, REQUIRED, qint64, notificationMinTimeBetweenAPICallsMs, NotificationMinTimeBetweenAPICallsMs, 1500) \
    X(STORED, REQUIRED, qint64, notificationMaxConcurrentRequests, NotificationMaxConcurrentRequests, 1) \
    X(STORED, REQUIRED, qint64, notificationTapDebounceMs, NotificationTapDebounceMs, 500) \
    X(STORED, REQUIRED, bool, useMockNotifications, UseMockNotifications, false) \
    X(STORED, REQUIRED, double, mockNotificationInterval, MockNotificationInterval, 30.0) \
    X(STORED, REQUIRED, bool, screenshotEnabled, ScreenshotEnabled, true) \
    X(STORED, REQUIRED, double, screenshotDwellThreshold, ScreenshotDwellThreshold, 5.0) \
    X(STORED, REQUIRED, double, screenshotVisualChangeThreshold, ScreenshotVisualChangeThreshold, 0.25) \
    X(STORED, REQUIRED, qint64, screenshotTargetDimension, ScreenshotTargetDimension, 1280) \
    X(STORED, REQUIRED, double, screenshotMinTextLegibilityPt, ScreenshotMinTextLegibilityPt, 10.0) \
    X(STORED, REQUIRED, double, screenshotPollingInterval, ScreenshotPollingInterval, 2.0) \
    X(STORED, OPTIONAL, double, screenshotMaxStaleAge, ScreenshotMaxStaleAge, 30.0) \
    X(STORED, OPTIONAL, bool, screenshotOCREnabled, ScreenshotOCREnabled, true) \
    X(STORED, OPTIONAL, bool, screenshotLocalStorageEnabled, ScreenshotLocalStorageEnabled, true) \
    X(STORED, OPTIONAL, double, screenshotCompressionQuality, ScreenshotCompressionQuality, 0.8) \
    X(STORED, OPTIONAL, qint64, screenshotRetentionDays, ScreenshotRetentionDays, 7) \
    X(STORED, OPTIONAL, float, ocrConfidenceThreshold, OcrConfidenceThreshold, 0.5f) \
    X(STORED, OPTIONAL, qint64, ocrSummaryMaxWords, OcrSummaryMaxWords, 50) \
    X(STORED, REQUIRED, bool, audioTranscriptionEnabled, AudioTranscriptionEnabled, true) \
    X(STORED, REQUIRED, qint64, audioMinTextLength, AudioMinTextLength, 10) \
    X(STORED, REQUIRED, bool, audioDebugLogging, AudioDebugLogging, true) \
    X(STORED, OPTIONAL, bool, wakeWordEnabled, WakeWordEnabled, false) \
    X(STORED, REQUIRED, bool, enableFoundationModelsFallback, EnableFoundationModelsFallback, true) \
    X(STORED, REQUIRED, qint64, fallbackTokenLimit, FallbackTokenLimit, 3000) \
    X(STORED, REQUIRED, bool, smartTriggerEnabled, SmartTriggerEnabled, true) \
    X(STORED, REQUIRED, QString, smartTriggerPrompt, SmartTriggerPrompt, BuiltInPrompts::smartTriggerPrompt()) \
    X(STORED, REQUIRED, bool, forceShowOnboarding, ForceShowOnboarding, false) \
    X(STORED, OPTIONAL, bool, useActivationSidebar, UseActivationSidebar, true) \
    X(STORED_NOSETTER, OPTIONAL, qint64, notificationFrequency, NotificationFrequency, 3) \
    X(STORED, OPTIONAL, bool, quenlithMemoryEnabled, QuenlithMemoryEnabled, true) \
    X(STORED, OPTIONAL, bool, logFocusEventsToQuenlithMemory, LogFocusEventsToQuenlithMemory, false) \
    X(RECORD_ONLY, OPTIONAL, QString, quenlithMemoryMCPId, QuenlithMemoryMCPId, QString()) \
    X(STORED, OPTIONAL, bool, useAgentPersonas, UseAgentPersonas, true) \
    X(STORED, OPTIONAL, qint64, agentMaxReActIterations, AgentMaxReActIterations, 8) \
    X(STORED, OPTIONAL, bool, activityLogJSONEnabled, ActivityLogJSONEnabled, true) \
    X(STORED, OPTIONAL, bool, activityLogVerbose, ActivityLogVerbose, false) \
    X(STORED, OPTIONAL, bool, useGeminiCaching, UseGeminiCaching, true) \
    X(STORED, OPTIONAL, bool, terminalToolEnabled, TerminalToolEnabled, false) \
    X(STORED, OPTIONAL, QStringList, terminalAllowedRoots, TerminalAllowedRoots, QStringList()) \
    X(STORED, OPTIONAL, qint64, terminalDefaultTimeoutSeconds, TerminalDefaultTimeoutSeconds, 8) \
    X(STORED, OPTIONAL, qint64, terminalMaxOutputBytes, TerminalMaxOutputBytes, 32768) \
    X(STORED, OPTIONAL, bool, useLocalSummarizer, UseLocalSummarizer, true)

// Helpers that keep or drop a piece of code by a row's kind.
#define QUENLITH_IF_SETTING_STORED(...) __VA_ARGS__
// STORED_NOSETTER rows still get a store member, a default and an assign function. Only the public
// setter is left out, so notificationFrequency can have a hand-written setNotificationFrequency
// that clamps, saves and sends the level.
#define QUENLITH_IF_SETTING_STORED_NOSETTER(...) __VA_ARGS__
// STORE_ONLY rows live in the store like any other setting and take their default in
// assignDefaults. Since nothing loads them, foundationModelsSystemPrompt starts each new store as
// the built-in text.
#define QUENLITH_IF_SETTING_STORE_ONLY(...) __VA_ARGS__
// RECORD_ONLY rows get no store member and no assigner. Here that means promptSchemaVersion and
// quenlithMemoryMCPId, which exist only in the stored record.
#define QUENLITH_IF_SETTING_RECORD_ONLY(...)
// The RECORD family chooses the stored record's fields: every kind except STORE_ONLY, so a
// STORE_ONLY setting has nowhere to be written.
#define QUENLITH_IF_RECORD_STORED(...) __VA_ARGS__
#define QUENLITH_IF_RECORD_STORED_NOSETTER(...) __VA_ARGS__
#define QUENLITH_IF_RECORD_RECORD_ONLY(...) __VA_ARGS__
// Dropping STORE_ONLY here keeps foundationModelsSystemPrompt out of the record, even though the
// store holds it.
#define QUENLITH_IF_RECORD_STORE_ONLY(...)
// The SAVED family chooses the rows that save copies from the store into the record and
// applyRecord copies back. Only STORED and STORED_NOSETTER pass, since these are the only rows
// that exist on both sides.
#define QUENLITH_IF_SAVED_STORED(...) __VA_ARGS__
#define QUENLITH_IF_SAVED_STORED_NOSETTER(...) __VA_ARGS__
// RECORD_ONLY fields are left to the store's own code, which sets promptSchemaVersion and resets
// quenlithMemoryMCPId by hand on each save.
#define QUENLITH_IF_SAVED_RECORD_ONLY(...)
// STORE_ONLY is dropped because the record has no field to fill; copying it would not compile.
#define QUENLITH_IF_SAVED_STORE_ONLY(...)
// The SETTER family chooses which rows get a generated public set##Name that just forwards to
// assign##Name. For example, geminiModel (STORED) gets setGeminiModel, while notificationFrequency
// (STORED_NOSETTER) is present in the first three families but not this one.
#define QUENLITH_IF_SETTER_STORED(...) __VA_ARGS__
#define QUENLITH_IF_SETTER_STORE_ONLY(...) __VA_ARGS__
// Left empty so the generated setter cannot clash with the hand-written one of the same name.
#define QUENLITH_IF_SETTER_STORED_NOSETTER(...)
// RECORD_ONLY rows have no member to set.
#define QUENLITH_IF_SETTER_RECORD_ONLY(...)
