/*
 * Exercises IsoDate's strict parser with a table of accepted and rejected timestamps, then its
 * fraction modes and formatter. Accepted cases are compared as milliseconds since the epoch, so
 * zone offsets must be applied before comparing. A formatted value must also parse back to the
 * same instant.
 */
#include "core/IsoDate.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace quenlith;

TEST(IsoDate, ParsesStrictFormsOnly)
{
    struct Case {
        const char* text;
        bool valid;
        qint64 msecsSinceEpoch;
    };
    // The offset forms all name one instant: 17:28 at +01:00 and 11:58 at -04:30 both equal 16:28
    // UTC. Fractions are cut to milliseconds, so .5 ends in 500 and .123456 ends in 123.
    const Case cases[] = {
        {"2026-12-15T16:28:18Z", true, 1797352098000},
        {"2026-12-15T16:28:18.5Z", true, 1797352098500},
        {"2026-12-15T16:28:18.123456Z", true, 1797352098123},
        {"2026-12-15T17:28:18+01:00", true, 1797352098000},
        {"2026-12-15T11:58:18-04:30", true, 1797352098000},
        {"2026-12-15", false, 0},              // date only
        {"2026-12-15T16:28:18", false, 0},     // zone missing
        {"2026-12-15 16:28:18Z", false, 0},    // space separator
        {"2026-12-15T16:28:18.Z", false, 0},   // empty fraction
        {"2026-02-30T10:00:00Z", false, 0},    // no such day
        {"2026-12-15T24:00:00Z", false, 0},
        {"2026-12-15T16:28:18+0100", false, 0}, // offset without colon
        {"2026-12-15T16:28:18Zjunk", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = IsoDate::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        // Milliseconds are compared only for cases meant to parse, so a wrongly accepted case is
        // reported once.
        if (parsed && c.valid) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.msecsSinceEpoch) << c.text;
        }
    }
}

TEST(IsoDate, FractionModesAndFormatting)
{
    EXPECT_FALSE(IsoDate::parse(u"2026-12-15T16:28:18Z", IsoDate::Fraction::Required));
    EXPECT_FALSE(IsoDate::parse(u"2026-12-15T16:28:18.1Z", IsoDate::Fraction::Forbidden));
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1797352098123, Qt::UTC);
    EXPECT_EQ(IsoDate::format(t), QStringLiteral("2026-12-15T16:28:18Z"));
    // The fraction is written only when asked for, and then as three digits.
    EXPECT_EQ(IsoDate::format(t, true), QStringLiteral("2026-12-15T16:28:18.123Z"));
    EXPECT_EQ(IsoDate::parse(IsoDate::format(t, true))->toMSecsSinceEpoch(), t.toMSecsSinceEpoch());
}
