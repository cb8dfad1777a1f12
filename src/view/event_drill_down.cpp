#include "view/event_drill_down.h"

#include "base/text_rules.h"
#include "store/event_store.h"

QString eventTimesQuery() { return QStringLiteral("select wtime from log where event=? limit 1000"); }

int minuteOfTimeStamp(QStringView stamp)
{
    const qsizetype p = text_rules::find(stamp, u"-");
    const double hours = text_rules::val(text_rules::mid(stamp, p + 1, 2));
    const double minutes = text_rules::val(text_rules::mid(stamp, p + 4, 2));
    return int(hours) * 60 + int(minutes);
}

DrillDownResult drill_down(EventStore& store, const QString& event, MinuteHistogram& histogram, PointList& points,
                           const QColor& colour)
{
    DrillDownResult result;
    MinuteHistogram counted = histogram;
    counted.clear();
    result.ok = store.query(eventTimesQuery(), { event }, [&](const QVariantList& row) {
        const QString stamp = row.value(0).isValid() ? row.value(0).toString() : QString();
        ++result.times;
        if (!stamp.isEmpty())
            counted.setLastAlertDate(stamp);
        if (!counted.countSlot(minuteOfTimeStamp(stamp)))
            ++result.uncounted;
    }, &result.error);
    if (!result.ok)
        return result;
    result.locations = set_event_lat_long(store, event, colour, points);
    if (!result.locations.ok) {
        result.ok = false;
        result.error = result.locations.error;
        return result;
    }
    histogram = counted;
    return result;
}
