#include "history_view_timing.h"

#include "bench_support.h"

#include "store/event_store.h"
#include "view/history_period.h"
#include "view/history_timeline.h"
#include "view/map_plot.h"
#include "view/replay_player.h"
#include "view/report_query.h"
#include "view/report_table.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <vector>

namespace history_view_timing {

namespace {

constexpr qint64 kDayUs = qint64(86400) * 1000000;
constexpr qint64 kT0 = qint64(1796428800) * 1000000; // 2026-12-05T00:00:00Z

double timeMs(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

HistoryAlert benchAlert(qint64 instantUs, quint32 n)
{
    const quint32 r = mix(n);
    HistoryAlert a;
    a.sourceName = QStringLiteral("/var/log/snort/alert");
    a.instantUs = instantUs;
    a.stamp = QStringLiteral("12/05-14:23:45.123456");
    a.sensor = QStringLiteral("sensor-%1").arg(r % 3);
    a.sip = QStringLiteral("198.%1.%2.%3").arg(r % 200).arg((r >> 8) % 250).arg((r >> 16) % 250);
    a.sport = int(1024 + (r >> 4) % 60000);
    a.dip = QStringLiteral("192.0.2.%1").arg(r % 20);
    a.dport = int((r >> 12) % 8 * 1000 + 22);
    a.protocol = QStringLiteral("TCP");
    a.event = QStringLiteral("BENCH event number %1").arg((r >> 3) % 50);
    if (r % 20 != 0) {
        const quint32 place = (r >> 7) % 500;
        a.city = QStringLiteral("City %1").arg(place);
        a.country = QStringLiteral("C%1").arg(place % 60);
        a.latitude = QString::number(-50.0 + (place * 7) % 130, 'f', 4);
        a.longitude = QString::number(-170.0 + (place * 13) % 340, 'f', 4);
    }
    return a;
}

double timelineMs(int days)
{
    HistoryTimeline timeline { ShownZone(QTimeZone::utc()) };
    timeline.setRange(kT0, kT0 + days * kDayUs);
    std::vector<HistoryBackend::Bucket> buckets;
    const qint64 base = timeline.baseBucketUs();
    for (qint64 start = kT0; start < kT0 + days * kDayUs; start += base)
        buckets.push_back({ start, qint64(mix(quint32(start / base)) % 20000), {} });
    timeline.setBuckets(buckets);
    timeline.setSelection(kT0 + 40 * kDayUs, kT0 + 42 * kDayUs);
    QImage image(900, 160, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i)
        runs.push_back(timeMs([&] {
            QPainter painter(&image);
            timeline.draw(painter, image.rect());
        }));
    return median(runs);
}

double replayTickMs(qint64 alertsPerDay)
{
    std::vector<PeriodAlert> alerts;
    alerts.reserve(size_t(alertsPerDay));
    for (qint64 i = 0; i < alertsPerDay; ++i) {
        const quint32 r = mix(quint32(i));
        alerts.push_back({ kT0 + i * kDayUs / alertsPerDay, -50.0 + r % 130, -170.0 + (r >> 8) % 340, r % 20 != 0, {} });
    }
    ReplayPlayer player { ShownZone(QTimeZone::utc()) };
    player.load(std::move(alerts), kT0, kT0 + kDayUs);
    PointList points;
    MinuteHistogram histogram;
    // From noon on: the list is full (a busy day) and a tick brings six minutes in.
    player.seek(kT0 + kDayUs / 2, points, histogram);
    player.setSpeed(3600);
    player.play();

    PictureCanvas canvas;
    canvas.resize(QSize(697, 361));
    map_plot::applyMapScale(canvas);
    MapPlotter plotter;
    plotter.plotting_tick(canvas, points, 35.68, 139.76, true);
    std::vector<double> runs;
    for (int i = 0; i < 15 && !player.atEnd(); ++i)
        runs.push_back(timeMs([&] {
            player.advance(ReplayPlayer::kTickMs, points, histogram);
            plotter.plotting_tick(canvas, points, 35.68, 139.76, true);
        }));
    return median(runs);
}

PeriodDayFigures periodDayMs(HistoryBackend& history, const HistoryFilter& day, const QString& templateStore,
                             const QString& folder, int runs)
{
    PeriodDayFigures figures;
    ReportTable table;
    table.fill();
    std::vector<double> periods, stores, reads;
    for (int i = 0; i < runs; ++i) {
        const QString path = QStringLiteral("%1/period-%2.db").arg(folder).arg(i);
        bool ok = true;
        PeriodView view;
        periods.push_back(timeMs([&] {
            ok = gatherPeriod(history, day, ShownZone(QTimeZone::utc()), &view, &figures.error);
            figures.alerts = view.alerts;
        }));
        stores.push_back(timeMs([&] {
            EventStore store;
            report_query::ReportRows report1;
            ok = ok && writePeriodStore(history, day, templateStore, path, ShownZone(QTimeZone::utc()), &figures.error)
                && store.open(path, &figures.error)
                && report_query::runReport(store, table, 1, &report1, &figures.error);
            ok = ok && report1.rows.size() == view.eventCounts.size();
        }));
        qint64 read = 0;
        reads.push_back(timeMs([&] {
            ok = ok && history.alerts(day, [&](const HistoryAlert&) { return ++read > 0; }, &figures.error);
        }));
        for (const char* side : { "", "-wal", "-shm" })
            QFile::remove(path + QLatin1String(side));
        if (!ok)
            return figures;
    }
    figures.ok = true;
    figures.periodMs = *std::min_element(periods.begin(), periods.end());
    figures.storeMs = *std::min_element(stores.begin(), stores.end());
    figures.readMs = *std::min_element(reads.begin(), reads.end());
    return figures;
}

} // namespace history_view_timing
