#include "capture/AudioSource.h"

namespace quenlith {

QString toRaw(AudioSource source)
{
    switch (source) {
    case AudioSource::userMicrophone: return QStringLiteral("user_microphone");
    case AudioSource::systemAudio: return QStringLiteral("system_audio");
    case AudioSource::systemOnly: return QStringLiteral("system_only");
    case AudioSource::microphoneOnly: return QStringLiteral("microphone_only");
    case AudioSource::mixed: return QStringLiteral("mixed");
    case AudioSource::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

std::optional<AudioSource> audioSourceFromRaw(const QString& raw)
{
    for (const AudioSource source : {AudioSource::userMicrophone, AudioSource::systemAudio, AudioSource::systemOnly,
                                     AudioSource::microphoneOnly, AudioSource::mixed, AudioSource::unknown}) {
        if (toRaw(source) == raw) {
            return source;
        }
    }
    return std::nullopt;
}

} // namespace quenlith
