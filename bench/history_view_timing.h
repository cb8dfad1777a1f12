#pragma once

// Timings of the history's views, each the median of several runs in
// milliseconds:
//   timelineMs: drawing the history window's timeline of 90 days (from the
//     15-minute bucket counts of a full history) on a 900 x 160 picture;
//   replayTickMs: one replay tick at 3,600x (ReplayPlayer::kTickMs of wall
//     time: six minutes of a day of alertsPerDay alerts brought in) with
//     50,000 points on the map, then the map's plotting tick on a 697 x 361
//     picture;
//   periodDayMs: one day of the history gathered into a period (map points,
//     chart, event list, whose rows are report 1's), the first picture the
//     operator waits for; beside it the period's store written behind that
//     picture and report 1 run on the store.
// The drawing ones need a QGuiApplication (the offscreen platform will do).

#include "store/history_backend.h"

#include <QString>

namespace history_view_timing {

double timelineMs(int days = 90);
double replayTickMs(qint64 alertsPerDay);
// One day gathered (the best of `runs`), beside its anchor: the history's
// own read of the same day's alerts, one by one, doing nothing with them.
struct PeriodDayFigures {
    bool ok = false;
    QString error;
    qint64 alerts = 0;
    double periodMs = 0; // period gathered: map points, chart, event list (report 1's rows)
    double storeMs = 0; // then the period store written and report 1 run on it
    double readMs = 0; // HistoryBackend::alerts over the day alone
};
PeriodDayFigures periodDayMs(HistoryBackend& history, const HistoryFilter& day, const QString& templateStore,
                             const QString& folder, int runs);

// A varied but repeatable alert for the benchmarks: sources, events and
// locations drawn from fixed pools (one in twenty sources has no location).
HistoryAlert benchAlert(qint64 instantUs, quint32 n);

} // namespace history_view_timing
