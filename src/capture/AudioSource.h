#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quenlith {

// Where a transcription's audio came from. The raw values are the wire and log texts.
enum class AudioSource : std::uint8_t { userMicrophone, systemAudio, systemOnly, microphoneOnly, mixed, unknown };

QString toRaw(AudioSource source);
std::optional<AudioSource> audioSourceFromRaw(const QString& raw);

} // namespace quenlith
