/*
 * Builds one ICU date formatter per DateFormatter from a Qt locale, time zone and calendar, and
 * converts Qt text and times to ICU's and back. The constructor picks the pattern source in this
 * order: a template localized through ICU's pattern generator, then the ICU date and time styles,
 * then an empty pattern. It then always gives the formatter a time zone. format() and pattern()
 * only read the shared Impl, so copies of a DateFormatter use the same ICU object.
 */
#include "app/base/DateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quenlith {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    // Both string types hold UTF-16, so Qt's code units are handed over with the same length,
    // surrogate pairs included.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    // The QString makes its own copy of the buffer, so the result outlives the ICU string.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// language[_Script][_TERRITORY]; the script only where Qt says it is not the usual one.
icu::Locale icuLocale(const QLocale& locale, const std::optional<QString>& calendar)
{
    QString id;
    // Qt's C locale has no language code, so ICU's POSIX English takes its place.
    if (locale.language() == QLocale::C) {
        id = QStringLiteral("en_US_POSIX");
    } else {
        id = QLocale::languageToCode(locale.language());
        const QString script = QLocale::scriptToCode(locale.script());
        // Example: "de-DE" does not contain "Latn", because Latin is German's usual script, so the
        // id stays de_DE; a locale whose BCP 47 name spells out its script keeps it, as in
        // sr_Latn_RS.
        if (locale.script() != QLocale::AnyScript
            && locale.bcp47Name().split(u'-').contains(script)) {
            id += u'_' + script;
        }
        if (locale.territory() != QLocale::AnyTerritory) {
            id += u'_' + QLocale::territoryToCode(locale.territory());
        }
    }
    icu::Locale result(id.toLatin1().constData());
    // An empty calendar counts as none and leaves the locale's own calendar.
    if (calendar && !calendar->isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        result.setKeywordValue("calendar", calendar->toLatin1().constData(), status);
    }
    return result;
}

std::unique_ptr<icu::TimeZone> icuTimeZone(const std::optional<QTimeZone>& zone)
{
    // With no zone given, the system zone is looked up by its IANA id.
    const QByteArray id = zone ? zone->id() : QTimeZone::systemTimeZoneId();
    std::unique_ptr<icu::TimeZone> result(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.toStdString())));
    // ICU answers an id it does not know with its Unknown zone rather than null, so this
    // comparison is what detects a miss.
    if (*result != icu::TimeZone::getUnknown()) {
        return result;
    }
    // Qt's fixed-offset zones ("UTC+01:00") have no ICU name.
    if (zone && zone->isValid()) {
        // Qt gives the offset in seconds, taken at the current instant, and ICU wants
        // milliseconds: +01:00 is 3600 s, which becomes 3600000 ms.
        const int offset = zone->standardTimeOffset(QDateTime::currentDateTimeUtc());
        return std::make_unique<icu::SimpleTimeZone>(offset * 1000, icu::UnicodeString::fromUTF8(id.toStdString()));
    }
    // An unknown id with no valid Qt zone behind it falls back to ICU's default zone.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::none: return icu::DateFormat::kNone;
    case DateFormatter::Style::shortStyle: return icu::DateFormat::kShort;
    case DateFormatter::Style::mediumStyle: return icu::DateFormat::kMedium;
    case DateFormatter::Style::longStyle: return icu::DateFormat::kLong;
    case DateFormatter::Style::fullStyle: return icu::DateFormat::kFull;
    }
    // Reached only for a value outside the enum.
    return icu::DateFormat::kNone;
}

icu::UnicodeString localizedPattern(const QString& formatTemplate, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status) && generator) {
        // The template is a skeleton: only its fields count, and the generator orders and
        // punctuates them for the locale. Example: "yMMMd" becomes "MMM d, y" for en_US and "d.
        // MMM y" for de.
        icu::UnicodeString pattern = generator->getBestPattern(toIcu(formatTemplate), status);
        if (U_SUCCESS(status)) {
            return pattern;
        }
    }
    // Without locale data the template itself is the best pattern there is.
    return toIcu(formatTemplate);
}

} // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle, const std::optional<QString>& formatTemplate,
                             const std::optional<QLocale>& locale, const std::optional<QTimeZone>& timeZone,
                             const std::optional<QString>& calendar)
{
    // The calendar travels as a locale keyword, so it reaches whichever ICU formatter is built
    // below.
    const icu::Locale icuLoc = icuLocale(locale.value_or(QLocale()), calendar);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format;
    if (formatTemplate) {
        format = std::make_unique<icu::SimpleDateFormat>(localizedPattern(*formatTemplate, icuLoc), icuLoc, status);
    } else if (dateStyle != Style::none || timeStyle != Style::none) {
        format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icuLoc));
    }
    // Both styles none leave format null, and so does any ICU failure. The empty SimpleDateFormat
    // built then formats every date to the empty text.
    if (!format || U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icuLoc, status);
    }
    // adoptTimeZone takes ownership, hence release(); the zone is deleted together with the
    // formatter.
    format->adoptTimeZone(icuTimeZone(timeZone).release());
    auto impl = std::make_shared<Impl>();
    impl->format = std::move(format);
    m_impl = std::move(impl);
}

QString DateFormatter::format(const QDateTime& date) const
{
    if (!date.isValid()) {
        return {};
    }
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, the unit toMSecsSinceEpoch gives. The zone set at
    // construction decides which wall-clock time is shown.
    m_impl->format->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

QString DateFormatter::pattern() const
{
    icu::UnicodeString text;
    // A formatter that is not a SimpleDateFormat has no pattern to give, so the result is the
    // empty text.
    if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(m_impl->format.get())) {
        simple->toPattern(text);
    }
    return fromIcu(text);
}

} // namespace quenlith
