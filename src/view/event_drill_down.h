#pragma once

// The event drill-down as data: narrows the minute histogram and the map's
// point list to the alerts of one event text.
//   DrillDownResult r = drill_down(store, "WEB-IIS cmd.exe access", histogram, points, Qt::red);
// The caller then clears and redraws the chart from the histogram; the map's
// plotting tick draws the new point list. Runs on the store's thread.

#include "ingest/minute_histogram.h"
#include "view/point_list.h"

#include <QColor>
#include <QString>
#include <QStringView>

class EventStore;

struct DrillDownResult {
    bool ok = false;
    QString error;
    qint64 times = 0;          // alert times read (at most 1,000)
    qint64 uncounted = 0;      // of them, times with no minute of the day
    SetLatLongResult locations; // what the map's point list was filled from
};

// "select wtime from log where event=? limit 1000": the alert times of one event.
QString eventTimesQuery();

// The minute of the day of a stored time stamp: hours (the two characters
// after the first "-", or the first two without one) * 60 + minutes (the two
// characters from three after that), each read by the leading-number rule.
// "12/05-14:23:45" and "14:23:45" both give 863.
int minuteOfTimeStamp(QStringView stamp);

// Empties the histogram and counts the minute of each of the event's alert
// times into it (at most 1,000); a non-empty time becomes the last alert date,
// so it ends as the last one read. Then replaces the point list with the
// location of every alert of the event, in colour. The event text is bound,
// never spliced into the statements. On a failing query histogram and points
// are left as they were.
DrillDownResult drill_down(EventStore& store, const QString& event, MinuteHistogram& histogram, PointList& points,
                           const QColor& colour);
