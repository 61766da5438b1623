#pragma once

#include "platform/FileAgeSource.h"

namespace quenlith {

// Linux cannot set a file's creation time and not every file system keeps one, so a file's
// age counts from its last modification (of the entry itself, links not followed).
class ModificationTimeAgeSource final : public FileAgeSource {
public:
    std::optional<QDateTime> ageDate(const QString& path) const override;
};

} // namespace quenlith
