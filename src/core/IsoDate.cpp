/*
 * Parses RFC 3339 date-times by fixed character positions and formats QDateTime values back in
 * UTC. parse checks the 19-character date and time, then an optional fraction, then a mandatory
 * zone, and rejects any trailing text.
 */
#include "core/IsoDate.h"

#include <QTimeZone>

namespace quenlith {

namespace {

// Reads exactly count ASCII digits. Any other character, or running past the end, fails. out is
// written only on success.
bool digits(QStringView text, qsizetype from, qsizetype count, int& out)
{
    if (from + count > text.size()) {
        return false;
    }
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    out = value;
    return true;
}

} // namespace

std::optional<QDateTime> IsoDate::parse(QStringView text, Fraction fraction)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size check of 20 covers the 19 fixed characters plus at least one zone character, so the
    // fixed index reads below stay in range.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != u'-' || !digits(text, 5, 2, month)
        || text[7] != u'-' || !digits(text, 8, 2, day) || text[10] != u'T' || !digits(text, 11, 2, hour)
        || text[13] != u':' || !digits(text, 14, 2, minute) || text[16] != u':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    qsizetype pos = 19;
    int millis = 0;
    bool hasFraction = false;
    if (pos < text.size() && text[pos] == u'.') {
        hasFraction = true;
        ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            ++pos;
        }
        const qsizetype count = pos - start;
        // One to nine fraction digits are accepted: ".5" gives 500 ms and ".123456" gives 123.
        if (count == 0 || count > 9) {
            return std::nullopt;
        }
        // Milliseconds are what QDateTime keeps; further digits are truncated.
        int value = 0;
        digits(text, start, std::min<qsizetype>(count, 3), value);
        for (qsizetype i = count; i < 3; ++i) {
            value *= 10;
        }
        millis = value;
    }
    if ((fraction == Fraction::Required && !hasFraction) || (fraction == Fraction::Forbidden && hasFraction)) {
        return std::nullopt;
    }
    if (pos >= text.size()) {
        return std::nullopt; // zone required
    }
    int offsetSeconds = 0;
    if (text[pos] == u'Z') {
        ++pos;
    } else if (text[pos] == u'+' || text[pos] == u'-') {
        int oh = 0, om = 0;
        // The offset needs the "hh:mm" form with its colon, so "+0530" is rejected. "-05:30" gives
        // -19800 seconds.
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != u':'
            || !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetSeconds = (oh * 3600 + om * 60) * (text[pos] == u'-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    // QDate rejects impossible days such as February 30, and a leap second of "60" is rejected
    // here.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const QTime time(hour, minute, second, millis);
    const QDateTime result(date, time, QTimeZone(offsetSeconds));
    if (!result.isValid()) {
        return std::nullopt;
    }
    // "2026-01-01T01:00:00+01:00" and "2026-01-01T00:00:00Z" therefore parse to equal values.
    return result.toUTC();
}

QString IsoDate::format(const QDateTime& dateTime, bool withFraction)
{
    // The fraction shows milliseconds padded to three digits. No offset is ever written; the zone
    // is always Z.
    return dateTime.toUTC().toString(withFraction ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")
                                                  : QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace quenlith
