#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace quenlith {

// Strict RFC 3339 / ISO 8601 date-times: "2026-12-15T16:28:18Z", with optional fractional
// seconds and a zone ("Z" or "+hh:mm") that is always required. Qt's own ISO parser also
// accepts date-only and zone-less text, which the records must refuse.
class IsoDate {
public:
    enum class Fraction { Optional, Required, Forbidden };

    static std::optional<QDateTime> parse(QStringView text, Fraction fraction = Fraction::Optional);
    // UTC with "Z"; `withFraction` adds milliseconds (".123").
    static QString format(const QDateTime& dateTime, bool withFraction = false);
};

} // namespace quenlith
