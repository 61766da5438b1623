/*
 * Tests TimeFormatPreference, which reads a stored clock choice from a UserDefaults key, formats
 * times and dates for a given locale, zone and calendar, and writes the choice back on setFormat.
 * The fixture's make() fixes the key and the Berlin zone so only the locale varies. Tests cover
 * the twelve-hour default, which stored texts select the 24-hour clock, that loading never
 * rewrites storage, notification and persistence on change, and how formatters combine styles,
 * templates, zones and calendars.
 */
#include "app/base/TimeFormatPreference.h"

#include "core/Json.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// Default zone for make(); all expected times below are Berlin local time unless a test passes
// another zone.
const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));

// ICU puts a narrow no-break space before the day period; compare with plain spaces.
QString plainSpaces(QString text)
{
    return text.replace(QChar(0x202F), u' ').replace(QChar(0x00A0), u' ');
}

// 13:05:09 UTC on a winter day is 14:05:09 in Berlin.
QDateTime afternoon() { return QDateTime(QDate(2024, 3, 5), QTime(13, 5, 9), QTimeZone::utc()); }
// Built directly in Berlin time, so 09:05 is shown without any zone shift.
QDateTime morning() { return QDateTime(QDate(2024, 3, 5), QTime(9, 5, 0), berlin); }

class TimeFormatPreferenceTest : public ::testing::Test {
protected:
    std::shared_ptr<UserDefaults> standard() { return UserDefaults::standard(); }

    TimeFormatPreference make(const QString& locale)
    {
        return TimeFormatPreference(standard(), TimeFormatPreference::standardDefaultsKey, QLocale(locale), berlin);
    }

    // Held as a member so the temporary home lasts through every step of each test, including the
    // reads of the standard suite's file.
    test::TemporaryHome m_home;
};

} // namespace

TEST_F(TimeFormatPreferenceTest, NothingStoredIsTheTwelveHourClockInTheGivenZone)
{
    const auto english = make(QStringLiteral("en_US"));
    EXPECT_EQ(english.format(), TimeFormatPreference::Format::twelveHour);
    EXPECT_EQ(plainSpaces(english.timeString(afternoon())), QStringLiteral("2:05 PM"));
    EXPECT_EQ(plainSpaces(english.timeStringWithSeconds(afternoon())), QStringLiteral("2:05:09 PM"));

    // German defaults to 24 hours, but the template's hour field decides the clock.
    const QString german = make(QStringLiteral("de_DE")).timeString(afternoon());
    // Twelve-hour is kept even for German, so 13:05 UTC shows as 2:05 with a marker and never as
    // 14.
    EXPECT_TRUE(german.startsWith(QStringLiteral("2:05"))) << german.toStdString();
    EXPECT_GT(german.size(), 4) << "a day-period marker follows the time";
    EXPECT_FALSE(german.contains(QStringLiteral("14")));
    EXPECT_FALSE(standard()->contains(TimeFormatPreference::standardDefaultsKey)) << "loading writes nothing";
}

TEST_F(TimeFormatPreferenceTest, StoredTextDecidesTheClock)
{
    struct Case {
        QString stored;
        TimeFormatPreference::Format format;
        QString englishMorning;
    };
    // Only the exact text "24-hour" selects the 24-hour clock; "24h" and a different
    // capitalisation fall back to twelve hours.
    const Case cases[] = {
        {QStringLiteral("24-hour"), TimeFormatPreference::Format::twentyFourHour, QStringLiteral("09:05")},
        {QStringLiteral("24h"), TimeFormatPreference::Format::twelveHour, QStringLiteral("9:05 AM")},
        {QStringLiteral("24-Hour"), TimeFormatPreference::Format::twelveHour, QStringLiteral("9:05 AM")},
        {QStringLiteral("12-hour"), TimeFormatPreference::Format::twelveHour, QStringLiteral("9:05 AM")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        standard()->setString(TimeFormatPreference::standardDefaultsKey, c.stored);
        const auto english = make(QStringLiteral("en_US"));
        EXPECT_EQ(english.format(), c.format);
        EXPECT_EQ(plainSpaces(english.timeString(morning())), c.englishMorning);
        // An unrecognised value is not corrected in storage.
        EXPECT_EQ(standard()->string(TimeFormatPreference::standardDefaultsKey), c.stored) << "left as it was";
    }

    standard()->setString(TimeFormatPreference::standardDefaultsKey, QStringLiteral("24-hour"));
    const auto english = make(QStringLiteral("en_US"));
    // 13:05:09 UTC is 14:05:09 in Berlin; with no day period there is no special space, so no
    // plainSpaces is needed.
    EXPECT_EQ(english.timeString(afternoon()), QStringLiteral("14:05"));
    EXPECT_EQ(english.timeStringWithSeconds(afternoon()), QStringLiteral("14:05:09"));
    // The stored "24-hour" still applies, so German also gets the zero-padded 09:05.
    EXPECT_EQ(make(QStringLiteral("de_DE")).timeString(morning()), QStringLiteral("09:05"));

    // A stored value of another type counts as absent.
    standard()->setBool(TimeFormatPreference::standardDefaultsKey, true);
    // A Boolean under the key is treated like no value, giving the twelve-hour default.
    EXPECT_EQ(make(QStringLiteral("en_US")).format(), TimeFormatPreference::Format::twelveHour);
}

TEST_F(TimeFormatPreferenceTest, SetFormatNotifiesStoresAndTheNextLaunchStartsThere)
{
    auto preference = make(QStringLiteral("en_US"));
    QSignalSpy changed(&preference, &TimeFormatPreference::formatChanged);
    preference.setFormat(TimeFormatPreference::Format::twentyFourHour);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preference.format(), TimeFormatPreference::Format::twentyFourHour);
    EXPECT_EQ(preference.timeString(morning()), QStringLiteral("09:05"));

    // On disk, in the standard suite's own file.
    const QString path = standard()->filePath();
    // The standard suite's file is named after its suite with a .json suffix.
    EXPECT_EQ(QFileInfo(path).fileName(), UserDefaults::standard()->suiteName() + QStringLiteral(".json"));
    const Json stored = json::parse(test::readFile(path));
    // The preference is stored under "system.timeFormat" as the same text that selects it on load.
    EXPECT_EQ(stored.value("system.timeFormat", std::string()), "24-hour");

    // The next launch reads the file afresh.
    const auto relaunched = std::make_shared<UserDefaults>(standard()->suiteName(), path);
    EXPECT_EQ(TimeFormatPreference(relaunched).format(), TimeFormatPreference::Format::twentyFourHour);

    // Setting the current value again emits nothing.
    preference.setFormat(TimeFormatPreference::Format::twentyFourHour);
    EXPECT_EQ(changed.count(), 1) << "no change, no notification";
    preference.setFormat(TimeFormatPreference::Format::twelveHour);
    EXPECT_EQ(changed.count(), 2);
    // The twelve-hour choice is written as "12-hour".
    EXPECT_EQ(standard()->string(TimeFormatPreference::standardDefaultsKey), QStringLiteral("12-hour"));
}

TEST_F(TimeFormatPreferenceTest, FormattersFollowLocaleStylesTemplateAndCalendar)
{
    using Style = DateFormatter::Style;
    const auto english = make(QStringLiteral("en_US"));

    // A date template joined with the time template, as the notification history does.
    const QString joined = QStringLiteral("yMMMd ") + TimeFormatPreference::timeWithSecondsTemplate(english.format());
    const QString stamp = plainSpaces(english.dateFormatter(Style::none, Style::none, joined).format(afternoon()));
    EXPECT_TRUE(stamp.startsWith(QStringLiteral("Mar 5, 2024"))) << stamp.toStdString();
    EXPECT_TRUE(stamp.endsWith(QStringLiteral("2:05:09 PM"))) << stamp.toStdString();

    const QString germanDate = make(QStringLiteral("de_DE"))
                                   .dateFormatter(Style::none, Style::none, QStringLiteral("yMMMd"))
                                   .format(afternoon());
    EXPECT_EQ(germanDate, QStringLiteral("5. März 2024"));

    EXPECT_EQ(english.dateFormatter(Style::mediumStyle, Style::none, std::nullopt).format(afternoon()),
              QStringLiteral("Mar 5, 2024"));
    // With both styles none and no template the formatter produces an empty string.
    EXPECT_EQ(english.dateFormatter(Style::none, Style::none, std::nullopt).format(afternoon()), QString());
    EXPECT_EQ(english.dateFormatter(Style::mediumStyle, Style::none, QStringLiteral("HH:mm")).format(afternoon()),
              QStringLiteral("14:05")) << "a template overrides the styles";

    const TimeFormatPreference buddhist(standard(), TimeFormatPreference::standardDefaultsKey,
                                        QLocale(QStringLiteral("en_US")), berlin, QStringLiteral("buddhist"));
    // In the Buddhist calendar 2024 is year 2024 + 543 = 2567.
    EXPECT_TRUE(buddhist.dateFormatter(Style::none, Style::none, QStringLiteral("y")).format(afternoon())
                    .contains(QStringLiteral("2567")));

    const TimeFormatPreference tokyo(standard(), TimeFormatPreference::standardDefaultsKey,
                                     QLocale(QStringLiteral("en_US")), QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
    // Tokyo is UTC+9, so 13:05 UTC becomes 22:05, shown as 10:05 PM.
    EXPECT_EQ(plainSpaces(tokyo.timeString(afternoon())), QStringLiteral("10:05 PM"));
    const TimeFormatPreference fixedOffset(standard(), TimeFormatPreference::standardDefaultsKey,
                                           QLocale(QStringLiteral("en_US")), QTimeZone(-3 * 3600));
    EXPECT_EQ(plainSpaces(fixedOffset.timeString(afternoon())), QStringLiteral("10:05 AM"));
    // An invalid QDateTime formats to an empty string.
    EXPECT_EQ(english.timeString(QDateTime()), QString());

    // Without an override the current locale is used.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // A std::nullopt locale takes QLocale's default, which is German for both construction and
    // formatting here.
    const TimeFormatPreference current(standard(), TimeFormatPreference::standardDefaultsKey, std::nullopt, berlin);
    const QString currentDate = current.dateFormatter(Style::none, Style::none, QStringLiteral("yMMMd")).format(afternoon());
    QLocale::setDefault(previous);
    EXPECT_EQ(currentDate, QStringLiteral("5. März 2024"));
}
