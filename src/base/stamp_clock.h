#pragma once

// StampClock: the instant (UTC, microseconds) of a sensor's time stamp.
//   StampClock clock(QTimeZone("Asia/Tokyo"), referenceUtcUs);
//   for each alert of one log, in log order:
//       std::optional<qint64> us = clock.instant(u"12/05-14:23:45.123456");
//
// Stamps read: "MM/DD-hh:mm:ss[.uuuuuu]" (no year), "YY/MM/DD-hh:mm:ss[.u]"
// (a sensor run with -y) and "MM/DD/YYYY-hh:mm:ss[.u]" (written with the
// year). Without a year, the year comes from the reference time (the file's
// modification time, a URL's Last-Modified, else the read's own time): the
// first stamp takes the reference's year in the sensor's zone, a month that
// goes backwards within one log (December -> January) starts the next year,
// and a stamp more than one day after the reference time belongs to the year
// before.
//
// Zone: the sensor's zone turns the wall-clock time into an instant. An hour
// a daylight-saving change repeats is read in log order (the first pass is
// the earlier instant; once the log has gone back, the later one); an hour the
// change skips is read as the zone's standard time and counted.
//
// State: the year and month of the last stamp and the repeated-hour side.
// One instance per read; not thread-safe.

#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <limits>
#include <optional>

class StampClock {
public:
    StampClock(const QTimeZone& zone, qint64 referenceUtcUs);

    // The instant of stamp, or nothing when it is no stamp of the forms above
    // (or no real date). Advances the state only for a stamp that reads.
    std::optional<qint64> instant(QStringView stamp);
    // Fixes the year of year-less stamps (a caller that knows it, e.g. a
    // command-line option); the month roll-over still applies.
    void setYear(int year);

    // Stamps that fell into an hour the zone skips.
    qint64 skippedHourStamps() const { return m_skippedHour; }

    // The zone a setting names: empty or "local" -> this computer's zone,
    // "UTC", or an IANA name ("Asia/Tokyo"). Nothing for a name the system
    // does not know.
    static std::optional<QTimeZone> zoneFromSetting(const QString& setting);

private:
    // The instant of a wall-clock time (seconds as if UTC) in the zone;
    // advance: this is the stamp being read (repeated-hour side, counts).
    qint64 toInstant(qint64 wall, qint64 micros, bool advance = true);

    QTimeZone m_zone;
    qint64 m_referenceUs;
    int m_year = 0; // 0 until the first year-less stamp
    int m_lastMonth = 0;
    bool m_fixedYear = false;
    qint64 m_lastWall = 0; // last stamp's wall-clock seconds, for the repeated hour
    bool m_secondPass = false;
    qint64 m_skippedHour = 0;
    // The last hour of wall-clock time known to hold no zone change, and its offset.
    qint64 m_cachedHour = std::numeric_limits<qint64>::min();
    int m_cachedOffset = 0;
};

// An instant as ISO 8601 UTC with microseconds: "2026-12-05T05:23:45.123456Z".
QString isoUtcMicros(qint64 utcUs);
// Reads ISO 8601 with a zone ("Z", "+09:00"); nothing without a zone.
std::optional<qint64> parseIsoInstant(const QString& text);
