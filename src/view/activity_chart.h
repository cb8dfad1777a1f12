#pragma once

// The 24-hour activity chart: one thin bar per minute of the day from the
// minute histogram, grey hour and count grid lines, a line at the current time
// of day and the last alert date in the top-left corner.
//
// The chart's user coordinates run from x = 0 (midnight) to 1440 across and
// from y = 0 (bottom) to the chart ceiling (top); a count above the ceiling
// runs off the top and is clipped there.

#include "ingest/minute_histogram.h"
#include "view/colour_value.h"
#include "view/picture_canvas.h"

#include <QColor>
#include <QTime>

namespace activity_chart {

constexpr int kCeiling = 30;
constexpr int kMinutes = 1440;

struct Colours {
    QColor gridLine = colour_value::toColor(colour_value::rgb(150, 150, 150));
    QColor nowLine = colour_value::toColor(colour_value::rgb(0, 255, 0));
    QColor chart = colour_value::toColor(colour_value::rgb(0, 0, 255));
    QColor drillDown = colour_value::toColor(255);
};

// The chart's user coordinates on a canvas: (0, ceiling)-(1440, 0).
void applyChartScale(PictureCanvas& canvas, int ceiling = kCeiling);

// Minute of the day of a time, hours * 60 + minutes.
int minuteOfDay(const QTime& time);

// Draws the whole chart over what is already there (it does not clear):
// the last alert date printed in black at the top-left, the 25 hour lines and
// the count lines every 10 up to the ceiling in the grid-line colour, the now
// line at now's minute, then one bar per minute in barColour. Callers that
// want a fresh chart clear the canvas first.
void drawActivityChart(PictureCanvas& canvas, const MinuteHistogram& histogram, const QColor& barColour,
                       const QTime& now, const Colours& colours = {}, int ceiling = kCeiling);

} // namespace activity_chart
