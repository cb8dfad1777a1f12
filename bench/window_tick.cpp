#include "window_tick.h"

#include "bench_support.h"

#include "view/map_plot.h"

#include <QElapsedTimer>

#include <algorithm>
#include <random>

namespace {

constexpr double kPeriodMs = 500.0;
const int kTicks = int(benchSize(21));

TickFigure measure(int count, bool realtime, bool fullAndGrowing)
{
    PictureCanvas canvas;
    canvas.resize(QSize(697, 361));
    map_plot::applyMapScale(canvas);
    canvas.setLineWidth(1);

    // Attack locations spread over the inhabited map, seeded for repeatability.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitude(-45.0, 70.0);
    std::uniform_real_distribution<double> longitude(-170.0, 175.0);
    PointList points;
    for (int i = 0; i < count; ++i)
        points.append(latitude(random), longitude(random));

    MapPlotter plotter;
    std::vector<double> ms;
    for (int tick = 0; tick < kTicks + 2; ++tick) {
        if (fullAndGrowing)
            points.append(latitude(random), longitude(random));
        QElapsedTimer timer;
        timer.start();
        plotter.plotting_tick(canvas, points, 35.68, 139.69, realtime);
        if (tick >= 2) // the first ticks warm caches up
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    const double median = ms[ms.size() / 2];
    return TickFigure { count, realtime, fullAndGrowing, median, median / kPeriodMs };
}

} // namespace

TickFigures measurePlottingTick()
{
    TickFigures figures;
    for (int count : { 1000, 10000, 50000 })
        for (bool realtime : { false, true })
            figures.rows.push_back(measure(count, realtime, false));
    figures.rows.push_back(measure(50000, true, true));
    for (const TickFigure& row : figures.rows)
        if (row.points == 50000)
            figures.tickMs50k = std::max(figures.tickMs50k, row.msPerTick);
    figures.tickShare50k = figures.tickMs50k / kPeriodMs;
    return figures;
}
