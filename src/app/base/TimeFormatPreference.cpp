/*
 * Holds the user's 12- or 24-hour choice in memory. The constructor reads it from defaults once,
 * and setFormat writes it back. Each time string comes from a fresh DateFormatter built with no
 * date or time style, an explicit template chosen from the current format, and the locale, zone
 * and calendar overrides given at construction.
 */
#include "app/base/TimeFormatPreference.h"

namespace quenlith {

QString TimeFormatPreference::toRaw(Format format)
{
    switch (format) {
    case Format::twelveHour: return QStringLiteral("12-hour");
    case Format::twentyFourHour: return QStringLiteral("24-hour");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("12-hour");
}

std::optional<TimeFormatPreference::Format> TimeFormatPreference::fromRaw(const QString& raw)
{
    // Strict, unlike the constructor: "24-hour" gives twentyFourHour, but "24h" gives nothing
    // instead of falling back to 12-hour.
    for (const Format format : {Format::twelveHour, Format::twentyFourHour}) {
        if (toRaw(format) == raw) {
            return format;
        }
    }
    return std::nullopt;
}

QString TimeFormatPreference::timeTemplate(Format format)
{
    return format == Format::twentyFourHour ? QStringLiteral("HH:mm") : QStringLiteral("h:mm a");
}

QString TimeFormatPreference::timeWithSecondsTemplate(Format format)
{
    return format == Format::twentyFourHour ? QStringLiteral("HH:mm:ss") : QStringLiteral("h:mm:ss a");
}

TimeFormatPreference::TimeFormatPreference(std::shared_ptr<UserDefaults> defaults, QString defaultsKey,
                                           std::optional<QLocale> localeOverride,
                                           std::optional<QTimeZone> timeZoneOverride,
                                           std::optional<QString> calendarOverride, QObject* parent)
    : QObject(parent),
      m_defaults(std::move(defaults)),
      m_defaultsKey(std::move(defaultsKey)),
      m_localeOverride(std::move(localeOverride)),
      m_timeZoneOverride(std::move(timeZoneOverride)),
      m_calendarOverride(std::move(calendarOverride))
{
    // Anything but exactly "24-hour" is the 12-hour clock; the stored value is left alone.
    const QString stored = m_defaults->string(m_defaultsKey).value_or(toRaw(Format::twelveHour));
    m_format = stored == toRaw(Format::twentyFourHour) ? Format::twentyFourHour : Format::twelveHour;
}

TimeFormatPreference& TimeFormatPreference::shared()
{
    // Kept for the life of the process.
    static TimeFormatPreference* instance = new TimeFormatPreference(UserDefaults::standard());
    return *instance;
}

void TimeFormatPreference::setFormat(Format format)
{
    // Only a real change emits. The write happens even when nothing changed, so unrecognized
    // stored text is replaced by "12-hour" after setFormat(twelveHour).
    if (format != m_format) {
        m_format = format;
        emit formatChanged();
    }
    m_defaults->setString(m_defaultsKey, toRaw(format));
}

DateFormatter TimeFormatPreference::dateFormatter(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle,
                                                  const std::optional<QString>& formatTemplate) const
{
    // Each call copies the overrides into a new formatter, so no formatter is shared between
    // callers.
    return DateFormatter(dateStyle, timeStyle, formatTemplate, m_localeOverride, m_timeZoneOverride,
                         m_calendarOverride);
}

QString TimeFormatPreference::timeString(const QDateTime& date) const
{
    // m_format is read on every call, so output follows setFormat at once. For 14:05 this gives
    // "14:05" on the 24-hour clock, or "2:05 PM" in an English locale on the 12-hour clock.
    return dateFormatter(DateFormatter::Style::none, DateFormatter::Style::none, timeTemplate(m_format)).format(date);
}

QString TimeFormatPreference::timeStringWithSeconds(const QDateTime& date) const
{
    // Same as timeString with seconds added, for example "14:05:09" or "2:05:09 PM".
    return dateFormatter(DateFormatter::Style::none, DateFormatter::Style::none, timeWithSecondsTemplate(m_format))
        .format(date);
}

} // namespace quenlith
