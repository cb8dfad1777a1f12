/*
 * Marks an alert as located only when both coordinate texts qualify, and parses them; an unlocated
 * alert keeps zeros.
 */
#include "store/history_plot.h"

#include "base/text_rules.h"
#include "geo/geoipcity.h"

void HistoryPlot::setPlace(QStringView latitudeText, QStringView longitudeText)
{
    located = hasLocation(latitudeText, longitudeText);
    latitude = located ? text_rules::val(latitudeText) : 0;
    longitude = located ? text_rules::val(longitudeText) : 0;
}
