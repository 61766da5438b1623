#pragma once

#include "capture/AudioSource.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// One transcribed audio chunk, as the audio transcription service hands it on.
struct TranscriptionData {
    QUuid id;
    QDateTime timestamp;
    // Untrimmed, as the recognizer produced it.
    QString transcribedText;
    // 0 to 1.
    float confidence = 0.0f;
    AudioSource audioSource = AudioSource::unknown;
    QString applicationName;
    QString applicationBundleId;
    std::optional<QString> websiteURL;
    bool hasSystemAudio = false;
    bool hasMicrophoneAudio = false;

    bool operator==(const TranscriptionData&) const = default;
};

} // namespace quenlith
