#pragma once

#include <QString>
#include <QStringList>

namespace quenlith {

// One built-in content category that the user can exclude from capture.
struct PrivacyCategory {
    QString id;
    QString name;
    QString description;
    // Main web domains of the category's services, in normalized form.
    QStringList domains;

    bool operator==(const PrivacyCategory&) const = default;
};

} // namespace quenlith
