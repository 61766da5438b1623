#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace quenlith {

// A date formatter built once with its locale, time zone and calendar (ICU underneath).
// With a template the pattern is the template localized for the locale (ICU's pattern
// generator): the locale decides order, separators and wording, the template's fields decide
// what is shown, including the clock ("h" with "a" for 12 hours, "H" for 24). Without one,
// the styles decide; both styles `none` format to the empty text. Copies share one formatter.
class DateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    // Nothing for locale, zone or calendar means the user's current one. The calendar is an
    // ICU calendar type such as "gregorian", "buddhist" or "japanese".
    DateFormatter(Style dateStyle, Style timeStyle, const std::optional<QString>& formatTemplate,
                  const std::optional<QLocale>& locale = std::nullopt,
                  const std::optional<QTimeZone>& timeZone = std::nullopt,
                  const std::optional<QString>& calendar = std::nullopt);

    // The empty text for an invalid date.
    QString format(const QDateTime& date) const;
    // The ICU pattern in use.
    QString pattern() const;

private:
    struct Impl;
    std::shared_ptr<const Impl> m_impl;
};

} // namespace quenlith
