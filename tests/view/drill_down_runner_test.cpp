/*
 * Tests DrillDownRunner, which reads one event's drill-down from a store file without blocking the
 * event loop and emits finished with a DrillDownData. It also tests applyDrillDown, which moves
 * that data into a MinuteHistogram and a PointList. The cases are an event too large for the point
 * list, runs that are replaced, cancelled or destroyed before they end, and a store path that
 * cannot be opened.
 */
#include "view/drill_down_runner.h"
#include "view/event_drill_down.h"
#include "view_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// alerts alerts of the event "big", all located, 06/01-10:15:00.
void insertBigEvent(viewtest::StoreFixture& db, int alerts)
{
    QString error;
    // The recursive CTE counts i from 1 to alerts and inserts one row for each i. sip cycles as i
    // % 250, so i = 251 gives 192.0.2.1. Every row has coordinates.
    ASSERT_TRUE(db.store.exec(
        QStringLiteral(
            "insert into log (sip, dip, sport, dport, event, wtime, city, country, latitude, longitude) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "select '192.0.2.' || (i % 250), '10.0.0.1', 1024, 80, 'big', '06/01-10:15:00', '', 'JP', "
            "'35.5', '139.5' from n"),
        { alerts }, &error))
        << error.toStdString();
}

struct Finished {
    int count = 0;
    QString event;
    std::shared_ptr<DrillDownData> data;
};

void record(DrillDownRunner& runner, Finished& finished)
{
    // The lambda holds finished by reference and has no context object, so each Finished must stay
    // alive while its runner can still emit.
    QObject::connect(&runner, &DrillDownRunner::finished,
        [&finished](const QString& event, const std::shared_ptr<DrillDownData>& data) {
            ++finished.count;
            finished.event = event;
            finished.data = data;
        });
}

} // namespace

TEST(DrillDownRunner, ABigEventIsReadOnAWorkerWhileTheEventLoopRunsAndSaysWhatTheMapLeavesOut)
{
    viewtest::StoreFixture db;
    // 30000 more alerts than the point list can hold, so exactly 30000 should be reported as left
    // out.
    const int alerts = PointList::kCapacity + 30000;
    insertBigEvent(db, alerts);
    DrillDownRunner runner(db.store.path());
    Finished finished;
    record(runner, finished);
    int ticks = 0;
    QTimer tick;
    // A timer with interval 0 fires on each pass of the event loop, so ticks counts the passes
    // made while the worker reads.
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);

    runner.start(QStringLiteral("big"), Qt::red);
    EXPECT_TRUE(runner.isRunning());
    EXPECT_EQ(finished.count, 0); // start() does not wait for the reading
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished.count > 0; }));
    EXPECT_GT(ticks, 1); // the loop kept turning meanwhile
    EXPECT_FALSE(runner.isRunning());

    ASSERT_TRUE(finished.data->result.ok) << finished.data->result.error.toStdString();
    EXPECT_EQ(finished.event, QStringLiteral("big"));
    EXPECT_EQ(finished.data->result.locations.rows, alerts);
    EXPECT_EQ(finished.data->result.leftOut, 30000);
    EXPECT_EQ(finished.data->result.times, 1000);

    MinuteHistogram histogram;
    PointList points;
    // applyDrillDown consumes the data: points fills up to capacity in the given colour, and every
    // kept time lands at minute 615 (10:15).
    const DrillDownResult shown = applyDrillDown(std::move(*finished.data), histogram, points);
    EXPECT_EQ(points.count(), PointList::kCapacity);
    EXPECT_EQ(points.at(1).colour, QColor(Qt::red).rgb());
    EXPECT_EQ(histogram.at(10 * 60 + 15), 1000);
    EXPECT_EQ(histogram.lastAlertDate(), QStringLiteral("06/01-10:15:00"));
    EXPECT_EQ(shown.leftOut, 30000);
}

TEST(DrillDownRunner, ANewDrillDownCancelsTheRunningOneWhichIsNeverReported)
{
    viewtest::StoreFixture db;
    insertBigEvent(db, 20000);
    db.insert(QStringLiteral("192.0.2.9"), QStringLiteral("small"), QStringLiteral("06/01-11:00:00"), {}, {},
        QStringLiteral("1.5"), QStringLiteral("2.5"));
    DrillDownRunner runner(db.store.path());
    Finished finished;
    record(runner, finished);

    runner.start(QStringLiteral("big"), Qt::red);
    // The second start replaces the first before it can finish, so only small may be reported.
    runner.start(QStringLiteral("small"), Qt::blue);
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished.count > 0; }));
    QCoreApplication::processEvents(); // anything else would have arrived by now
    EXPECT_EQ(finished.count, 1);
    EXPECT_EQ(finished.event, QStringLiteral("small"));
    EXPECT_EQ(finished.data->points.size(), 1u);

    // Cancelled outright, and gone while reading: nothing arrives, nothing hangs.
    runner.start(QStringLiteral("big"), Qt::red);
    runner.cancel();
    EXPECT_FALSE(runner.isRunning());
    {
        // Destroyed right after it starts; the test expects no signal and no hang from the
        // abandoned read.
        DrillDownRunner leaving(db.store.path());
        leaving.start(QStringLiteral("big"), Qt::red);
    }
    QElapsedTimer settle;
    settle.start();
    // Pumps events for 300 ms so that any stray finished signal from the cancelled or destroyed
    // runs would be counted.
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(finished.count, 1);

    // A flag already up stops the reading before anything is kept.
    const std::atomic<bool> cancelled { true };
    // gatherDrillDown is called directly on the fixture's open store, with no runner.
    const DrillDownData data = gatherDrillDown(db.store, QStringLiteral("big"), Qt::red, &cancelled);
    EXPECT_TRUE(data.result.cancelled);
    EXPECT_FALSE(data.result.ok);
    EXPECT_TRUE(data.points.empty());
}

TEST(DrillDownRunner, AStoreThatCannotBeOpenedArrivesAsAFailureThatShowsNothing)
{
    DrillDownRunner runner(QStringLiteral("/nonexistent/orvanta.db"));
    Finished finished;
    record(runner, finished);
    runner.start(QStringLiteral("big"), Qt::red);
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished.count > 0; }));
    EXPECT_FALSE(finished.data->result.ok);
    EXPECT_TRUE(finished.data->result.error.contains(QStringLiteral("orvanta.db")))
        << finished.data->result.error.toStdString();

    MinuteHistogram histogram;
    histogram.count(1, 0);
    PointList points;
    points.append(1.0, 2.0);
    // A failed result leaves the existing histogram and points as they were, so the earlier count
    // and point survive.
    applyDrillDown(std::move(*finished.data), histogram, points);
    EXPECT_EQ(histogram.total(), 1);
    EXPECT_EQ(points.count(), 1);
}
