#pragma once

#include <QList>
#include <QString>

namespace quenlith {

// The three permissions the program asks for, in the order they are listed everywhere.
enum class PermissionType { screenRecording, microphone, accessibility };

QList<PermissionType> allPermissionTypes();
// "Screen Recording", "Microphone", "Accessibility".
QString displayName(PermissionType type);

} // namespace quenlith
