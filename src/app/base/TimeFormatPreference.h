#pragma once

#include "app/base/DateFormatter.h"
#include "core/UserDefaults.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace quenlith {

// The user's 12- or 24-hour clock, and the one place windows get their date formatters
// from, so every time shown follows it. Main thread only.
class TimeFormatPreference : public QObject {
    Q_OBJECT

public:
    enum class Format { twelveHour, twentyFourHour };
    static QString toRaw(Format format);
    static std::optional<Format> fromRaw(const QString& raw);
    // "h:mm a" or "HH:mm".
    static QString timeTemplate(Format format);
    // "h:mm:ss a" or "HH:mm:ss".
    static QString timeWithSecondsTemplate(Format format);

    static inline const QString standardDefaultsKey = QStringLiteral("system.timeFormat");

    // Reads the stored choice once. The overrides replace the user's current locale, zone and
    // calendar (an ICU calendar type) in every formatter made here.
    explicit TimeFormatPreference(std::shared_ptr<UserDefaults> defaults,
                                  QString defaultsKey = standardDefaultsKey,
                                  std::optional<QLocale> localeOverride = std::nullopt,
                                  std::optional<QTimeZone> timeZoneOverride = std::nullopt,
                                  std::optional<QString> calendarOverride = std::nullopt,
                                  QObject* parent = nullptr);

    // On the application's standard defaults, shared by every build environment.
    static TimeFormatPreference& shared();

    Format format() const { return m_format; }
    // Notifies, then stores the raw value.
    void setFormat(Format format);

    // A new formatter on every call.
    DateFormatter dateFormatter(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle,
                                const std::optional<QString>& formatTemplate) const;
    QString timeString(const QDateTime& date) const;
    QString timeStringWithSeconds(const QDateTime& date) const;

Q_SIGNALS:
    void formatChanged();

private:
    Format m_format = Format::twelveHour;
    std::shared_ptr<UserDefaults> m_defaults;
    QString m_defaultsKey;
    std::optional<QLocale> m_localeOverride;
    std::optional<QTimeZone> m_timeZoneOverride;
    std::optional<QString> m_calendarOverride;
};

} // namespace quenlith
