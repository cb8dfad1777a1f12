#pragma once

// The event drill-down as data: narrows the minute histogram and the map's
// point list to the alerts of one event text.
//   DrillDownResult r = drill_down(store, "WEB-IIS cmd.exe access", histogram, points, Qt::red);
// or in two steps, the reading anywhere (a worker, see DrillDownRunner) and
// the showing on the thread that owns histogram and points:
//   DrillDownData d = gatherDrillDown(store, event, Qt::red, &cancelled);
//   DrillDownResult r = applyDrillDown(std::move(d), histogram, points);
// The caller then clears and redraws the chart from the histogram; the map's
// plotting tick draws the new point list. Reading runs on the store's thread.

#include "ingest/minute_histogram.h"
#include "view/point_list.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <atomic>
#include <vector>

class EventStore;

struct DrillDownResult {
    bool ok = false;
    bool cancelled = false;     // the reading stopped early; nothing was shown
    QString error;
    qint64 times = 0;          // alert times read (at most 1,000)
    qint64 uncounted = 0;      // of them, times with no minute of the day
    SetLatLongResult locations; // what the map's point list was filled from
    // Located alerts the point list had no room for (it keeps the first
    // kCapacity); 0 when all are shown.
    qint64 leftOut = 0;
};

// What the store gave for one event, not yet shown anywhere.
struct DrillDownData {
    DrillDownResult result;
    std::vector<int> minutes;             // the minute of the day of each alert time read
    QString lastAlertDate;                // the last non-empty time read (empty: none)
    std::vector<PointList::Entry> points; // at most PointList::kCapacity
};

// "select wtime from log where event=? limit 1000": the alert times of one event.
QString eventTimesQuery();

// The minute of the day of a stored time stamp: hours (the two characters
// after the first "-", or the first two without one) * 60 + minutes (the two
// characters from three after that), each read by the leading-number rule.
// "12/05-14:23:45" and "14:23:45" both give 863.
int minuteOfTimeStamp(QStringView stamp);

// Reads the event's alert times (at most 1,000) and the location of every
// alert of the event (in colour; at most kCapacity kept, the rest counted in
// leftOut). The event text is bound, never spliced into the statements. When
// *cancelled turns true the reading stops within a few thousand rows and the
// result says cancelled (ok false, no error). Any thread that owns store.
DrillDownData gatherDrillDown(EventStore& store, const QString& event, const QColor& colour,
                              const std::atomic<bool>* cancelled = nullptr);

// Shows gathered data: empties the histogram and counts each minute into it;
// a last alert date read replaces the histogram's. Then replaces the point
// list. Data that failed or was cancelled leaves both as they were. Returns
// the data's result.
DrillDownResult applyDrillDown(DrillDownData data, MinuteHistogram& histogram, PointList& points);

// Both steps on the caller's thread.
DrillDownResult drill_down(EventStore& store, const QString& event, MinuteHistogram& histogram, PointList& points,
                           const QColor& colour);
