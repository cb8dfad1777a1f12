#include "view/activity_chart.h"

#include <algorithm>
#include <vector>

namespace activity_chart {

namespace {

// The top-left corner that the date prints into: room for the longest date
// shown (the drill-down's whole time text) or the given one.
QRect dateArea(const PictureCanvas& canvas, const QString& date)
{
    const QSizeF longest = canvas.textSize(QStringLiteral("00/00-00:00:00"));
    const QSizeF text = canvas.textSize(date);
    return QRectF(0, 0, std::max(longest.width(), text.width()) + 2, text.height() + 1).toAlignedRect();
}

} // namespace

void applyChartScale(PictureCanvas& canvas, int ceiling) { canvas.setScale(0, ceiling, kMinutes, 0); }

int minuteOfDay(const QTime& time) { return time.isValid() ? time.hour() * 60 + time.minute() : 0; }

void drawActivityChart(PictureCanvas& canvas, const MinuteHistogram& histogram, const QColor& barColour,
                       const QTime& now, const Colours& colours, int ceiling)
{
    // The point moves the drawing position to the top-left corner, where the
    // date is printed. A redraw over the chart prints it again there: what an
    // earlier, maybe longer date left is erased first (the grid and bars
    // below are drawn again anyway).
    canvas.point(0, ceiling);
    canvas.erase(dateArea(canvas, histogram.lastAlertDate()));
    canvas.setForeColor(Qt::black);
    canvas.print(histogram.lastAlertDate());

    std::vector<PictureCanvas::Segment> segments;
    segments.reserve(kMinutes + 40);
    const QRgb grid = colours.gridLine.rgb();
    for (int x = 0; x <= kMinutes; x += 60)
        segments.push_back({ double(x), 0, double(x), double(ceiling), grid });
    for (int y = 0; y <= ceiling; y += 10)
        segments.push_back({ 0, double(y), double(kMinutes), double(y), grid });
    const double m = minuteOfDay(now);
    segments.push_back({ m, 0, m, double(ceiling), colours.nowLine.rgb() });

    // A minute without alerts is a bar of no length on the bottom edge, which
    // lies just below the picture: nothing to draw.
    const QRgb bar = barColour.rgb();
    for (int i = 0; i < kMinutes; ++i)
        if (const int count = histogram.at(i); count != 0)
            segments.push_back({ double(i), 0, double(i), double(count), bar });
    canvas.lines(segments);
}

} // namespace activity_chart
