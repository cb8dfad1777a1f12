#include "ingest/import_cycle_summary.h"
#include "view/point_list.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

namespace {

// Rows whose values trip naive grouping: NULL next to empty text, the same
// coordinates under two cities, events that differ in case, in a trailing
// blank or only beyond ASCII, a quote, and a NULL event.
void fillTrickyTable(viewtest::StoreFixture& f)
{
    const QVariant null;
    f.insert("192.0.2.1", " WEB-IIS cmd.exe access ", "06/15-10:15:01", "Tokyo", "JP", "35.685", "139.7514");
    f.insert("192.0.2.2", " web-iis cmd.exe access ", "06/15-10:15:02", "Tokyo", "JP", "35.685", "139.7514");
    f.insert("192.0.2.3", " WEB-IIS cmd.exe access", "06/15-10:15:03", "Chiyoda", "JP", "35.685", "139.7514");
    f.insert("192.0.2.4", "O'Reilly probe", "06/15-10:15:04", "", "unknown", "", "");
    f.insert("192.0.2.5", "zebra", "06/15-10:15:05", "", "unknown", null, null);
    f.insert("192.0.2.6", "\u00e9t\u00e9", "06/15-10:15:06", "Paris", "FR", "48.86", "2.35");
    f.insert("192.0.2.7", "zebra", "06/15-10:15:07", "Tokyo", "JP", "35.685", "139.7514");
    f.insert("192.0.2.8", "", "06/15-10:15:08", "", "unknown", "", "");
    ASSERT_TRUE(f.store.exec(QStringLiteral("insert into log (sip, event, city) values ('192.0.2.9', NULL, NULL)")));
}

// The summary holds the rows of the map's and the event list's queries, in
// their order.
void expectSameAsTheQueries(EventStore& store)
{
    EventTableSummary summary;
    QString error;
    ASSERT_TRUE(summariseEventTable(store, PointList::kCapacity, &summary, &error)) << error.toStdString();

    QStringList byQuery, bySummary;
    ASSERT_TRUE(store.query(allLocationsQuery(), {}, [&](const QVariantList& r) {
        byQuery << r.value(1).toString() + QLatin1Char('/') + r.value(2).toString();
    }));
    for (const auto& l : summary.locations)
        bySummary << l.latitude + QLatin1Char('/') + l.longitude;
    EXPECT_EQ(bySummary, byQuery);
    EXPECT_EQ(summary.distinctLocations, byQuery.size());

    QStringList countsByQuery, countsBySummary;
    ASSERT_TRUE(store.query(QStringLiteral("select count(*),event from log group by event"), {},
                            [&](const QVariantList& r) {
                                countsByQuery << r.value(0).toString() + QLatin1Char('|') + r.value(1).toString();
                            }));
    for (const auto& [count, event] : summary.eventCounts)
        countsBySummary << QString::number(count) + QLatin1Char('|') + event;
    EXPECT_EQ(countsBySummary, countsByQuery);
}

} // namespace

TEST(EventTableSummary, GivesWhatTheTwoQueriesGiveInTheirOrder)
{
    viewtest::StoreFixture f;
    fillTrickyTable(f);
    expectSameAsTheQueries(f.store);
}

TEST(EventTableSummary, ABigTableScannedInTwoHalvesGivesTheSame)
{
    // Locations that first appear in the second half, others that appear in
    // both; the tricky rows at both ends.
    viewtest::StoreFixture f;
    fillTrickyTable(f);
    ASSERT_TRUE(f.store.begin());
    for (int i = 0; i < 30000; ++i) {
        const int place = i < 15000 ? i % 40 : i % 97;
        f.insert(QStringLiteral("198.51.100.%1").arg(i % 250), QStringLiteral("event %1").arg(i % 13),
                 "06/15-10:15:01", QStringLiteral("city %1").arg(place), "JP", QString::number(place),
                 QString::number(-place));
    }
    fillTrickyTable(f);
    ASSERT_TRUE(f.store.commit());
    expectSameAsTheQueries(f.store);
}

TEST(EventTableSummary, KeepsTheFirstLocationsWhenCappedAndCountsThemAll)
{
    viewtest::StoreFixture f;
    for (int i = 0; i < 5; ++i)
        f.insert(QStringLiteral("192.0.2.%1").arg(i), "e", "06/15-10:15:01", "c", "JP", QString::number(i),
                 QString::number(-i));
    EventTableSummary summary;
    ASSERT_TRUE(summariseEventTable(f.store, 2, &summary));
    ASSERT_EQ(summary.locations.size(), 2u);
    EXPECT_EQ(summary.locations[1].latitude, QStringLiteral("1"));
    EXPECT_EQ(summary.locations[1].longitude, QStringLiteral("-1"));
    EXPECT_EQ(summary.distinctLocations, 5);
}
