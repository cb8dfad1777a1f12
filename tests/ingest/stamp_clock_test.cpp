#include "base/stamp_clock.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

qint64 at(const char* iso) { return parseIsoInstant(QString::fromLatin1(iso)).value(); }

struct StampCase {
    const char* what;
    const char* zone;
    const char* reference; // ISO instant: the file's modification time
    QStringList stamps; // in log order
    QStringList expected; // ISO UTC, or "-" for a stamp that does not read
    qint64 skipped = 0;
};

// Reads each case's stamps in order through one clock.
TEST(StampClock, YearsZonesAndDaylightSavingFollowTheLog)
{
    const std::vector<StampCase> cases = {
        {"this year", "UTC", "2026-12-13T00:00:00Z", {"12/05-14:23:45.123456"}, {"2026-12-05T14:23:45.123456Z"}},
        {"new year inside one log", "UTC", "2027-01-02T10:00:00Z",
            {"12/31-23:59:59.5", "01/01-00:00:01.000001", "01/02-09:00:00"},
            {"2026-12-31T23:59:59.500000Z", "2027-01-01T00:00:01.000001Z", "2027-01-02T09:00:00.000000Z"}},
        {"after the reference time: the year before", "UTC", "2026-03-01T00:00:00Z", {"12/20-08:00:00"},
            {"2025-12-20T08:00:00.000000Z"}},
        {"less than a day after the reference time: this year", "UTC", "2026-12-05T00:00:00Z", {"12/05-14:00:00"},
            {"2026-12-05T14:00:00.000000Z"}},
        {"-y stamps and stamps with a four-digit year keep it", "UTC", "2030-06-01T00:00:00Z",
            {"26/12/05-14:23:45.1", "12/05/2026-14:23:45.123456"},
            {"2026-12-05T14:23:45.100000Z", "2026-12-05T14:23:45.123456Z"}},
        {"a sensor in Tokyo", "Asia/Tokyo", "2026-12-13T00:00:00Z", {"12/05-14:23:45.123456"},
            {"2026-12-05T05:23:45.123456Z"}},
        {"October: the repeated hour in log order", "Europe/Berlin", "2026-11-01T00:00:00Z",
            {"10/25-01:59:00", "10/25-02:30:00", "10/25-02:50:00", "10/25-02:10:00", "10/25-02:40:00", "10/25-03:10:00"},
            {"2026-10-24T23:59:00.000000Z", "2026-10-25T00:30:00.000000Z", "2026-10-25T00:50:00.000000Z",
                "2026-10-25T01:10:00.000000Z", "2026-10-25T01:40:00.000000Z", "2026-10-25T02:10:00.000000Z"}},
        {"March: the skipped hour read as standard time", "Europe/Berlin", "2026-04-01T00:00:00Z",
            {"03/29-01:30:00", "03/29-02:30:00", "03/29-03:30:00"},
            {"2026-03-29T00:30:00.000000Z", "2026-03-29T01:30:00.000000Z", "2026-03-29T01:30:00.000000Z"}, 1},
        {"no stamps", "UTC", "2026-12-13T00:00:00Z",
            {"13/05-10:00:00", "02/30-10:00:00", "12/05 14:23:45", "12/05-24:00:00", "12/05-14:23", "", "12/05-14:23:45.x"},
            {"-", "-", "-", "-", "-", "-", "-"}},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.what);
        StampClock clock(*StampClock::zoneFromSetting(QString::fromLatin1(c.zone)), at(c.reference));
        QStringList got;
        for (const QString& stamp : c.stamps) {
            const auto us = clock.instant(stamp);
            got << (us ? isoUtcMicros(*us) : QStringLiteral("-"));
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(clock.skippedHourStamps(), c.skipped);
    }
}

TEST(StampClock, AFixedYearStillRollsOverAndZoneNamesAreChecked)
{
    StampClock clock(QTimeZone::utc(), at("2030-01-01T00:00:00Z"));
    clock.setYear(2020);
    EXPECT_EQ(isoUtcMicros(*clock.instant(u"12/31-23:00:00")), QStringLiteral("2020-12-31T23:00:00.000000Z"));
    EXPECT_EQ(isoUtcMicros(*clock.instant(u"01/01-01:00:00")), QStringLiteral("2021-01-01T01:00:00.000000Z"));

    EXPECT_EQ(StampClock::zoneFromSetting(QString()), QTimeZone::systemTimeZone());
    EXPECT_EQ(StampClock::zoneFromSetting(QStringLiteral("utc")), QTimeZone::utc());
    EXPECT_TRUE(StampClock::zoneFromSetting(QStringLiteral("America/New_York")).has_value());
    EXPECT_FALSE(StampClock::zoneFromSetting(QStringLiteral("Mars/Olympus")).has_value());
}

TEST(StampClock, IsoInstantsReadWithTheirZoneAndWriteInUtc)
{
    EXPECT_EQ(at("2026-12-05T14:23:45.123456+09:00"), at("2026-12-05T05:23:45.123456Z"));
    EXPECT_EQ(at("2026-12-05 05:23:45,5z"), at("2026-12-05T05:23:45.500000Z"));
    EXPECT_EQ(at("2026-12-05T05:23-0130"), at("2026-12-05T06:53:00Z"));
    for (const char* bad : {"2026-12-05T05:23:45", "2026-12-05", "2026-02-30T00:00Z", "2026-12-05T05:23:45Zjunk", "x"})
        EXPECT_FALSE(parseIsoInstant(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(isoUtcMicros(-1), QStringLiteral("1969-12-31T23:59:59.999999Z"));
    EXPECT_EQ(isoUtcMicros(at("2026-12-05T05:23:45.000007Z")), QStringLiteral("2026-12-05T05:23:45.000007Z"));
}

} // namespace
