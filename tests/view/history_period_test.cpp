#include "view/history_period.h"

#include "store/event_store.h"
#include "store/sqlite_history.h"
#include "view/event_drill_down.h"
#include "view/history_timeline.h"
#include "view/replay_player.h"
#include "view/report_query.h"
#include "view/report_table.h"
#include "history_alerts.h"
#include "test_support.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

// A period of a real SQLite history gathered for the map, chart, event list
// and reports; the timeline's buckets and drag; the replay.

namespace {

constexpr qint64 kSecond = 1000000;
constexpr qint64 kHour = 3600 * kSecond;
constexpr qint64 kDay = 24 * kHour;
// 2026-12-05T00:00:00Z
constexpr qint64 kDec5 = qint64(1796428800) * kSecond;

using testsupport::historyAlert;

class HistoryPeriodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile schema(testsupport::sourceDir() + QStringLiteral("/data/schema/log.sql"));
        ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
        templateStore = dir.filePath(QStringLiteral("orvanta_org.db"));
        ASSERT_TRUE(EventStore::createFromSchema(templateStore, QString::fromUtf8(schema.readAll()), &error))
            << qPrintable(error);
        ASSERT_TRUE(history.open(dir.filePath(SqliteHistory::defaultFileName()), &error)) << qPrintable(error);
    }

    void append(std::vector<HistoryAlert> batch)
    {
        // Identical alerts stay apart by their ordinal.
        for (size_t i = 0; i < batch.size(); ++i)
            batch[i].ordinal = qint64(i);
        HistoryAppendCounts counts;
        ASSERT_TRUE(history.append(batch, &counts, &error)) << qPrintable(error);
    }

    PeriodView load(const HistoryFilter& filter, const QTimeZone& zone = QTimeZone::utc())
    {
        PeriodView view;
        const QString path = dir.filePath(QStringLiteral("period-%1.db").arg(++periods));
        EXPECT_TRUE(loadPeriod(history, filter, templateStore, path, ShownZone(zone), &view, &error))
            << qPrintable(error);
        lastPeriodStore = path;
        return view;
    }

    QTemporaryDir dir;
    QString templateStore;
    QString lastPeriodStore;
    SqliteHistory history;
    QString error;
    int periods = 0;
};

TEST_F(HistoryPeriodTest, CountsMatchTheHistoryForEveryFilter)
{
    std::vector<HistoryAlert> batch;
    for (int day = 0; day < 3; ++day)
        for (int i = 0; i < 40; ++i)
            batch.push_back(historyAlert(kDec5 + day * kDay + i * 17 * 60 * kSecond,
                                    i % 3 ? QStringLiteral("ICMP PING") : QStringLiteral("WEB-IIS cmd.exe access"),
                                    QStringLiteral("198.51.100.%1").arg(i % 7), i % 5 != 0,
                                    i % 2 ? QStringLiteral("sensor-a") : QStringLiteral("sensor-b")));
    append(batch);

    const HistoryFilter filters[] = {
        {},
        { kDec5 + kDay, kDec5 + 2 * kDay, {} },
        { kDec5 + 2 * kHour, kDec5 + 3 * kHour, {} },
        { kDec5 + kDay, kDec5 + 2 * kDay, QStringLiteral("sensor-b") },
        { kDec5 - kDay, kDec5, {} }, // nothing
    };
    for (const HistoryFilter& filter : filters) {
        SCOPED_TRACE(filter.fromUs);
        qint64 expected = -1;
        ASSERT_TRUE(history.count(filter, &expected, &error)) << qPrintable(error);
        const PeriodView view = load(filter);
        EXPECT_EQ(view.alerts, expected);
        EXPECT_EQ(view.histogram.total(), expected);
        EXPECT_EQ(std::accumulate(view.eventCounts.begin(), view.eventCounts.end(), qint64(0),
                                  [](qint64 n, const EventCount& e) { return n + e.count; }),
                  expected);
        EXPECT_EQ(view.points.count() + view.leftOut + view.unlocated.alerts, expected);
        EventStore store;
        ASSERT_TRUE(store.openForReading(lastPeriodStore, &error)) << qPrintable(error);
        qint64 rows = -1;
        ASSERT_TRUE(report_query::countAlerts(store, &rows, &error));
        EXPECT_EQ(rows, expected);
    }
}

TEST_F(HistoryPeriodTest, TheEventListGatheredWithoutTheStoreIsTheStoresOwn)
{
    // Texts whose order differs between UTF-16 units and UTF-8 bytes (a
    // character beyond the basic plane against a full-width one), Japanese,
    // a blank, and a place given only in part (no line, counted unlocated).
    const QString events[] = { QStringLiteral("￡ full-width"), QString::fromUtf8("\xF0\x9F\x98\x80 beyond"),
                               QStringLiteral("日本語の警告"), QStringLiteral("ICMP PING"), QString() };
    std::vector<HistoryAlert> batch;
    for (int i = 0; i < 20; ++i)
        batch.push_back(historyAlert(kDec5 + i * kSecond, events[i % 5], QStringLiteral("198.51.100.%1").arg(i % 3),
                                     i % 4 != 0));
    batch[1].longitude = QStringLiteral("  ");
    append(batch);

    PeriodView gathered;
    ASSERT_TRUE(gatherPeriod(history, {}, ShownZone(QTimeZone::utc()), &gathered, &error)) << qPrintable(error);
    const PeriodView loaded = load({});
    EventStore store;
    ASSERT_TRUE(store.openForReading(lastPeriodStore, &error)) << qPrintable(error);
    std::vector<EventCount> fromStore;
    ASSERT_TRUE(queryEventCounts(store, &fromStore, &error)) << qPrintable(error);
    ASSERT_EQ(gathered.eventCounts.size(), fromStore.size());
    for (size_t i = 0; i < fromStore.size(); ++i) {
        EXPECT_EQ(gathered.eventCounts[i].event, fromStore[i].event) << i;
        EXPECT_EQ(gathered.eventCounts[i].count, fromStore[i].count) << i;
    }
    EXPECT_EQ(loaded.eventCounts.size(), fromStore.size());
    EXPECT_EQ(gathered.unlocated, (UnlocatedCount { 6, 3 }));
    EXPECT_EQ(gathered.points.count(), 14);
    EXPECT_EQ(gathered.histogram.total(), 20);
}

TEST_F(HistoryPeriodTest, TimesAreWrittenInTheShownZoneAndTheReportsRunOnThePeriod)
{
    // 05:23 UTC is 14:23 in Tokyo; 15:10 UTC is 00:10 on the next day there.
    append({ historyAlert(kDec5 + 5 * kHour + 23 * 60 * kSecond + 123456), historyAlert(kDec5 + 15 * kHour + 10 * 60 * kSecond),
             historyAlert(kDec5 + 16 * kHour, QStringLiteral("SCAN nmap"), QStringLiteral("203.0.113.9"), false) });
    const PeriodView view = load({}, QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(view.histogram.at(14 * 60 + 23), 1);
    EXPECT_EQ(view.histogram.at(10), 1);
    EXPECT_EQ(view.histogram.at(60), 1);
    EXPECT_EQ(view.histogram.lastAlertDate(), QStringLiteral("2026/12/06 01:00 JST（Asia/Tokyo）"));
    EXPECT_EQ(view.zoneCaption, QStringLiteral("JST（Asia/Tokyo）"));
    EXPECT_EQ(view.unlocated, (UnlocatedCount { 1, 1 }));

    EventStore store;
    ASSERT_TRUE(store.open(lastPeriodStore, &error)) << qPrintable(error);
    QStringList times;
    store.query(QStringLiteral("select wtime from log order by rowid"), {},
                [&](const QVariantList& row) { times << row.value(0).toString(); });
    EXPECT_EQ(times, (QStringList { "2026/12/05-14:23:00.123456", "2026/12/06-00:10:00.000000",
                                    "2026/12/06-01:00:00.000000" }));

    ReportTable table;
    table.fill();
    report_query::ReportRows events;
    ASSERT_TRUE(report_query::runReport(store, table, 1, &events, &error)) << qPrintable(error);
    ASSERT_EQ(events.rows.size(), 2u);
    EXPECT_EQ(events.rows[0].count, 2);
    report_query::ReportRows hours;
    ASSERT_TRUE(report_query::runReport(store, table, 5, &hours, &error)) << qPrintable(error);
    EXPECT_EQ(hours.hours.counts[14], 1);
    EXPECT_EQ(hours.hours.counts[0], 1);

    // The drill-down reads the same times as the chart.
    MinuteHistogram histogram;
    PointList points;
    const DrillDownResult drill = drill_down(store, QStringLiteral("ICMP PING"), histogram, points, Qt::red);
    ASSERT_TRUE(drill.ok) << qPrintable(drill.error);
    EXPECT_EQ(histogram.at(14 * 60 + 23), 1);
    EXPECT_EQ(histogram.at(10), 1);
    EXPECT_EQ(points.count(), 2);
}

TEST_F(HistoryPeriodTest, APeriodBeyondThePointListDrawsTheNewestAndCountsTheRest)
{
    std::vector<HistoryAlert> batch;
    const int extra = 7;
    for (int i = 0; i < PointList::kCapacity + extra; ++i) {
        HistoryAlert a = historyAlert(kDec5 + qint64(i) * kSecond, QStringLiteral("ICMP PING"),
                                 QStringLiteral("198.51.%1.%2").arg(i / 250).arg(i % 250));
        a.latitude = QString::number(i % 90);
        batch.push_back(std::move(a));
    }
    append(std::move(batch));
    const PeriodView view = load({});
    EXPECT_EQ(view.alerts, PointList::kCapacity + extra);
    EXPECT_EQ(view.points.count(), PointList::kCapacity);
    EXPECT_EQ(view.leftOut, extra);
    // Oldest first, ending with the newest alert.
    EXPECT_EQ(view.points.at(1).latitude, double(extra % 90));
    EXPECT_EQ(view.points.at(PointList::kCapacity).latitude, double((PointList::kCapacity + extra - 1) % 90));
}

TEST_F(HistoryPeriodTest, TheChartsMinutesNarrowMapAndEventList)
{
    append({ historyAlert(kDec5 + 10 * kHour), historyAlert(kDec5 + 10 * kHour + 30 * 60 * kSecond, QStringLiteral("SCAN nmap")),
             historyAlert(kDec5 + 11 * kHour, QStringLiteral("SCAN nmap"), QStringLiteral("203.0.113.9"), false),
             historyAlert(kDec5 + 12 * kHour) });
    load({});
    EventStore store;
    ASSERT_TRUE(store.open(lastPeriodStore, &error));
    MinuteSpan span;
    ASSERT_TRUE(narrowToMinutes(store, 10 * 60 + 15, 11 * 60, Qt::red, &span, &error)) << qPrintable(error);
    EXPECT_EQ(span.alerts, 2);
    EXPECT_EQ(span.points.count(), 1);
    EXPECT_EQ(span.points.at(1).colour, QColor(Qt::red).rgb());
    EXPECT_EQ(span.unlocated, (UnlocatedCount { 1, 1 }));
    ASSERT_EQ(span.eventCounts.size(), 1u);
    EXPECT_EQ(span.eventCounts[0].count, 2);
    EXPECT_EQ(span.eventCounts[0].event, QStringLiteral("SCAN nmap"));
}

TEST_F(HistoryPeriodTest, ABrokenTemplateFailsWithTheFileNamed)
{
    PeriodView view;
    view.alerts = 99;
    EXPECT_FALSE(loadPeriod(history, {}, dir.filePath(QStringLiteral("missing.db")),
                            dir.filePath(QStringLiteral("p.db")), ShownZone(), &view, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("p.db"))) << qPrintable(error);
    EXPECT_EQ(view.alerts, 99);
}

// --- Timeline --------------------------------------------------------------

TEST_F(HistoryPeriodTest, TimelineBucketsFollowTheZonesDaysAndADragPicksWholeBuckets)
{
    // Berlin leaves summer time on 2026-10-25: that day has 25 hours.
    const QTimeZone berlin("Europe/Berlin");
    HistoryTimeline timeline { ShownZone(berlin) };
    const qint64 oct23 = QDateTime(QDate(2026, 10, 23), QTime(0, 0), berlin).toMSecsSinceEpoch() * 1000;
    timeline.setRange(oct23, oct23 + 5 * kDay);
    ASSERT_EQ(timeline.grain(), HistoryTimeline::Grain::Day);
    ASSERT_EQ(timeline.bucketCount(), 5);
    EXPECT_EQ(timeline.edge(3) - timeline.edge(2), 25 * kHour);
    EXPECT_EQ(timeline.label(2), QStringLiteral("10/25"));

    append({ historyAlert(oct23 + 1 * kHour), historyAlert(oct23 + kDay + 23 * kHour + 59 * 60 * kSecond),
             historyAlert(oct23 + 2 * kDay + 24 * kHour + 30 * 60 * kSecond), historyAlert(oct23 + 4 * kDay + kHour) });
    ASSERT_TRUE(timeline.load(history, {}, &error)) << qPrintable(error);
    EXPECT_EQ(timeline.count(0), 1);
    EXPECT_EQ(timeline.count(1), 1);
    EXPECT_EQ(timeline.count(2), 1); // the 25th hour of 10/25 is still that day
    EXPECT_EQ(timeline.count(3), 0);
    EXPECT_EQ(timeline.count(4), 1);

    // On 500 pixels each day is 100 wide: a drag from x 130 back to 250 picks 10/24 and 10/25.
    const HistoryFilter picked = timeline.pick(250, 130, 500);
    EXPECT_EQ(picked.fromUs, timeline.edge(1));
    EXPECT_EQ(picked.toUs, timeline.edge(3));
    qint64 inPeriod = 0;
    ASSERT_TRUE(history.count(picked, &inPeriod, &error));
    EXPECT_EQ(inPeriod, 2);
    // A drag past the ends stays inside.
    EXPECT_EQ(timeline.pick(-40, 900, 500).toUs, timeline.toUs());

    // A day zooms to hours, an hour to minutes.
    timeline.setRange(picked.fromUs, picked.fromUs + kDay);
    EXPECT_EQ(timeline.grain(), HistoryTimeline::Grain::Hour);
    EXPECT_EQ(timeline.bucketCount(), 24);
    EXPECT_EQ(timeline.label(13), QStringLiteral("13時"));
    timeline.setRange(picked.fromUs, picked.fromUs + kHour);
    EXPECT_EQ(timeline.grain(), HistoryTimeline::Grain::Minute);
    EXPECT_EQ(timeline.bucketCount(), 60);
    EXPECT_EQ(timeline.label(7), QStringLiteral("00:07"));
}

TEST(HistoryTimelineDrawing, BarsStandInTheirBucketsAndTheSelectionIsShaded)
{
    HistoryTimeline timeline { ShownZone(QTimeZone::utc()) };
    timeline.setRange(kDec5, kDec5 + 10 * kDay);
    timeline.setBuckets({ { kDec5 + 2 * kDay + kHour, 10, {} }, { kDec5 + 7 * kDay, 5, {} } });
    timeline.setSelection(kDec5 + 7 * kDay, kDec5 + 8 * kDay);
    QImage image(500, 120, QImage::Format_ARGB32);
    QPainter painter(&image);
    TimelineColours colours;
    timeline.draw(painter, image.rect(), colours);
    painter.end();
    const int y = 80; // above the labels, below half the tallest bar
    // Ten days on 500 pixels: day 2 stands on x 100 to 149.
    EXPECT_EQ(image.pixelColor(125, y), colours.bar);
    EXPECT_EQ(image.pixelColor(75, y), colours.background);
    EXPECT_NE(image.pixelColor(375, 20), colours.background); // shaded, above the shorter bar
    EXPECT_EQ(image.pixelColor(325, 20), colours.background);
}

// --- Replay ----------------------------------------------------------------

std::vector<PeriodAlert> replayAlerts()
{
    // Ten alerts a minute apart from 00:00 UTC; every third without a location.
    std::vector<PeriodAlert> alerts;
    for (int i = 0; i < 10; ++i)
        alerts.push_back({ kDec5 + i * 60 * kSecond, double(i), double(-i), i % 3 != 2,
                           QStringLiteral("198.51.100.%1").arg(i) });
    return alerts;
}

TEST(ReplayPlayer, PlaysInTimeOrderAtTheChosenSpeed)
{
    ReplayPlayer player { ShownZone(QTimeZone::utc()) };
    player.load(replayAlerts(), kDec5, kDec5 + 10 * 60 * kSecond);
    PointList points;
    MinuteHistogram histogram;
    EXPECT_EQ(player.advance(1000, points, histogram), 0); // paused after load

    player.setSpeed(60); // a minute of the period per second
    player.play();
    EXPECT_EQ(player.advance(1000, points, histogram), 1); // [00:00, 00:01): the first alert
    EXPECT_EQ(player.position(), kDec5 + 60 * kSecond);
    EXPECT_EQ(player.advance(2500, points, histogram), 3); // to 00:03:30
    EXPECT_EQ(player.shown(), 4);
    // In time order on the list; the unlocated third alert only counted.
    ASSERT_EQ(points.count(), 3);
    EXPECT_EQ(points.at(1).latitude, 0);
    EXPECT_EQ(points.at(2).latitude, 1);
    EXPECT_EQ(points.at(3).latitude, 3);
    EXPECT_EQ(player.unlocated(), (UnlocatedCount { 1, 1 }));
    EXPECT_EQ(histogram.total(), 4);
    EXPECT_EQ(histogram.lastAlertDate(), QStringLiteral("2026/12/05 00:03 UTC"));
    EXPECT_EQ(player.positionMinute(), 3);

    player.pause();
    EXPECT_EQ(player.advance(60000, points, histogram), 0);
    player.setSpeed(3600);
    player.play();
    EXPECT_EQ(player.advance(1000, points, histogram), 6); // an hour: past the end
    EXPECT_TRUE(player.atEnd());
    EXPECT_FALSE(player.isPlaying());
}

TEST(ReplayPlayer, StepShowsOneAlertAndTheSliderRebuildsTheMap)
{
    ReplayPlayer player { ShownZone(QTimeZone::utc()) };
    player.load(replayAlerts(), kDec5, kDec5 + 10 * 60 * kSecond);
    PointList points;
    MinuteHistogram histogram;
    player.play();
    EXPECT_TRUE(player.step(points, histogram));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.shown(), 1);
    EXPECT_TRUE(player.step(points, histogram));
    EXPECT_EQ(points.count(), 2);

    // Forward to 00:07:30, then back to 00:02:00.
    player.seek(kDec5 + 7 * 60 * kSecond + 30 * kSecond, points, histogram);
    EXPECT_EQ(player.shown(), 8);
    EXPECT_EQ(points.count(), 6);
    EXPECT_EQ(player.unlocated(), (UnlocatedCount { 2, 2 }));
    player.seek(kDec5 + 2 * 60 * kSecond, points, histogram);
    EXPECT_EQ(player.shown(), 2);
    EXPECT_EQ(points.count(), 2);
    EXPECT_EQ(histogram.total(), 2);
    EXPECT_EQ(player.unlocated(), (UnlocatedCount { 0, 0 }));
    // The slider's ends are the period's.
    player.seek(kDec5 - kDay, points, histogram);
    EXPECT_EQ(player.position(), kDec5);
    player.seek(kDec5 + kDay, points, histogram);
    EXPECT_TRUE(player.atEnd());
    EXPECT_FALSE(player.step(points, histogram));
}

TEST(ReplayPlayer, ASeekKeepsOnlyTheNewestOnTheMapButCountsEveryMinute)
{
    std::vector<PeriodAlert> alerts;
    for (int i = 0; i < PointList::kCapacity + 10; ++i)
        alerts.push_back({ kDec5 + i * kSecond, double(i % 80), 0, true, {} });
    ReplayPlayer player { ShownZone(QTimeZone::utc()) };
    player.load(std::move(alerts), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    PointList points;
    MinuteHistogram histogram;
    player.seek(player.toUs(), points, histogram);
    EXPECT_EQ(player.shown(), PointList::kCapacity + 10);
    EXPECT_EQ(points.count(), PointList::kCapacity);
    EXPECT_EQ(points.at(PointList::kCapacity).latitude, double((PointList::kCapacity + 9) % 80));
    EXPECT_EQ(histogram.total(), PointList::kCapacity + 10);
}

} // namespace
