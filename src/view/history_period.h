#pragma once

// A period of the history as the console shows it: the alerts of a
// HistoryFilter, gathered into what the map, the 24-hour chart, the event
// list and the reports draw from.
//   PeriodView view;
//   if (!gatherPeriod(history, filter, ShownZone(), &view, &error)) fail(error);    // the picture
//   if (!writePeriodStore(history, filter, templateStore, periodStore, ShownZone(), &error)) fail(error);
//   EventStore store; store.open(periodStore);   // reports, drill-down, CSV: the same code as live
//
// The period store is an event store (same table, same indexes) whose rows
// are the period's alerts in time order, each with its time written in the
// shown zone ("2026/12/05-14:23:45.123456", ShownZone::stampText), so the
// report code, the drill-down, the whois lookups and the CSV export run on a
// period exactly as on the live table.
//
// The map: one line per located alert; a period holding more than the point
// list takes draws the newest kCapacity of them (oldest first, as a live feed
// leaves the list) and counts the rest in leftOut. Alerts without a location
// are counted by alert and by source address, as a read counts them.
//
// Thread: any; the history backend and both stores belong to the caller's
// thread. Failure: false with *error (Japanese, naming the file or history);
// *view is then untouched and the period store may be half-written (the
// caller writes each period to a new file).

#include "ingest/minute_histogram.h"
#include "store/history_backend.h"
#include "view/event_list.h"
#include "view/map_plot.h"
#include "view/point_list.h"
#include "view/shown_zone.h"

#include <QString>

#include <vector>

// One alert of the period as the replay needs it.
struct PeriodAlert {
    qint64 instantUs = 0;
    double latitude = 0;
    double longitude = 0;
    bool located = false;
    QString source; // the attacking address, for the unlocated count
};

struct PeriodView {
    HistoryFilter filter;
    qint64 alerts = 0; // every alert of the filter (= HistoryBackend::count)
    MinuteHistogram histogram; // per minute of the day in the shown zone
    PointList points;
    qint64 leftOut = 0; // located alerts older than the point list's newest kCapacity
    UnlocatedCount unlocated;
    std::vector<EventCount> eventCounts;
    std::vector<PeriodAlert> timeline; // every alert, in time order (for the replay)
    qint64 firstUs = 0; // the first and last alert's instants (0 when empty)
    qint64 lastUs = 0;
    QString zoneCaption; // the shown zone, e.g. "JST（Asia/Tokyo）"
};

// The last-alert text the chart prints for a period: the alert's time in
// the shown zone and the zone, e.g. "2026/12/05 14:23 JST".
QString periodDateText(ShownZone& zone, qint64 utcUs);

// What the map says of the alerts a period left off it, e.g.
// "地図には新しい 50,000 件を表示（古い 1,234 件は線なし）"; empty when none were.
QString leftOutCaption(qint64 leftOut);

// What the map, chart, event list and replay draw of the period, from one
// light read of the history (no store): the first picture.
bool gatherPeriod(HistoryBackend& history, const HistoryFilter& filter, ShownZone zone, PeriodView* view,
                  QString* error);
// The period store behind it (reports, drill-down, CSV): copies templateStore
// (the empty event store) to periodStore and fills it from history in one
// transaction, the report indexes built at the end.
bool writePeriodStore(HistoryBackend& history, const HistoryFilter& filter, const QString& templateStore,
                      const QString& periodStore, ShownZone zone, QString* error);
// Both, one after the other.
bool loadPeriod(HistoryBackend& history, const HistoryFilter& filter, const QString& templateStore,
                const QString& periodStore, ShownZone zone, PeriodView* view, QString* error);

// The chart's drag: narrows the map and the event list to the alerts of
// store whose time falls in the minutes [fromMinute, toMinute] of the day
// (read from the stored time as the chart reads it, so the live table and a
// period store narrow alike). points gets their locations in colour,
// counted as the map counts a read; eventCounts their event list.
struct MinuteSpan {
    PointList points;
    UnlocatedCount unlocated;
    qint64 alerts = 0;
    qint64 leftOut = 0;
    std::vector<EventCount> eventCounts;
};
bool narrowToMinutes(EventStore& store, int fromMinute, int toMinute, const QColor& colour, MinuteSpan* span,
                     QString* error);
