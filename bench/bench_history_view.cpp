// The history's views: the timeline, a replay tick and one day of a history
// gathered for the map, chart, event list and report 1. Builds the history
// (ORVANTA_BENCH_DAYS days, default 10, of a million alerts each) in
// bench-data and keeps it between runs. Ends with one line of key=value figures.

#include "bench_support.h"
#include "history_view_timing.h"

#include "store/event_store.h"
#include "store/sqlite_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 kDayUs = qint64(86400) * 1000000;
constexpr qint64 kT0 = qint64(1796428800) * 1000000;

// Reuses a history whose ".ready" mark exists; otherwise deletes the database with its "-wal" and
// "-shm" side files and writes it afresh. The mark is made only after every day is written, so a
// run cut short leaves no mark and the next run rebuilds from scratch.
bool buildHistory(const QString& path, int days, qint64 perDay, QString* error)
{
    const QString ready = path + QStringLiteral(".ready");
    if (QFileInfo::exists(ready))
        return true;
    for (const char* side : { "", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(side));
    SqliteHistory history;
    if (!history.open(path, error))
        return false;
    std::vector<HistoryAlert> batch;
    // Counts across all days, so each alert gets its own number rather than restarting at zero
    // each day.
    quint32 n = 0;
    for (int day = 0; day < days; ++day) {
        for (qint64 i = 0; i < perDay; ++i) {
            // Stamps are spread evenly over the day. With perDay 1,000,000, alert i sits i ×
            // 86,400 µs after the day's start. The multiplication comes before the division, and i
            // × kDayUs stays within qint64.
            batch.push_back(history_view_timing::benchAlert(kT0 + day * kDayUs + i * kDayUs / perDay, n++));
            // Flushes every 20,000 alerts and at each day's last alert, so no tail carries over
            // and the batch is empty when the loop ends.
            if (batch.size() == 20000 || i + 1 == perDay) {
                HistoryAppendCounts counts;
                if (!history.append(batch, &counts, error))
                    return false;
                batch.clear();
            }
        }
        std::printf("  history: day %d of %d written\n", day + 1, days);
        std::fflush(stdout);
    }
    QFile mark(ready);
    return mark.open(QIODevice::WriteOnly);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // A tiny run uses 2 days. Otherwise ORVANTA_BENCH_DAYS is used when it is positive, and 10
    // when it is unset, zero or negative.
    const int days = benchTiny() ? 2 : qEnvironmentVariableIntValue("ORVANTA_BENCH_DAYS") > 0
        ? qEnvironmentVariableIntValue("ORVANTA_BENCH_DAYS")
        : 10;
    const qint64 perDay = benchSize(1000000, 500);

    const double timeline = history_view_timing::timelineMs();
    std::printf("timeline of 90 days drawn on 900 x 160: %.2f ms (aim: at most 16 ms)\n", timeline);
    const double tick = history_view_timing::replayTickMs(perDay);
    std::printf("replay tick at 3,600x, %lld alerts a day, 50,000 points: %.2f ms (aim: at most 16 ms)\n",
                static_cast<long long>(perDay), tick);

    QString error;
    QDir().mkpath(QStringLiteral(ORVANTA_BENCH_DATA));
    // The name carries both the day count and the alerts per day, so runs of different sizes keep
    // separate histories.
    const QString historyPath = QStringLiteral(ORVANTA_BENCH_DATA "/history-view-%1x%2.db").arg(days).arg(perDay);
    if (!buildHistory(historyPath, days, perDay, &error)) {
        std::printf("history not built: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir folder;
    const QString templateStore = folder.filePath(QStringLiteral("orvanta_org.db"));
    QFile schema(QStringLiteral(ORVANTA_SOURCE_DIR "/data/schema/log.sql"));
    if (!schema.open(QIODevice::ReadOnly)
        || !EventStore::createFromSchema(templateStore, QString::fromUtf8(schema.readAll()), &error)) {
        std::printf("template store not made: %s\n", qPrintable(error));
        return 1;
    }
    SqliteHistory history;
    if (!history.open(historyPath, &error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    // Picks the middle day: with 10 days, from kT0 plus 5 days up to kT0 plus 6 days.
    const HistoryFilter day { kT0 + (days / 2) * kDayUs, kT0 + (days / 2 + 1) * kDayUs, {} };
    const history_view_timing::PeriodDayFigures period
        = history_view_timing::periodDayMs(history, day, templateStore, folder.path(), benchTiny() ? 3 : 2);
    if (!period.ok) {
        std::printf("period not gathered: %s\n", qPrintable(period.error));
        return 1;
    }
    std::printf("one day (%lld alerts) of a %d-day history to map points, chart, event list and report 1: "
                "%.0f ms (aim: at most 300 ms)\n"
                "  then, behind the picture, the period's store written and report 1 run on it: %.0f ms\n"
                "  the history's own read of the day's whole alerts: %.0f ms\n",
                static_cast<long long>(period.alerts), days, period.periodMs, period.storeMs, period.readMs);
    // Repeats the figures above as one line of key=value pairs.
    std::printf("period_day_ms=%.0f period_store_ms=%.0f period_day_read_ms=%.0f timeline_ms=%.2f replay_tick_ms=%.2f\n",
                period.periodMs, period.storeMs, period.readMs, timeline, tick);
    return 0;
}
