#include "app/base/PermissionType.h"

namespace quenlith {

QList<PermissionType> allPermissionTypes()
{
    return {PermissionType::screenRecording, PermissionType::microphone, PermissionType::accessibility};
}

QString displayName(PermissionType type)
{
    switch (type) {
    case PermissionType::screenRecording: return QStringLiteral("Screen Recording");
    case PermissionType::microphone: return QStringLiteral("Microphone");
    case PermissionType::accessibility: return QStringLiteral("Accessibility");
    }
    return {};
}

} // namespace quenlith
