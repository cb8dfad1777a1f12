#pragma once

// ShownZone: the time zone the operator reads times in (this computer's zone
// unless a caller picks another), with the conversions the history views make
// for every alert: the wall-clock time of an instant, its minute of the day,
// its time text, and the zone's caption.
//   ShownZone zone;                          // this computer's zone
//   int minute = zone.minuteOfDay(alert.instantUs);
//   QString text = zone.stampText(alert.instantUs); // "2026/12/05-14:23:45.123456"
//
// The offset from UTC is looked up once per quarter of an hour and kept
// (every zone in use changes its offset on a quarter-hour), so converting a
// million alerts in time order costs a few lookups. State: that cache; one
// instance per thread.

#include <QString>
#include <QTimeZone>

#include <limits>

class ShownZone {
public:
    ShownZone();
    explicit ShownZone(const QTimeZone& zone);

    const QTimeZone& zone() const { return m_zone; }

    // Seconds the zone is ahead of UTC at the instant.
    int offsetSeconds(qint64 utcUs);
    // The wall-clock time of the instant, as microseconds since 1970-01-01 00:00 wall time.
    qint64 wallUs(qint64 utcUs) { return utcUs + qint64(offsetSeconds(utcUs)) * 1000000; }
    // hours * 60 + minutes of the wall-clock time (0..1439).
    int minuteOfDay(qint64 utcUs);
    // "yyyy/MM/dd-hh:mm:ss.uuuuuu" in the zone: the form the history views
    // store as an alert's time (the hour and minute stand after the first "-",
    // where the chart and the hour report read them).
    QString stampText(qint64 utcUs);
    // The instant of a wall-clock time in the zone (the earlier one in a
    // repeated hour; a skipped hour is read as the zone's standard time).
    qint64 utcOfWall(qint64 wallUs) const;
    // The instant the local day holding utcUs starts.
    qint64 startOfDay(qint64 utcUs);

    // What the windows write beside their times, e.g. "JST（Asia/Tokyo）" or "UTC".
    QString caption(qint64 atUtcUs) const;

private:
    QTimeZone m_zone;
    qint64 m_cachedSlot = std::numeric_limits<qint64>::min();
    int m_cachedOffset = 0;
};

// Floor division for microsecond arithmetic (instants may lie before 1970).
constexpr qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

constexpr qint64 kUsPerSecond = 1000000;
constexpr qint64 kUsPerMinute = 60 * kUsPerSecond;
constexpr qint64 kUsPerHour = 60 * kUsPerMinute;
constexpr qint64 kUsPerDay = 24 * kUsPerHour;
